/*
 * Draws a file's extension in capitals inside a rounded outline. The measuring and drawing sit in
 * the static sizeFor() and paint(), so a list's delegate can use them without a widget, and the
 * widget passes its own label and category through the same two. Both rely on badgeFont();
 * measuring with another font than the one drawn would make the box and its text disagree.
 */
#include "views/FormatBadge.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "views/DirectedText.h"
#include "views/Style.h"
#include "views/TextAdvance.h"

namespace qvn {

namespace {

constexpr int kPadX = 6;
constexpr int kPadY = 2;
constexpr qreal kRadius = 5;
constexpr qreal kOutline = 0.55;

// Bold, rounded where the desktop has a rounded face; the plain face otherwise.
QFont badgeFont() { return style::font(10, QFont::Bold); }

QColor kindColor(Category cat) {
  const Rgb c = color(cat);
  return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue));
}

}  // namespace

FormatBadge::FormatBadge(const std::string& ext, Category cat, QWidget* parent)
    : QWidget(parent), text_(label(ext)), cat_(cat) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString FormatBadge::label(const std::string& ext) {
  if (ext.empty()) return QStringLiteral("FILE");
  return QString::fromStdString(ext).toUpper();
}

void FormatBadge::setFormat(const std::string& ext, Category cat) {
  QString text = label(ext);
  // Compares labels, not extensions: "jpg" and "JPG" give the same label and leave the layout
  // alone. The repaint below happens anyway, since the category alone can change the colour.
  const bool resize = text != text_;
  text_ = std::move(text);
  cat_ = cat;
  if (resize) updateGeometry();
  update();
}

QSize FormatBadge::sizeFor(const QString& label) {
  const QFontMetrics fm(badgeFont());
  // Short labels share the minimum width: an advance of 20 gives 32 and is raised to 38, while 30
  // gives 42.
  return {std::max(kMinWidth, TextAdvance::of(badgeFont(), label) + kPadX * 2), fm.height() + kPadY * 2};
}

QSize FormatBadge::sizeHint() const { return sizeFor(text_); }

void FormatBadge::paint(QPainter& p, const QRect& area, const ShapedText& label, Category cat,
                        Qt::LayoutDirection direction) {
  // The painter may belong to a delegate that goes on drawing, so its pen, brush, font and hints
  // are put back at the end.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = kindColor(cat);
  QColor line = ink;
  line.setAlphaF(kOutline);
  QPainterPath path;
  path.addRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);  // 1 pixel inside the edge
  p.setPen(QPen(line, 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
  p.setFont(badgeFont());
  p.setPen(ink);
  drawDirectedText(p, area, label, direction);
  p.restore();
}

void FormatBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, rect(), text_, cat_, layoutDirection());
}

}  // namespace qvn

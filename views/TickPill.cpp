/*
 * Measures and paints a pill with a check mark before its text. The static sizeFor() and paint()
 * do the work for the widget and for callers without one, and both use the same font and spacing,
 * so the content fits the size given.
 */
#include "views/TickPill.h"

#include <QFontMetrics>
#include <QPainter>

#include "views/DirectedText.h"
#include "views/Pill.h"
#include "views/Style.h"
#include "views/SymbolPixmap.h"
#include "views/TextAdvance.h"

namespace qvn {

namespace {

constexpr int kPadX = 6;
constexpr int kPadY = 2;
constexpr int kSpacing = 3;
constexpr int kTickSide = 10;  // the check mark at the 9-pixel heavy font

}  // namespace

TickPill::TickPill(QString text, QColor color, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), color_(std::move(color)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TickPill::setText(QString text) {
  if (text == text_) return;
  text_ = std::move(text);
  // The width follows the text, so the layout must ask again; a new colour needs only a repaint.
  updateGeometry();
  update();
}

void TickPill::setColor(QColor color) {
  color_ = std::move(color);
  update();
}

QSize TickPill::sizeFor(const QString& text) {
  const QFontMetrics fm(Pill::textFont());
  const int content = kTickSide + kSpacing + TextAdvance::of(Pill::textFont(), text);
  // A text 30 wide makes 10 + 3 + 30 + 12 = 55, raised to 62; one of 50 gives 75.
  return {std::max(kMinWidth, content + kPadX * 2), std::max(kTickSide, fm.height()) + kPadY * 2};
}

QSize TickPill::sizeHint() const { return sizeFor(text_); }

void TickPill::paint(QPainter& p, const QRect& area, const ShapedText& text, const QColor& color,
                     Qt::LayoutDirection direction) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  Pill::paintGround(p, area, color);

  const int tw = TextAdvance::of(Pill::textFont(), text.text());
  const int content = kTickSide + kSpacing + tw;
  const int start = (area.width() - content) / 2;
  const bool rtl = direction == Qt::RightToLeft;
  // Positions are reckoned left to right and flipped here. In an area 62 wide with a text of 30,
  // the mark starts at 9 and the text at 22; right to left they start at 43 and 10.
  auto place = [&](int x, int w, int h) {
    return QRect(area.left() + (rtl ? area.width() - x - w : x), area.top() + (area.height() - h) / 2, w, h);
  };
  p.drawPixmap(place(start, kTickSide, kTickSide),
               symbolPixmap(QStringLiteral("checkmark"), kTickSide, color, p.device()->devicePixelRatioF()));
  p.setFont(Pill::textFont());
  p.setPen(color);
  drawDirectedText(p, place(start + kTickSide + kSpacing, tw, area.height()), text, direction);
  p.restore();
}

void TickPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, rect(), text_, color_, layoutDirection());
}

}  // namespace qvn

/*
 * Draws a small tinted label, either as a widget or straight into another painter. Both ways share
 * the static sizeFor() and paint(), so a pill painted in a list matches the widget in size and
 * look.
 */
#include "views/Pill.h"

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
constexpr qreal kGround = 0.16;

}  // namespace

Pill::Pill(QString text, QColor color, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), color_(std::move(color)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::setText(QString text) {
  if (text == text_) return;
  text_ = std::move(text);
  updateGeometry();
  update();
}

// The size depends on the text alone, so a repaint is enough.
void Pill::setColor(QColor color) {
  color_ = std::move(color);
  update();
}

QFont Pill::textFont() { return style::font(10, QFont::DemiBold); }

void Pill::paintGround(QPainter& p, const QRect& area, const QColor& color) {
  QColor ground = color;
  // Replaces the alpha the colour came with; the text keeps the original colour.
  ground.setAlphaF(kGround);
  QPainterPath path;
  path.addRoundedRect(QRectF(area), kRadius, kRadius);
  p.fillPath(path, ground);
}

QSize Pill::sizeFor(const QString& text) {
  const QFontMetrics fm(textFont());
  // A text 30 wide in a font 12 high gives a pill of 42 by 16.
  return {TextAdvance::of(textFont(), text) + kPadX * 2, fm.height() + kPadY * 2};
}

QSize Pill::sizeHint() const { return sizeFor(text_); }

void Pill::paint(QPainter& p, const QRect& area, const ShapedText& text, const QColor& color,
                 Qt::LayoutDirection direction) {
  // The painter may belong to the caller, so its font, pen and render hints are put back
  // afterwards.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  paintGround(p, area, color);
  p.setFont(textFont());
  p.setPen(color);
  drawDirectedText(p, area, text, direction);
  p.restore();
}

void Pill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, rect(), text_, color_, layoutDirection());
}

}  // namespace qvn

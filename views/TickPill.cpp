#include "views/TickPill.h"

#include <QFontMetrics>
#include <QPainter>

#include "views/DirectedText.h"
#include "views/Pill.h"
#include "views/Style.h"
#include "views/SymbolPixmap.h"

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
  updateGeometry();
  update();
}

void TickPill::setColor(QColor color) {
  color_ = std::move(color);
  update();
}

QSize TickPill::sizeHint() const {
  const QFontMetrics fm(Pill::textFont());
  const int content = kTickSide + kSpacing + fm.horizontalAdvance(text_);
  return {std::max(kMinWidth, content + kPadX * 2), std::max(kTickSide, fm.height()) + kPadY * 2};
}

void TickPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  Pill::paintGround(p, rect(), color_);

  const QFontMetrics fm(Pill::textFont());
  const int tw = fm.horizontalAdvance(text_);
  const int content = kTickSide + kSpacing + tw;
  const int start = (width() - content) / 2;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  auto place = [&](int x, int w, int h) { return QRect(rtl ? width() - x - w : x, (height() - h) / 2, w, h); };
  p.drawPixmap(place(start, kTickSide, kTickSide),
               symbolPixmap(QStringLiteral("checkmark"), kTickSide, color_, devicePixelRatioF()));
  p.setFont(Pill::textFont());
  p.setPen(color_);
  drawDirectedText(p, place(start + kTickSide + kSpacing, tw, height()), text_, layoutDirection());
}

}  // namespace qvn

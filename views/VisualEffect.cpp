#include "views/VisualEffect.h"

#include <QPainter>

#include "views/Style.h"

namespace qvn {

VisualEffect::VisualEffect(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(false);
}

void VisualEffect::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = palette().color(QPalette::Window);
  fill.setAlphaF(kOpacity);
  QColor edge = style::primary(this);
  edge.setAlphaF(0.12f);
  p.setPen(QPen(edge, 1));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

}  // namespace qvn

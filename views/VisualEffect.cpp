#include "views/VisualEffect.h"

#include <QPaintEvent>
#include <QPainter>

#include "shell/RoundedFill.h"
#include "views/Style.h"

namespace qvn {

VisualEffect::VisualEffect(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(false);
}

void VisualEffect::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  QColor fill = palette().color(QPalette::Window);
  fill.setAlphaF(kOpacity);
  QColor edge = style::primary(this);
  edge.setAlphaF(0.12f);
  // A change inside the panel repaints its own rectangles of the material, not the whole shape.
  background_.paint(p, event->region(), rect(), kRadius, 1, fill, edge.rgba(), [&](QPainter& shape) {
    shape.setPen(QPen(edge, 1));
    shape.setBrush(fill);
    shape.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  });
}

}  // namespace qvn

#include "views/Divider.h"

#include <QPainter>

#include "shell/BandedPaint.h"
#include "views/Style.h"

namespace qvn {
namespace {
// The strength of a full separator line over the text colour, e.g. black at 0.2 on light.
constexpr qreal kSeparatorAlpha = 0.2;
}  // namespace

Divider::Divider(Qt::Orientation orientation, qreal opacity, QWidget* parent)
    : QWidget(parent), orientation_(orientation), opacity_(opacity) {
  if (orientation_ == Qt::Horizontal) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
}

void Divider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor c = style::primary(this);
  c.setAlphaF(c.alphaF() * kSeparatorAlpha * opacity_);
  // A divider runs the panel's height: filled in bands, it is blended on the GUI thread.
  BandedPaint::paint(p, rect(), [&](QPainter& band) { band.fillRect(rect(), c); });
}

}  // namespace qvn

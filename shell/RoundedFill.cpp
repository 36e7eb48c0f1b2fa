#include "shell/RoundedFill.h"

#include <QPaintDevice>
#include <QPainter>
#include <QtMath>

#include "shell/BandedPaint.h"
#include "shell/Picture.h"

namespace qvn {

const QPixmap& RoundedFill::picture(const QRect& bounds, qreal ratio, const QColor& fill, QRgb look,
                                    const std::function<void(QPainter&)>& shape) {
  if (picture_.isNull() || size_ != bounds.size() || ratio_ != ratio || fill_ != fill.rgba() || look_ != look) {
    size_ = bounds.size();
    ratio_ = ratio;
    fill_ = fill.rgba();
    look_ = look;
    picture_ = drawnPicture(size_, ratio, [&](QPainter& q) {
      q.setRenderHint(QPainter::Antialiasing);
      q.translate(-bounds.topLeft());
      shape(q);
    });
  }
  return picture_;
}

void RoundedFill::paint(QPainter& p, const QRegion& region, const QRect& bounds, qreal radius, int edge,
                        const QColor& fill, QRgb look, const std::function<void(QPainter&)>& shape, Ground ground) {
  const int inset = qCeil(radius) + edge + 1;
  const QRect inside = bounds.adjusted(inset, inset, -inset, -inset);
  const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1;
  p.save();
  // Over a cleared ground, drawing the shape's pixels as they are is the same as blending them.
  if (ground == Ground::cleared) p.setCompositionMode(QPainter::CompositionMode_Source);
  // A rectangle reaching the edge is filled plainly as far as it lies inside; the picture is
  // copied only along the edge and the corners.
  for (const QRect& r : region & inside) BandedPaint::paint(p, r, [&](QPainter& band) { band.fillRect(r, fill); });
  const QRegion rim = region.subtracted(inside) & bounds;
  if (!rim.isEmpty()) {
    const QPixmap& whole = picture(bounds, ratio, fill, look, shape);
    for (const QRect& part : rim) {
      p.setClipRect(part);
      p.drawPixmap(QRectF(part), whole,
                   QRectF(QPointF(part.topLeft() - bounds.topLeft()) * ratio, QSizeF(part.size()) * ratio));
    }
  }
  p.restore();
}

}  // namespace qvn

/*
 * Paints into a pixmap rounded up to whole device pixels: a side of 10.5 at ratio 1.5 takes 16.
 */
#include "shell/Picture.h"

#include <QPainter>
#include <QtMath>

namespace qvn {

QPixmap drawnPicture(const QSizeF& size, qreal ratio, const std::function<void(QPainter&)>& draw) {
  QPixmap picture(QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)));
  // Set before the painter opens, so `draw` works in device-independent units.
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  draw(p);
  return picture;
}

}  // namespace qvn

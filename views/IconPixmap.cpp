#include "views/IconPixmap.h"

#include <QPainter>
#include <QPixmapCache>
#include <QStringBuilder>
#include <QtMath>

#include <bit>

namespace qvn {

QPixmap iconPixmap(const QIcon& icon, int side, qreal devicePixelRatio) {
  if (icon.isNull() || side <= 0) return QPixmap();
  // Put together in one go (the ratio by its bits), a fraction of what formatting it costs: a
  // list asks at every row it paints.
  const QString key = QLatin1String("qvn-icon|") % QString::number(icon.cacheKey()) % QLatin1Char('|') %
                      QString::number(side) % QLatin1Char('|') %
                      QString::number(std::bit_cast<quint64>(devicePixelRatio), 16) % QLatin1Char('|') %
                      QIcon::themeName();
  QPixmap pm;
  if (QPixmapCache::find(key, &pm)) return pm;
  const int pixels = qCeil(side * devicePixelRatio);
  pm = QPixmap(pixels, pixels);
  pm.setDevicePixelRatio(devicePixelRatio);
  pm.fill(Qt::transparent);
  {
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    icon.paint(&p, QRect(0, 0, side, side), Qt::AlignCenter);
  }
  QPixmapCache::insert(key, pm);
  return pm;
}

void paintIcon(QPainter& p, const QIcon& icon, const QRect& rect) {
  if (rect.width() != rect.height() || !p.device()) {
    icon.paint(&p, rect, Qt::AlignCenter);
    return;
  }
  const QPixmap pm = iconPixmap(icon, rect.width(), p.device()->devicePixelRatioF());
  if (!pm.isNull()) p.drawPixmap(rect.topLeft(), pm);
}

}  // namespace qvn

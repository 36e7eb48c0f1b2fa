/*
 * Takes the icon's left-to-right drawing for its shape only, centres it on a transparent square
 * and recolours it through SourceIn.
 */
#include "views/TintedSymbol.h"

#include <QIcon>
#include <QPainter>

#include "views/Symbols.h"

namespace qvn {

QPixmap tintedSymbol(const QString& name, int side, const QColor& color, qreal dpr) {
  const int px = qMax(1, qRound(side * dpr));
  QPixmap pm = symbolIcon(name).pixmap(QSize(px, px));
  // An icon may return a smaller pixmap than asked for; it is scaled up here.
  if (pm.size() != QSize(px, px)) pm = pm.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPixmap out(px, px);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.drawPixmap((px - pm.width()) / 2, (px - pm.height()) / 2, pm);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(out.rect(), color);
  p.end();
  out.setDevicePixelRatio(dpr);
  return out;
}

}  // namespace qvn

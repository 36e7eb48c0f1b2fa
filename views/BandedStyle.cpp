#include "views/BandedStyle.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionComplex>
#include <QtMath>

#include "shell/BandedPaint.h"

namespace qvn {

BandedStyle::BandedStyle(QObject* owner) { setParent(owner); }

void BandedStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const {
  if (!painter || !option || option->rect.isEmpty())
    return QProxyStyle::drawComplexControl(control, option, painter, widget);
  // Each band is drawn on a picture of its own size: the style sets clips of its own, so only
  // the picture's bounds keep its drawing to the band.
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
  for (const QRect& part : BandedPaint::bandsOf(option->rect, ratio)) {
    QPixmap picture(QSize(qCeil(part.width() * ratio), qCeil(part.height() * ratio)));
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter q(&picture);
    q.setRenderHints(painter->renderHints());
    q.setFont(painter->font());
    q.setPen(painter->pen());
    q.setBrush(painter->brush());
    q.setBackground(painter->background());
    q.setLayoutDirection(painter->layoutDirection());
    q.translate(-part.topLeft());
    QProxyStyle::drawComplexControl(control, option, &q, widget);
    q.end();
    painter->drawPixmap(part.topLeft(), picture);
  }
}

}  // namespace qvn

#include "views/BandedStyle.h"

#include <QPaintDevice>
#include <QPainter>
#include <QStyleOptionComplex>

#include "shell/BandedPaint.h"
#include "shell/Picture.h"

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
    painter->drawPixmap(part.topLeft(), drawnPicture(part.size(), ratio, [&](QPainter& q) {
      q.setRenderHints(painter->renderHints());
      q.setFont(painter->font());
      q.setPen(painter->pen());
      q.setBrush(painter->brush());
      q.setBackground(painter->background());
      q.setLayoutDirection(painter->layoutDirection());
      q.translate(-part.topLeft());
      QProxyStyle::drawComplexControl(control, option, &q, widget);
    }));
  }
}

}  // namespace qvn

#include "shell/RoundedFill.h"

#include <QPainter>
#include <QtMath>

namespace qvn::RoundedFill {

void paint(QPainter& p, const QRegion& region, const QRect& bounds, qreal radius, int edge, const QColor& fill,
           const std::function<void(QPainter&)>& shape) {
  const int inset = qCeil(radius) + edge + 1;
  const QRect inside = bounds.adjusted(inset, inset, -inset, -inset);
  QRegion rest;
  for (const QRect& r : region) {
    if (inside.contains(r))
      p.fillRect(r, fill);
    else
      rest += r;
  }
  if (rest.isEmpty()) return;
  p.save();
  p.setClipRegion(rest, Qt::IntersectClip);
  shape(p);
  p.restore();
}

}  // namespace qvn::RoundedFill

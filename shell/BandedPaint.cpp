/*
 * Repeats the whole drawing once per clipped strip, so `draw` must give the same picture on every
 * call.
 */
#include "shell/BandedPaint.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

namespace qvn::BandedPaint {

std::vector<QRect> bandsOf(const QRect& r, qreal ratio) {
  // At ratio 2 a band is 32 logical lines, so a height of 70 gives 32, 32 and 6; a step of 0 would
  // never end the loop.
  const int band = std::max(1, static_cast<int>(kBandLines / ratio));
  std::vector<QRect> bands;
  for (int y = r.top(); y <= r.bottom(); y += band)
    bands.emplace_back(r.left(), y, r.width(), std::min(band, r.bottom() + 1 - y));
  return bands;
}

void paint(QPainter& p, const QRegion& region, const std::function<void(QPainter&)>& draw) {
  const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1;
  p.save();
  for (const QRect& r : region)
    for (const QRect& band : bandsOf(r, ratio)) {
      p.setClipRect(band);
      draw(p);
    }
  p.restore();
}

}  // namespace qvn::BandedPaint

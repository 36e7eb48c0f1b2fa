#pragma once
// Painting that Qt's raster engine keeps on the calling thread. The engine hands a blend of more
// than about a hundred lines (a tall translucent fill, a gradient, an antialiased shape) to its
// thread pool and waits for it; on the GUI thread, waking the pool for each such blend costs more
// than the blend. Drawn in bands of at most kBandLines device lines, each clipped to one
// rectangle, every blend stays below that size and the clip stays on the engine's rectangle path.

#include <QRegion>

#include <functional>
#include <vector>

class QPainter;

namespace qvn::BandedPaint {

inline constexpr int kBandLines = 64;

// The bands of `r` on a device of pixel ratio `ratio`, from the top.
std::vector<QRect> bandsOf(const QRect& r, qreal ratio);

// Runs `draw` for each band of each rectangle of `region`, with the painter clipped to the band
// (its clip replaced, then restored).
void paint(QPainter& p, const QRegion& region, const std::function<void(QPainter&)>& draw);

}  // namespace qvn::BandedPaint

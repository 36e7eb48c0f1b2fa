#pragma once
// The translucent rounded backgrounds of the panel (its window and its material) painted as far
// as a paint event asks. Away from the edge and the corners such a shape covers each pixel
// whole, so there its pixels are those of a plain rectangle of its fill: a change inside the
// panel (a list's rows, a chip) fills its own rectangles there, and only a part of the region
// that reaches the edge or a corner draws the shape, clipped to that part.

#include <QColor>
#include <QRect>
#include <QRegion>

#include <functional>

class QPainter;

namespace qvn::RoundedFill {

// Paints `region` of a shape drawn by `shape` over `bounds` (its edge at most `edge` pixels
// inside them, its corners rounded by at most `radius`), whose inside is `fill`.
void paint(QPainter& p, const QRegion& region, const QRect& bounds, qreal radius, int edge, const QColor& fill,
           const std::function<void(QPainter&)>& shape);

}  // namespace qvn::RoundedFill

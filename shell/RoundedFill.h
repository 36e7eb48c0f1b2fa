#pragma once
// The translucent rounded backgrounds of the panel (its window and its material) painted as far
// as a paint event asks. Away from the edge and the corners such a shape covers each pixel
// whole, so there its pixels are those of a plain rectangle of its fill: a change inside the
// panel (a list's rows, a chip) fills its own rectangles there, and only the parts of the region
// along the edge and the corners take the shape, from a picture of it drawn once for its size,
// pixel ratio and colours.
// Rectangles are filled in bands (shell/BandedPaint.h) and the picture is copied one rectangle at
// a time, which the raster engine does as a plain copy on the calling thread.

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QRegion>

#include <functional>

class QPainter;

namespace qvn {

class RoundedFill {
 public:
  // What lies under the region: other drawing the shape blends over, or nothing (a translucent
  // window's own ground, which the window system clears before each paint), where the shape's
  // pixels are copied as they are, which is quicker and gives the same pixels.
  enum class Ground { blended, cleared };

  // Paints `region` of a shape drawn by `shape` over `bounds` (its edge at most `edge` pixels
  // inside them, its corners rounded by at most `radius`), whose inside is `fill`. `look` names
  // everything else `shape` draws with (its edge's colour): the picture is drawn again when it,
  // the fill, the size or the pixel ratio change.
  void paint(QPainter& p, const QRegion& region, const QRect& bounds, qreal radius, int edge, const QColor& fill,
             QRgb look, const std::function<void(QPainter&)>& shape, Ground ground = Ground::blended);

 private:
  const QPixmap& picture(const QRect& bounds, qreal ratio, const QColor& fill, QRgb look,
                         const std::function<void(QPainter&)>& shape);

  QPixmap picture_;
  QSize size_;
  qreal ratio_ = 0;
  QRgb fill_ = 0, look_ = 0;
};

}  // namespace qvn

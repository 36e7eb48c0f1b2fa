#pragma once
// The application's style for a widget whose drawing covers many lines (a list's scroll bar: its
// groove and handle are gradients and antialiased shapes as tall as the list), with the complex
// controls drawn in bands (shell/BandedPaint.h), each on a picture of its own, so that Qt's
// raster engine blends them on the GUI thread instead of waking its thread pool at each repaint.
// The pixels are those of the style, give or take a rounding. A scroll bar's bands are kept and
// drawn again as they are while the bar looks the same (its size, state, colours and handle):
// a new result of a long list leaves its bar as it was.

#include <QPixmap>
#include <QProxyStyle>
#include <QRect>

#include <vector>

namespace qvn {

class BandedStyle final : public QProxyStyle {
  Q_OBJECT

 public:
  // A style over the application's; parented to `owner`, which it is meant for.
  explicit BandedStyle(QObject* owner);

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;

 private:
  // What a scroll bar's look follows from.
  struct Look {
    QSize size;
    qreal ratio = 0;
    int state = 0, active = 0, shown = 0, direction = 0, orientation = 0, hints = 0;
    // An empty range, and the value at either end (a style may dim an arrow there).
    bool empty = false, atStart = false, atEnd = false;
    qint64 palette = 0;
    QRect handle;
    bool operator==(const Look&) const = default;
  };
  mutable Look keptLook_;
  mutable std::vector<QPixmap> keptBands_;
};

}  // namespace qvn

#pragma once
// The application's style for a widget whose drawing covers many lines (a list's scroll bar: its
// groove and handle are gradients and antialiased shapes as tall as the list), with the complex
// controls drawn in bands (shell/BandedPaint.h), each on a picture of its own, so that Qt's
// raster engine blends them on the GUI thread instead of waking its thread pool at each repaint.
// The pixels are those of the style, give or take a rounding.

#include <QProxyStyle>

namespace qvn {

class BandedStyle final : public QProxyStyle {
  Q_OBJECT

 public:
  // A style over the application's; parented to `owner`, which it is meant for.
  explicit BandedStyle(QObject* owner);

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
};

}  // namespace qvn

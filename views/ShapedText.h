#pragma once
// A text that keeps its shaping: drawn into a box exactly as QPainter::drawText draws one line
// there (the same glyphs at the same places, clipped the same way), but shaped only when the
// font or the direction it is drawn with changes (for a font of a point size, also the device's
// pixel density), not at every paint. Copies
// share the shaping. Flags and texts the kept shaping does not cover (wrapping, mnemonics,
// justification; tabs, line breaks, white space at either end) are drawn by QPainter::drawText
// itself. Main thread only.

#include <QRectF>
#include <QString>
#include <QTextOption>

#include <memory>

class QFont;
class QPainter;

namespace qvn {

class ShapedText {
 public:
  ShapedText() = default;
  // Implicit: a text drawn once is shaped as it is drawn, as QPainter::drawText would.
  ShapedText(QString text);  // NOLINT(google-explicit-constructor)

  const QString& text() const { return text_; }
  bool isEmpty() const { return text_.isEmpty(); }

  // As p.drawText(box, flags, text()), with the painter's font, pen and layout direction.
  void draw(QPainter& p, const QRectF& box, int flags) const;
  // As p.drawText(box, text(), option).
  void draw(QPainter& p, const QRectF& box, const QTextOption& option) const;

  // Whether the text fits on one line of `width` pixels in `font` (of a pixel size), as
  // QFontMetrics::elidedText decides to keep it whole, laid out in `direction` as draw() with flags
  // lays it out; the shaping measured is kept for drawing it so. False for a text draw() leaves to
  // QPainter::drawText.
  bool fits(const QFont& font, Qt::LayoutDirection direction, qreal width) const;

  // How many times this text (and its copies) has been shaped; for tests.
  int shapings() const;

 private:
  struct Shaped;
  void paint(QPainter& p, const QRectF& box, int flags, const QTextOption* option) const;
  // The shaping for the painter's font and `direction`, made when there is none for them.
  const Shaped& shapedFor(QPainter& p, Qt::LayoutDirection direction, const QTextOption* option) const;
  const Shaped& shapedFor(const QFont& font, int dpi, Qt::LayoutDirection direction, const QTextOption* option) const;

  QString text_;
  bool plain_ = false;  // shaped and drawn here, not by QPainter::drawText
  mutable std::shared_ptr<Shaped> shaped_;
};

}  // namespace qvn

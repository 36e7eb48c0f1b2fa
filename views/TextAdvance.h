#pragma once
// The advance of a text in a font, as QFontMetrics::horizontalAdvance gives it, remembered for
// the short texts measured again and again while rows are laid out and painted (the badges'
// labels: "Logo", "PDF", "2 copies"), each of which QFontMetrics would shape anew. Kept per font
// of a pixel size (the same on every device), at most a few hundred texts each; a font of a
// point size is measured every time. Main thread only.

#include <QFont>
#include <QString>

namespace qvn {

struct TextAdvance {
  static int of(const QFont& font, const QString& text);
};

}  // namespace qvn

/*
 * Looks a text up in a small table for its font and measures it only on a miss. Both levels are
 * bounded by emptying them when full, so no order of use is tracked.
 */
#include "views/TextAdvance.h"

#include <QFontMetrics>
#include <QHash>

#include <vector>

namespace qvn {

namespace {

constexpr qsizetype kMostTexts = 512;  // per font; all are dropped when more come
constexpr std::size_t kMostFonts = 16;  // all are dropped when more come

struct Measured {
  QFont font;
  QHash<QString, int> advances;
};

}  // namespace

int TextAdvance::of(const QFont& font, const QString& text) {
  // A font set in points reports a pixel size of -1.
  if (font.pixelSize() <= 0) return QFontMetrics(font).horizontalAdvance(text);
  static std::vector<Measured> fonts;
  Measured* m = nullptr;
  for (Measured& candidate : fonts)
    if (candidate.font == font) {
      m = &candidate;
      break;
    }
  if (!m) {
    // Cleared before the new entry is added, so that m points at a live element.
    if (fonts.size() >= kMostFonts) fonts.clear();
    m = &fonts.emplace_back(Measured{font, {}});
  }
  if (auto it = m->advances.constFind(text); it != m->advances.constEnd()) return *it;
  if (m->advances.size() >= kMostTexts) m->advances.clear();
  const int advance = QFontMetrics(font).horizontalAdvance(text);
  m->advances.insert(text, advance);
  return advance;
}

}  // namespace qvn

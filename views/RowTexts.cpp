/*
 * Looks a shaped text up by a key of its use, its width if it is cut, and its words, first among
 * the texts of this turn, then among those of the turn before, and makes it when both lack it.
 */
#include "views/RowTexts.h"

#include <algorithm>
#include <utility>

namespace qvn {

ShapedText RowTexts::shaped(char use, const QString& text) {
  QString key;
  key.reserve(text.size() + 1);
  key.append(QLatin1Char(use)).append(text);
  return kept(key, [&] { return text; });
}

ShapedText RowTexts::cut(char use, const QString& whole, int width, const std::function<QString()>& cut) {
  // Apart from the whole texts: the use in upper case, then the width.
  QString key;
  key.reserve(whole.size() + 2);
  key.append(QChar(QLatin1Char(use)).toUpper()).append(QChar(static_cast<char16_t>(std::clamp(width, 0, 0xffff))));
  key.append(whole);
  return kept(key, cut);
}

ShapedText RowTexts::kept(const QString& key, const std::function<QString()>& text) {
  if (auto it = now_.constFind(key); it != now_.constEnd()) return *it;
  if (now_.size() >= kMostEntries) turn();
  auto old = before_.constFind(key);
  const ShapedText found = old != before_.constEnd() ? *old : ShapedText(text());
  // Carried into the current turn, so a text still asked for outlives the next one.
  now_.insert(key, found);
  return found;
}

void RowTexts::turn() {
  before_ = std::exchange(now_, {});
}

}  // namespace qvn

#include "views/RowTexts.h"

#include <utility>

namespace qvn {

ShapedText RowTexts::shaped(char use, const QString& text) {
  QString key;
  key.reserve(text.size() + 1);
  key.append(QLatin1Char(use)).append(text);
  if (auto it = now_.constFind(key); it != now_.constEnd()) return *it;
  if (now_.size() >= kMostEntries) turn();
  auto old = before_.constFind(key);
  const ShapedText kept = old != before_.constEnd() ? *old : ShapedText(text);
  now_.insert(key, kept);
  return kept;
}

void RowTexts::turn() {
  before_ = std::exchange(now_, {});
}

}  // namespace qvn

/*
 * Two lookups that build an entry on the first request and return the stored one afterwards. The
 * references point into the hashes, so use them before the next call to the same method, which may
 * clear or grow its hash.
 */
#include "views/HeaderTexts.h"

#include <QFontMetrics>
#include <QStringBuilder>

#include "views/TextAdvance.h"

namespace qvn {

namespace {

constexpr qsizetype kMostEntries = 256;  // all are dropped when more come

}  // namespace

const HeaderTexts::Title& HeaderTexts::title(const QFont& font, const QString& title, int room) {
  // The key does not hold the font, so titles cut for another font must go.
  if (!(titleFont_ == font) || titles_.size() >= kMostEntries) {
    titleFont_ = font;
    titles_.clear();
  }
  // The null character keeps title and room apart: without it "A1" at 20 and "A" at 120 would
  // share a key.
  const QString key = title % QChar(0) % QString::number(room);
  if (auto it = titles_.constFind(key); it != titles_.constEnd()) return *it;
  const QString cut = QFontMetrics(font).elidedText(title.toUpper(), Qt::ElideRight, room);
  return *titles_.insert(key, Title{TextAdvance::of(font, cut), ShapedText(cut)});
}

const ShapedText& HeaderTexts::count(const QString& count) {
  if (counts_.size() >= kMostEntries) counts_.clear();
  if (auto it = counts_.constFind(count); it != counts_.constEnd()) return *it;
  return *counts_.insert(count, ShapedText(count));
}

}  // namespace qvn

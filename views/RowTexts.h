#pragma once
// The texts a list's rows showed lately (names, paths, dates, badges), shaped, by what they say
// and the use they are drawn for (each use has its font), so that a new result showing a text
// the result before showed, or rows of one result showing the same path or date, draw it
// without shaping it again: typing a letter more mostly keeps the rows in view. Kept in two
// turns: the texts asked for since the last turn, and those of the turn before; a turn comes
// with each new set of rows, and when the current one holds kMostEntries. Main thread only.

#include <QHash>
#include <QString>

#include <functional>

#include "views/ShapedText.h"

namespace qvn {

class RowTexts {
 public:
  static constexpr qsizetype kMostEntries = 512;

  // `text` shaped (or to be shaped at its first drawing) for `use`, which stands for a font.
  ShapedText shaped(char use, const QString& text);
  // `whole` cut to fit `width` for `use` (a lower-case letter), as `cut` cuts it: asked of `cut`
  // only when neither turn holds it, since cutting a text shapes it whole.
  ShapedText cut(char use, const QString& whole, int width, const std::function<QString()>& cut);
  // Starts a new turn: texts of the turn before that are dropped.
  void turn();
  qsizetype size() const { return now_.size() + before_.size(); }

 private:
  ShapedText kept(const QString& key, const std::function<QString()>& text);

  QHash<QString, ShapedText> now_;
  QHash<QString, ShapedText> before_;
};

}  // namespace qvn

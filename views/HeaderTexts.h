#pragma once
// What a list's section headers showed lately: each title cut to its room with its advance, and
// the titles and counts shaped, so that the few headers in view, painted again at every frame,
// neither cut, measure nor shape them again. Kept by the list's delegate, so that it goes with
// the list, before the application and its fonts; made for one title font, a few hundred
// entries at most. Main thread only.

#include <QFont>
#include <QHash>
#include <QString>

#include "views/ShapedText.h"

namespace qvn {

class HeaderTexts {
 public:
  struct Title {
    int width = 0;       // the advance of the cut title
    ShapedText shown;    // the title in capitals, cut at its end to its room
  };
  // `title` in capitals cut to `room` pixels of `font`.
  const Title& title(const QFont& font, const QString& title, int room);
  // A count shaped.
  const ShapedText& count(const QString& count);

 private:
  QFont titleFont_;
  QHash<QString, Title> titles_;
  QHash<QString, ShapedText> counts_;
};

}  // namespace qvn

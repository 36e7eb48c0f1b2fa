#pragma once
// The title, symbol and colour of every chip, shared by the chip bar, the section headers and
// the preview pane's show-all hint.

#include <QColor>
#include <QString>

#include "engine/Chip.h"

namespace qvn {

struct ChipInfo {
  QString title;   // ready to show: translated, except application names
  QString symbol;  // a symbol name for symbolIcon()
  QColor color;    // opaque sRGB
};

// Kinds: the translated kind name, the kind's symbol and colour. Recent folders: clock, blue.
// Logos: seal, orange. Applications: their own name as written, a symbol each, slate.
ChipInfo chipInfo(const Chip& chip);

}  // namespace qvn

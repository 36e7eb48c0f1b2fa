#pragma once
// Where the search panel goes when it opens: on the screen under the pointer (else the primary
// screen), no larger than that screen's available area less kMargin in each direction, centred
// horizontally, with 62 % of the free height below it and 38 % above. The stored size is not
// changed by this; only the panel's frame is. Also the panel's size as the user defaults give it.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace qvn {

struct PanelPlacement {
  struct Screen {
    QRect frame;      // the whole screen, in desktop coordinates
    QRect available;  // without panels and docks
  };

  static constexpr int kMargin = 40;
  static constexpr double kAboveShare = 0.38;  // of the free height, above the panel
  static constexpr QSize kDefaultSize{980, 620};
  static constexpr QSize kMinimumSize{760, 440};
  // Larger stored sizes are read as this (the screen clamps them further when shown).
  static constexpr int kLargestSide = 16384;

  // The panel's frame for a panel of `size`, or nothing without any screen. `primary` indexes
  // `screens` (out of range: the first screen).
  static std::optional<QRect> frame(const std::vector<Screen>& screens, int primary, QPoint pointer, QSize size);

  // "panelW" and "panelH" from the user defaults: absent or not a finite number gives the
  // default side; a side below the minimum gives the minimum, above kLargestSide gives that.
  static QSize storedSize();
  // Writes the size as "panelW" and "panelH".
  static void store(QSize size);
};

}  // namespace qvn

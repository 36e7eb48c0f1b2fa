/*
 * Applies a batch of visibility changes under at most one hide and show of their container.
 */
#include "views/ShowTogether.h"

namespace qvn {

bool showTogether(QWidget& within, const std::vector<std::pair<QWidget*, bool>>& pieces) {
  bool changed = false, hid = false;
  for (auto [piece, shown] : pieces) {
    // isHidden() reads the piece's own flag, which hiding `within` leaves alone.
    if (piece->isHidden() != shown) continue;
    if (!hid && within.isVisible()) {
      within.hide();
      hid = true;
    }
    piece->setVisible(shown);
    changed = true;
  }
  if (hid) within.show();
  return changed;
}

}  // namespace qvn

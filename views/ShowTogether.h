#pragma once
// Shows and hides pieces of a shown widget as one change. Showing a widget asks the window
// system where the pointer is (when it was last over this window) and lays out every shown
// parent at once; while their parent is hidden, pieces only take their new state, and the parent
// asks and is laid out once when it shows again.

#include <QWidget>

#include <utility>
#include <vector>

namespace qvn {

// Gives each piece of `pieces` (children of `within`, at any depth) its visibility. When some
// piece changes and `within` is shown, `within` is hidden meanwhile and shown again after.
// Returns whether any piece changed.
bool showTogether(QWidget& within, const std::vector<std::pair<QWidget*, bool>>& pieces);

}  // namespace qvn

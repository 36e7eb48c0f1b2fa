#pragma once
// The context menu of a search result: for a folder going to it (here or in a new window), for
// a file opening it, revealing it and going to its folder; then the preview, pinning or
// unpinning the folder it lies in (a folder: itself), copying the path, and one entry per
// other copy that shows that copy in the file manager. Every entry is an ItemActions call.
//
// The texts and the pin state are read when the menu is built. The actions hold what they
// need by value: the row that made the menu may be gone when one runs.

#include <QMenu>

#include "engine/ResultItem.h"

namespace qvn {

class ItemActions;

class ItemMenu final : public QMenu {
  Q_OBJECT

 public:
  // `actions` must outlive the menu.
  ItemMenu(ItemActions& actions, const ResultItem& item, QWidget* parent = nullptr);
};

}  // namespace qvn

#pragma once
// The context menu of a search result: for a folder going to it (here or in a new window), for
// a file opening it, revealing it and going to its folder; then the preview, pinning or
// unpinning the folder it lies in (a folder: itself), copying the path, and one entry per
// other copy that shows that copy in the file manager.
//
// The texts and the pin state are read when the menu is built. The actions hold what they
// need by value: the row that made the menu may be gone when one runs.

#include <QMenu>

#include "engine/ResultItem.h"

namespace qvn {

class FolderTracker;
class SearchModel;

class ItemMenu final : public QMenu {
  Q_OBJECT

 public:
  // Both references must outlive the menu.
  ItemMenu(SearchModel& model, FolderTracker& tracker, const ResultItem& item, QWidget* parent = nullptr);

  // The folder the pin entry pins or unpins: the item itself for a folder, else its folder.
  static const std::string& pinFolder(const ResultItem& item);
  // Shows the copy at `path` in the file manager (hiding the panel) when something is there
  // now; otherwise the model's notice that it is not available, and the panel stays.
  static void showCopy(SearchModel& model, const std::string& path);
};

}  // namespace qvn

#pragma once
// What the user does to an item or a folder of the panel, carried out in one place: opening it,
// showing it in the file manager, going to a folder (here or in a new window), the preview,
// copying the path, pinning, unpinning, ordering the pins, taking a folder off the lists, and
// showing another copy of an item. The key map, the menus, the rows and the previews all call
// these, so the folder history is changed only here and every action gives the same notice
// whichever view started it.
//
// Main thread only. The desktop answers later on the main loop; those answers hold the actions
// weakly and do nothing once they are gone. The notices are the search model's: it shows them
// for SearchModel::kNoticeLife.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/ResultItem.h"

namespace qvn {

class Clipboard;
class FileOpener;
class FolderTracker;
class MainLoop;
class SearchModel;

class ItemActions final {
 public:
  // What the actions work with. Every pointer must outlive the actions.
  struct Services {
    FolderTracker* tracker = nullptr;
    FileOpener* files = nullptr;
    Clipboard* clipboard = nullptr;
    MainLoop* loop = nullptr;
  };

  // The program's actions on SearchModel::shared(), the shared folder history, the system
  // clipboard and the desktop; created on first use on the main thread, never destroyed.
  static ItemActions& shared();

  // `model` gives the selection, the panel and the notices, and must outlive the actions.
  ItemActions(SearchModel& model, Services services);
  ~ItemActions();
  ItemActions(const ItemActions&) = delete;
  ItemActions& operator=(const ItemActions&) = delete;

  SearchModel& model() const { return model_; }

  // ---- On the selection (the key map) ----
  // Return: opens (or with `alternate` reveals) an item, goes to a folder (in a new window),
  // or shows the whole section of a show-all row. Nothing without a selection.
  void activate(bool alternate);
  // Pins the selected folder (an item's pin folder), or unpins it when pinned.
  void togglePin();
  // The selected row's path onto the clipboard; nothing for a show-all row or no selection.
  void copySelectedPath();
  // Toggles the item preview of the selected path (the panel beeps when there is none).
  void togglePreview();

  // ---- On a given item or folder ----
  // Opens the item (a folder in the file manager), or with `reveal` shows it: a folder through
  // the desktop's own opener, a file selected in the file manager. Something no longer there
  // only gives its notice and the panel stays.
  void open(const ResultItem& item, bool reveal);
  // Shows the folder in the file manager: in its front window when it was in front as the
  // panel opened and not `newWindow`. A missing folder only gives its notice.
  void goTo(const std::string& path, bool newWindow);
  // A folder of the status menu: its visit is recorded now and the file manager shows it (in its
  // front window when `inFront`), the panel being no part of it.
  void openFolder(const std::string& path, bool inFront);
  // Another copy of an item, shown selected in the file manager; a missing one only gives its
  // notice.
  void showCopy(const std::string& path);
  // Selects the row `id`, then togglePreview().
  void preview(const std::string& id);
  void copyPath(const std::string& path);
  // The menus' and the folder preview's pins: the lists and the button change in front of the
  // user, so these give no notice (the key's togglePin() does).
  void pin(const std::string& path);
  void unpin(const std::string& path);
  // Unpins a pinned folder, else pins it.
  void togglePin(const std::string& path);
  // Moves a pin `by` places in the pinned list (clamped to it).
  void movePin(const std::string& path, int by);
  // Takes a folder off the frequent and recent lists until its next visit.
  void removeFromList(const std::string& path);

  // The folder history lists this folder as pinned.
  bool isPinned(const std::string& path) const;
  // The folder pinning acts on for an item: the item itself for a folder, else its folder.
  static const std::string& pinFolder(const ResultItem& item);

 private:
  // What follows an opening on the desktop: the visit of `visit` (at the time of the action) once
  // it opened, or notOpened() when the desktop reports that it could not.
  std::function<void(bool)> whenOpened(std::optional<std::string> visit);
  // Brings the panel back with the notice that the item is not available.
  void notOpened();
  // Hides the panel, when there is one.
  void hidePanel();

  SearchModel& model_;
  Services services_;
  // Answers of the desktop hold this weakly; it is reset first thing in the destructor.
  std::shared_ptr<ItemActions*> life_;
};

}  // namespace qvn

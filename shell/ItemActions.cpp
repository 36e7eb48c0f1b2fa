/*
 * Carries out user actions by joining the search model, the desktop's file opener, the clipboard
 * and the folder history. open(), goTo() and showCopy() share one path: check that the target
 * exists, note whether the file manager was in front, hide the panel, then call the opener. Its
 * answer comes back through whenOpened(), which records the visit on success or brings the panel
 * back with a notice on failure. openFolder() stands apart: it records at once and ignores the
 * answer.
 */
#include "shell/ItemActions.h"

#include <algorithm>
#include <utility>

#include "engine/Lang.h"
#include "history/FolderTracker.h"
#include "platform/MainLoop.h"
#include "shell/Clipboard.h"
#include "shell/DesktopFileOpener.h"
#include "shell/FileOpener.h"
#include "shell/NavTarget.h"
#include "shell/PanelHost.h"
#include "shell/SearchModel.h"
#include "shell/SystemClipboard.h"

namespace qvn {

ItemActions& ItemActions::shared() {
  // Function statics, so the plain pointers handed to the actions stay valid after this call.
  static SystemClipboard clipboard;
  static DesktopFileOpener files;
  static ItemActions* actions = [] {
    Services s;
    s.tracker = &FolderTracker::shared();
    s.files = &files;
    s.clipboard = &clipboard;
    s.loop = &MainLoop::main();
    return new ItemActions(SearchModel::shared(), s);
  }();
  return *actions;
}

ItemActions::ItemActions(SearchModel& model, Services services)
    : model_(model), services_(services), life_(std::make_shared<ItemActions*>(this)) {}

ItemActions::~ItemActions() { life_.reset(); }

// The result refers into `item` and must not be kept longer than it.
const std::string& ItemActions::pinFolder(const ResultItem& item) { return item.isDir ? item.id : item.folder; }

bool ItemActions::isPinned(const std::string& path) const {
  const std::vector<std::string>& pins = services_.tracker->pinned();
  // Compares exact strings: "/a/b" and "/a/b/" count as different folders.
  return std::find(pins.begin(), pins.end(), path) != pins.end();
}

// ---- On the selection ----

void ItemActions::activate(bool alternate) {
  std::optional<NavTarget> target = model_.selectedTarget();
  if (!target) return;
  if (const ResultItem* item = target->asItem()) {
    open(*item, alternate);
  } else if (const FolderStat* folder = target->asFolder()) {
    goTo(folder->path, alternate);
  } else if (const Chip* chip = target->asShowAll()) {
    // Replaces all current chips with the row's one; the panel stays open.
    model_.setChips({*chip});
  }
}

void ItemActions::togglePin() {
  std::optional<NavTarget> target = model_.selectedTarget();
  if (!target) return;
  std::string path;
  if (const FolderStat* folder = target->asFolder())
    path = folder->path;
  else if (const ResultItem* item = target->asItem())
    path = pinFolder(*item);
  else
    return;
  // The key acts on a row that need not change where the user looks, so it says what it did.
  if (isPinned(path)) {
    // The pinned state was read before this change, so the notice matches what was done.
    unpin(path);
    model_.flash(qvn::tr("Unpinned"));
  } else {
    pin(path);
    model_.flash(qvn::tr("Pinned %@", {FolderTracker::displayName(path)}));
  }
}

void ItemActions::copySelectedPath() {
  if (std::optional<std::string> path = model_.selectedPath()) copyPath(*path);
}

// ---- On a given item or folder ----

void ItemActions::hidePanel() {
  if (PanelHost* panel = model_.panel()) panel->hide();
}

void ItemActions::open(const ResultItem& item, bool reveal) {
  FileOpener& files = *services_.files;
  if (!files.exists(item.id)) {
    model_.flash(item.connected ? qvn::tr("That item is no longer there.")
                                : qvn::tr("%@ is not connected.", {item.location}));
    return;
  }
  // Read before the panel is hidden, so that hiding cannot affect the answer.
  const bool inFront = model_.fileManagerWasFront();
  hidePanel();
  // A folder is its own visit; a file visits its folder.
  std::function<void(bool)> done = whenOpened(item.isDir ? item.id : item.folder);
  // For a file /d/a.txt, reveal selects it in the file manager and a plain open launches it; both
  // visit /d. For a folder, reveal uses the general opener and a plain open uses go(). One branch
  // runs, so `done` is moved once.
  if (item.isDir) {
    if (reveal)
      files.open(item.id, std::move(done));
    else
      files.go(item.id, inFront, std::move(done));
  } else {
    if (reveal)
      files.reveal(item.id, inFront, std::move(done));
    else
      files.open(item.id, std::move(done));
  }
}

void ItemActions::goTo(const std::string& path, bool newWindow) {
  if (!services_.files->exists(path)) {
    model_.flash(qvn::tr("That folder isn't available - its drive may not be connected."));
    return;
  }
  // A new window is asked for by passing false here, even when the file manager was in front.
  const bool inFront = model_.fileManagerWasFront() && !newWindow;
  hidePanel();
  services_.files->go(path, inFront, whenOpened(path));
}

void ItemActions::openFolder(const std::string& path, bool inFront) {
  services_.tracker->record(path, services_.loop->wallNow());
  // With an empty callback, a failure gives no notice and the visit already recorded stays.
  services_.files->go(path, inFront, {});
}

void ItemActions::showCopy(const std::string& path) {
  if (!services_.files->exists(path)) {
    model_.flash(qvn::tr("That item is not available."));
    return;
  }
  const bool inFront = model_.fileManagerWasFront();
  hidePanel();
  // No visit is passed, so success records nothing, but a failure still brings the notice.
  services_.files->reveal(path, inFront, whenOpened(std::nullopt));
}

std::function<void(bool)> ItemActions::whenOpened(std::optional<std::string> visit) {
  // Taken when the action starts: if the desktop answers three seconds later, the visit still
  // carries the earlier time.
  const double now = services_.loop->wallNow();
  return [weak = std::weak_ptr<ItemActions*>(life_), visit = std::move(visit), now](bool ok) {
    std::shared_ptr<ItemActions*> self = weak.lock();
    if (!self) return;
    ItemActions& a = **self;
    if (!ok)
      a.notOpened();
    else if (visit)
      a.services_.tracker->record(*visit, now);
  };
}

// Without a panel the notice still goes to the model.
void ItemActions::notOpened() {
  // The panel went away with the action; it comes back to say what happened.
  if (PanelHost* panel = model_.panel()) panel->show();
  model_.flash(qvn::tr("That item is not available."));
}

void ItemActions::togglePreview() {
  if (PanelHost* panel = model_.panel()) panel->togglePreview();
}

void ItemActions::preview(const std::string& id) {
  // The selection is set first because togglePreview() takes no id and works on the selected row.
  model_.setSelectedID(id);
  togglePreview();
}

void ItemActions::copyPath(const std::string& path) {
  // The path is copied as text without checking that it still exists.
  services_.clipboard->setText(path);
  model_.flash(qvn::tr("Path copied"));
}

void ItemActions::pin(const std::string& path) { services_.tracker->pin(path); }

void ItemActions::unpin(const std::string& path) { services_.tracker->unpin(path); }

void ItemActions::togglePin(const std::string& path) {
  if (isPinned(path))
    unpin(path);
  else
    pin(path);
}

void ItemActions::movePin(const std::string& path, int by) { services_.tracker->movePin(path, by); }

void ItemActions::removeFromList(const std::string& path) { services_.tracker->hide(path); }

}  // namespace qvn

#include "views/ItemMenu.h"

#include <algorithm>

#include "history/FolderTracker.h"
#include "shell/PanelHost.h"
#include "shell/SearchModel.h"
#include "shell/ShownName.h"
#include "views/QtText.h"

namespace qvn {

const std::string& ItemMenu::pinFolder(const ResultItem& item) { return item.isDir ? item.id : item.folder; }

void ItemMenu::showCopy(SearchModel& model, const std::string& path) { model.showCopy(path); }

ItemMenu::ItemMenu(SearchModel& model, FolderTracker& tracker, const ResultItem& item, QWidget* parent)
    : QMenu(parent) {
  if (parent) setLayoutDirection(parent->layoutDirection());
  SearchModel* m = &model;
  FolderTracker* t = &tracker;
  auto add = [this](const QString& text, std::function<void()> action) { addAction(text, std::move(action)); };

  if (item.isDir) {
    add(qtr("Go to Folder"), [m, path = item.id] { m->goTo(path, false); });
    add(qtr("Open in New Window"), [m, path = item.id] { m->goTo(path, true); });
  } else {
    add(qtr("Open"), [m, item] { m->open(item, false); });
    add(qtr("Show in Finder"), [m, item] { m->open(item, true); });
    add(qtr("Go to Enclosing Folder"), [m, folder = item.folder] { m->goTo(folder, false); });
  }
  add(qtr("Quick Look"), [m, id = item.id] {
    m->setSelectedID(id);
    if (PanelHost* panel = m->panel()) panel->togglePreview();
  });
  addSeparator();
  const std::string& folder = pinFolder(item);
  const std::string name = shownName(FolderTracker::displayName(folder)).toStdString();
  const std::vector<std::string>& pinned = tracker.pinned();
  if (std::find(pinned.begin(), pinned.end(), folder) != pinned.end())
    add(qtr("Unpin %@", {name}), [t, folder] { t->unpin(folder); });
  else
    add(qtr("Pin %@", {name}), [t, folder] { t->pin(folder); });
  add(qtr("Copy Path"), [m, id = item.id] { m->copyPath(id); });
  if (item.copies.empty()) return;
  addSeparator();
  for (const std::string& copy : item.copies)
    add(qtr("Show Copy in %@", {shownName(FolderTracker::crumbs(copy)).toStdString()}), [m, copy] { showCopy(*m, copy); });
}

}  // namespace qvn

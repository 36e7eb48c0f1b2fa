/*
 * Fills the menu once, in the constructor, by pairing each translated text with a lambda that
 * calls ItemActions. The item's kind picks the first entries, the pin state picks one of two, and
 * the list of copies decides whether a last section follows.
 */
#include "views/ItemMenu.h"

#include "history/FolderTracker.h"
#include "shell/ItemActions.h"
#include "shell/ShownName.h"
#include "views/QtText.h"

namespace qvn {

ItemMenu::ItemMenu(ItemActions& actions, const ResultItem& item, QWidget* parent) : QMenu(parent) {
  // A menu is a window, and a window takes the application's direction, not its parent's, unless
  // told.
  if (parent) setLayoutDirection(parent->layoutDirection());
  ItemActions* a = &actions;
  auto add = [this](const QString& text, std::function<void()> action) { addAction(text, std::move(action)); };

  if (item.isDir) {
    add(qtr("Go to Folder"), [a, path = item.id] { a->goTo(path, false); });
    add(qtr("Open in New Window"), [a, path = item.id] { a->goTo(path, true); });
  } else {
    add(qtr("Open"), [a, item] { a->open(item, false); });
    add(qtr("Show in Finder"), [a, item] { a->open(item, true); });
    add(qtr("Go to Enclosing Folder"), [a, folder = item.folder] { a->goTo(folder, false); });
  }
  add(qtr("Quick Look"), [a, id = item.id] { a->preview(id); });
  addSeparator();
  // Only a reference here, but the pin lambdas capture the string itself by copy.
  const std::string& folder = ItemActions::pinFolder(item);
  const std::string name = shownName(FolderTracker::displayName(folder)).toStdString();
  if (actions.isPinned(folder))
    add(qtr("Unpin %@", {name}), [a, folder] { a->unpin(folder); });
  else
    add(qtr("Pin %@", {name}), [a, folder] { a->pin(folder); });
  add(qtr("Copy Path"), [a, id = item.id] { a->copyPath(id); });
  // Leaving before the separator keeps the menu from ending in a bare line.
  if (item.copies.empty()) return;
  addSeparator();
  for (const std::string& copy : item.copies)
    add(qtr("Show Copy in %@", {shownName(FolderTracker::crumbs(copy)).toStdString()}), [a, copy] { a->showCopy(copy); });
}

}  // namespace qvn

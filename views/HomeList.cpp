/*
 * Joins the rows of a HomeListModel to the actions on folders. The base list view calls the
 * overrides with a row number; each looks the folder up in the model, where a header row has none
 * and so does nothing. The banner and the welcome are separate widgets whose visibility is decided
 * in prepareLayout(), so a change that affects them has to lead to a new layout.
 */
#include "views/HomeList.h"

#include <QMenu>

#include <functional>

#include "engine/Lang.h"
#include "history/FileManagerBridge.h"
#include "history/FolderTracker.h"
#include "shell/ItemActions.h"
#include "shell/SearchModel.h"
#include "shell/Signals.h"
#include "shell/Thumbs.h"
#include "views/AutomationHint.h"
#include "views/Welcome.h"

namespace qvn {
namespace {

Qt::LayoutDirection languageDirection() { return Lang::isAr() ? Qt::RightToLeft : Qt::LeftToRight; }

}  // namespace

HomeList::HomeList(SearchModel& model, ItemActions& actions, FolderTracker& tracker, IndexStatus& status,
                   Signals& observed, QWidget* parent)
    : RowListView(parent),
      model_(model),
      actions_(actions),
      tracker_(tracker),
      rows_(new HomeListModel(model, tracker, observed, Thumbs::shared().icon("", true), this)),
      hint_(new AutomationHint),
      welcome_(new Welcome(status, observed)) {
  setLayoutDirection(languageDirection());
  // Both start hidden, so welcome() and automationHint() return nullptr until a layout shows them.
  hint_->hide();
  welcome_->hide();
  setTopWidget(hint_);
  setEndWidget(welcome_);
  setModel(rows_);
  connect(&observed, &Signals::languageChanged, this, &HomeList::retranslate);
  connect(&model_, &SearchModel::scrollTargetChanged, this, &HomeList::scrollToTarget);
}

HomeList::~HomeList() = default;

void HomeList::prepareLayout() {
  // The flag is a plain value: read each time the list is laid out.
  hint_->setVisible(FileManagerBridge::automationDenied && tracker_.trackFileManager());
  welcome_->setVisible(rows_->empty());
}

void HomeList::showEvent(QShowEvent* event) {
  RowListView::showEvent(event);
  // The banner's flag has no signal: each showing reads it again.
  relayout();
}

void HomeList::retranslate() {
  setLayoutDirection(languageDirection());
  welcome_->retranslate();
  hint_->retranslate();
  // Translated texts can need another height, so the list is laid out again after both widgets
  // have changed.
  relayout();
}

void HomeList::scrollToTarget() {
  if (const std::optional<std::string>& target = model_.scrollTarget()) scrollToRow(rows_->rowOf(*target));
}

// isHidden() tells whether the widget itself was hidden, so the result does not depend on the
// window being on screen.
Welcome* HomeList::welcome() const { return welcome_->isHidden() ? nullptr : welcome_; }

AutomationHint* HomeList::automationHint() const { return hint_->isHidden() ? nullptr : hint_; }

void HomeList::selectRow(int row) {
  if (rows_->folder(row)) model_.setSelectedID(rows_->rowID(row));
}

void HomeList::openRow(int row) {
  const FolderStat* stat = rows_->folder(row);
  if (!stat) return;
  // A copy: the visit this records rebuilds the rows.
  const std::string path = stat->path;
  actions_.goTo(path, false);
}

std::unique_ptr<QMenu> HomeList::makeMenu(int row) const {
  const FolderStat* stat = rows_->folder(row);
  if (!stat) return nullptr;
  // Not a child of the list, and its actions hold the path: the rows may change while the menu
  // is open.
  auto menu = std::make_unique<QMenu>();
  menu->setLayoutDirection(layoutDirection());
  const std::string path = stat->path;
  // The actions capture this pointer and their own copy of the path, never the list or the row.
  // The ItemActions object must therefore outlive the menu.
  ItemActions* a = &actions_;
  // The key is translated as the menu is built, so each new menu follows the current language.
  auto add = [&](const char* key, std::function<void()> action) {
    menu->addAction(QString::fromStdString(qvn::tr(key)), std::move(action));
  };
  add("Go to Folder", [a, path] { a->goTo(path, false); });
  add("Open in New Window", [a, path] { a->goTo(path, true); });
  add("Copy Path", [a, path] { a->copyPath(path); });
  menu->addSeparator();
  // The same folder can stand in several lists; the list of this row decides, not whether the
  // folder is pinned elsewhere.
  if (rows_->list(row) == Kind::pinned) {
    add("Move Up", [a, path] { a->movePin(path, -1); });
    add("Move Down", [a, path] { a->movePin(path, 1); });
    add("Unpin", [a, path] { a->unpin(path); });
  } else {
    add("Pin to Top", [a, path] { a->pin(path); });
    add("Remove from List", [a, path] { a->removeFromList(path); });
  }
  return menu;
}

void HomeList::showMenu(int row, const QPoint& globalPos) {
  // exec() returns once the menu has closed, and the menu is destroyed right after. A header row
  // yields no menu and opens nothing.
  if (std::unique_ptr<QMenu> menu = makeMenu(row)) menu->exec(globalPos);
}

}  // namespace qvn

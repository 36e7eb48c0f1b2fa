#include "views/ResultsList.h"

#include "engine/Lang.h"
#include "shell/ItemActions.h"
#include "shell/SearchModel.h"
#include "shell/Signals.h"
#include "views/ItemMenu.h"
#include "views/NoResults.h"

namespace qvn {

ResultsList::ResultsList(SearchModel& model, ItemActions& actions, IndexStatus& status, Signals& observed,
                         QWidget* parent, ThumbView::Source thumbs)
    : RowListView(parent),
      model_(model),
      actions_(actions),
      rows_(new ResultsListModel(model, std::move(thumbs), this)),
      noResults_(new NoResults(model, status)) {
  setLayoutDirection(Lang::isAr() ? Qt::RightToLeft : Qt::LeftToRight);
  noResults_->hide();
  setTopWidget(noResults_);
  setModel(rows_);
  // After the rows: a new result has reset them when the list looks at it.
  connect(&model_, &SearchModel::resultChanged, this, &ResultsList::followQuery);
  connect(&model_, &SearchModel::queryChanged, this, &ResultsList::followQuery);
  connect(&model_, &SearchModel::chipsChanged, this, &ResultsList::followQuery);
  connect(&model_, &SearchModel::scopeChanged, this, &ResultsList::followQuery);
  connect(&model_, &SearchModel::scrollTargetChanged, this, &ResultsList::scrollToTarget);
  connect(&observed, &Signals::locationsChanged, this, [this] {
    if (!noResults_->isHidden()) noResults_->refresh();
  });
}

ResultsList::~ResultsList() = default;

bool ResultsList::wantsNoResults() const {
  // Nothing found for the very text in the field; an older empty result shows nothing.
  const SearchResult& result = model_.result();
  return result.sections.empty() && result.query.raw == model_.query();
}

void ResultsList::prepareLayout() {
  const bool show = wantsNoResults();
  if (show) noResults_->refresh();
  noResults_->setVisible(show);
}

void ResultsList::followQuery() {
  const bool show = wantsNoResults();
  if (show) noResults_->refresh();
  if (show == !noResults_->isHidden()) return;
  relayout();
}

NoResults* ResultsList::noResults() const { return noResults_->isHidden() ? nullptr : noResults_; }

void ResultsList::scrollToTarget() {
  if (const std::optional<std::string>& target = model_.scrollTarget()) scrollToRow(rows_->rowOf(*target));
}

void ResultsList::selectRow(int row) {
  if (const ResultItem* item = rows_->item(row)) model_.setSelectedID(item->id);
}

void ResultsList::openRow(int row) {
  const ResultItem* item = rows_->item(row);
  if (!item) return;
  // A copy: opening hides the panel and may replace the result under this row.
  const ResultItem copy = *item;
  actions_.open(copy, false);
}

void ResultsList::clickRow(int row) {
  // The new search this starts replaces the rows later.
  if (std::optional<Chip> chip = rows_->showAllChip(row)) model_.setChips({*chip});
}

std::unique_ptr<ItemMenu> ResultsList::makeMenu(int row) const {
  const ResultItem* item = rows_->item(row);
  if (!item) return nullptr;
  // Not a child of the list: a new result may come while the menu is open.
  auto menu = std::make_unique<ItemMenu>(actions_, *item);
  menu->setLayoutDirection(layoutDirection());
  return menu;
}

void ResultsList::showMenu(int row, const QPoint& globalPos) {
  if (std::unique_ptr<ItemMenu> menu = makeMenu(row)) menu->exec(globalPos);
}

}  // namespace qvn

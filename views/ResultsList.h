#pragma once
// The list side of the panel in the search state: the sections of the model's last result,
// each under its header (pinned at the top while its rows scroll under it), a row per item and
// a show-all row ending each section cut to its limit unless the result is expanded; and
// NoResults in their place when the result has no section and answers the very text in the
// field (while a newer search is pending, nothing shows there).
//
// The rows are those of a ResultsListModel, painted by the RowDelegate: only the rows in view
// cost anything. A press on an item selects it in the model without scrolling, a double click
// opens it, a click on a show-all row leaves only its section's chip on, the context menu is
// the item's ItemMenu and dragging an item drags its file out. The list scrolls, without
// animation and as little as brings the row into view, to each new scroll target of the model
// that names one of its rows.

#include <memory>
#include <string>
#include <vector>

#include "shell/ResultsListModel.h"
#include "views/RowListView.h"
#include "views/ThumbView.h"

namespace qvn {

class IndexStatus;
class ItemActions;
class ItemMenu;
class NoResults;
class SearchModel;
class Signals;

class ResultsList final : public RowListView {
  Q_OBJECT

 public:
  // Every reference must outlive the list. The rows' pictures come from `thumbs`.
  ResultsList(SearchModel& model, ItemActions& actions, IndexStatus& status, Signals& observed,
              QWidget* parent = nullptr, ThumbView::Source thumbs = ThumbView::sharedSource());
  ~ResultsList() override;

  ResultsListModel& rows() const { return *rows_; }
  // The identifiers of the rows (headers aside), in order.
  std::vector<std::string> rowIDs() const { return rows_->rowIDs(); }
  using RowListView::rowRect;
  using RowListView::scrollToRow;
  // Where the row with this identifier lies in the content; empty for none.
  QRect rowRect(const std::string& id) const { return rowRect(rows_->rowOf(id)); }
  void scrollToRow(const std::string& id) { scrollToRow(rows_->rowOf(id)); }
  // The no-results view, or nullptr while it is not shown.
  NoResults* noResults() const;
  bool logoMode() const { return rows_->logoMode(); }
  // The context menu of an item row; nullptr for other rows. Its actions keep what they need,
  // so it still acts when its row has scrolled away or the result was replaced.
  std::unique_ptr<ItemMenu> makeMenu(int row) const;

 protected:
  void selectRow(int row) override;
  void openRow(int row) override;
  void clickRow(int row) override;
  void showMenu(int row, const QPoint& globalPos) override;
  void prepareLayout() override;
  void scrolled(int first, int last) override { rows_->retryPicturesOutside(first, last); }
  RowKind kindOf(int row) const override { return rows_->kind(row); }

 private:
  // Whether the no-results view shows for the result and the text in the field now.
  bool wantsNoResults() const;
  // The text, chips or scope changed: the no-results view may come, go or read differently.
  void followQuery();
  void scrollToTarget();

  SearchModel& model_;
  ItemActions& actions_;
  ResultsListModel* rows_;
  NoResults* noResults_;
};

}  // namespace qvn

#pragma once
// The list side of the panel in the home state: the user's folders in three sections (pinned,
// frequent, recent) under headers pinned at the top while their rows scroll under them, the
// Automation banner above them while the file manager refuses to name its front folder, and
// the welcome in their place while all three lists are empty.
//
// The rows are those of a HomeListModel, painted by the RowDelegate: only the rows in view
// cost anything. A press on a folder selects it in the model without scrolling, a double click
// goes to it, the context menu offers the actions of its list and dragging it drags the folder
// out as its file URL. The list scrolls, without animation and as little as brings the row
// into view, to each new scroll target of the model that names one of its rows.

#include <memory>
#include <string>
#include <vector>

#include "shell/HomeListModel.h"
#include "views/RowListView.h"

class QMenu;

namespace qvn {

class AutomationHint;
class FolderTracker;
class IndexStatus;
class ItemActions;
class SearchModel;
class Signals;
class Welcome;

class HomeList final : public RowListView {
  Q_OBJECT

 public:
  using Kind = HomeListModel::Kind;

  // Every reference must outlive the list.
  HomeList(SearchModel& model, ItemActions& actions, FolderTracker& tracker, IndexStatus& status, Signals& observed,
           QWidget* parent = nullptr);
  ~HomeList() override;

  // The row identifier of a folder in a list: "pin:", "freq:" or "rec:" and the path.
  static std::string rowID(Kind kind, const std::string& path) { return HomeListModel::rowID(kind, path); }

  HomeListModel& rows() const { return *rows_; }
  // The identifiers of the folder rows, in order.
  std::vector<std::string> rowIDs() const { return rows_->rowIDs(); }
  using RowListView::rowRect;
  using RowListView::scrollToRow;
  QRect rowRect(const std::string& id) const { return rowRect(rows_->rowOf(id)); }
  void scrollToRow(const std::string& id) { scrollToRow(rows_->rowOf(id)); }
  // The welcome and the banner, or nullptr while they are not shown.
  Welcome* welcome() const;
  AutomationHint* automationHint() const;
  // The context menu of a folder row (nullptr for a header). Its actions hold the folder's
  // path, not the row: they still act when the row has gone.
  std::unique_ptr<QMenu> makeMenu(int row) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void selectRow(int row) override;
  void openRow(int row) override;
  void showMenu(int row, const QPoint& globalPos) override;
  void prepareLayout() override;
  RowKind kindOf(int row) const override { return rows_->kind(row); }

 private:
  void scrollToTarget();
  void retranslate();

  SearchModel& model_;
  ItemActions& actions_;
  FolderTracker& tracker_;
  HomeListModel* rows_;
  AutomationHint* hint_;
  Welcome* welcome_;
};

}  // namespace qvn

#pragma once
// The sort order of the results as a borderless menu button: its label names the current order
// next to the up-down arrows; its menu offers the four orders under "Sort by" and sets the
// model's sort.

#include <QToolButton>

#include "engine/SortKey.h"

class QMenu;
class QAction;

namespace qvn {

class SearchModel;

class SortMenu final : public QToolButton {
  Q_OBJECT

 public:
  explicit SortMenu(SearchModel& model, QWidget* parent = nullptr);

  // The label's title for an order.
  static QString labelTitle(SortKey key);
  // The menu option's text for an order.
  static QString optionText(SortKey key);

  QMenu* sortMenu() const { return menu_; }
  // The option of each order, in the menu's order.
  QAction* option(SortKey key) const;

 protected:
  // The arrows are mirrored right to left.
  void changeEvent(QEvent* event) override;

 private:
  void follow();

  SearchModel& model_;
  QMenu* menu_;
};

}  // namespace qvn

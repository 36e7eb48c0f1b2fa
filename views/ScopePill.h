#pragma once
// One place a search can be limited to, as a numbered capsule of the scope bar: its symbol (a
// check mark while selected) and its title, white on the accent colour while selected. A scope
// that cannot be chosen is dimmed and disabled but keeps its number. At most kMaxWidth wide;
// a longer title is cut with an ellipsis.

#include <QAbstractButton>

#include "engine/SearchScope.h"
#include "shell/ScopeInfo.h"

namespace qvn {

class SearchModel;

class ScopePill final : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 220;
  static constexpr qreal kDimmed = 0.45;

  // `number` is the pill's position among the model's scope options, counted from 1.
  ScopePill(SearchModel& model, SearchScope scope, int number, QWidget* parent = nullptr);

  const SearchScope& scope() const { return scope_; }
  int number() const { return number_; }
  const ScopeInfo& info() const { return info_; }
  bool selected() const { return selected_; }
  // The symbol drawn: "checkmark" while selected, else the scope's own.
  QString symbolName() const;
  // The title as drawn at the pill's width: cut with an ellipsis only when it does not fit.
  QString shownTitle() const;
  // The opacity the pill is drawn at.
  qreal opacity() const { return info_.available ? 1.0 : kDimmed; }
  // Reads the description and the selection from the model again.
  void refresh();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  SearchModel& model_;
  SearchScope scope_;
  int number_;
  ScopeInfo info_;
  bool selected_ = false;
};

}  // namespace qvn

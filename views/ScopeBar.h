#pragma once
// The row under the search field: "Search in", the numbered pills of the scopes the model
// offers (scrolling sideways when they do not fit), then the sort menu, the language switch
// and the settings button. Rebuilt from the model whenever the places, the scope or the file
// manager's folder change.

#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace qvn {

class Lang;
class LangButton;
class ScopePill;
class SearchModel;
class Signals;
class SortMenu;

class ScopeBar final : public QWidget {
  Q_OBJECT

 public:
  // Every reference must outlive the bar.
  ScopeBar(SearchModel& model, Signals& observed, Lang& lang, QWidget* parent = nullptr);

  const std::vector<ScopePill*>& pills() const { return pills_; }
  SortMenu* sortMenu() const { return sort_; }
  LangButton* langButton() const { return lang_; }
  QToolButton* settingsButton() const { return settings_; }
  QLabel* caption() const { return caption_; }

 signals:
  // The settings button was pressed.
  void settingsRequested();

 private:
  void rebuild();

  SearchModel& model_;
  QLabel* caption_ = nullptr;
  QScrollArea* scroll_;
  QWidget* pillRow_;
  QHBoxLayout* pillLayout_;
  std::vector<ScopePill*> pills_;
  SortMenu* sort_;
  LangButton* lang_;
  QToolButton* settings_;
};

}  // namespace qvn

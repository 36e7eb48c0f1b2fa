#pragma once
// The root view of the search panel. From top to bottom: the search header (the search field
// over the scope bar), the chip bar, the list side (the home list of folders or the results)
// beside the preview pane, and the footer, on the panel's translucent background.
//
// The chip bar, the two lists, the preview pane and the footer are given by the host through
// the set...() calls; each takes its place (and ownership passes to this view). The view shows
// the home list while the model has no chips and no search words, else the results list. The
// search field writes every keystroke to the model's query and takes the keyboard focus when
// the view comes on screen and whenever the model's focus token changes.

#include <QWidget>

#include <cstdint>

class QLineEdit;
class QStackedWidget;

namespace qvn {

class Lang;
class ScopeBar;
class SearchModel;
class Signals;
class VisualEffect;

class SearchView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPreviewWidth = 300;

  // Every reference must outlive the view.
  SearchView(SearchModel& model, Signals& observed, Lang& lang, QWidget* parent = nullptr);

  void setChipBar(QWidget* view);
  void setHomeList(QWidget* view);
  void setResultsList(QWidget* view);
  void setPreviewPane(QWidget* view);
  void setFooter(QWidget* view);

  QLineEdit* field() const { return field_; }
  ScopeBar* scopeBar() const { return scopeBar_; }
  // Whether the list side shows the home list (else the results list).
  bool showingHome() const;
  // The places the hosted views are put in.
  QWidget* chipBarSlot() const { return chipSlot_; }
  QWidget* homeSlot() const { return homeSlot_; }
  QWidget* resultsSlot() const { return resultsSlot_; }
  QWidget* previewSlot() const { return previewSlot_; }
  QWidget* footerSlot() const { return footerSlot_; }

 signals:
  // The settings button of the scope bar was pressed.
  void settingsRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWidget* buildHeader(Signals& observed, Lang& lang);
  void followQuery();
  void followList();
  void followFocusToken();
  void followDirection();
  void focusField();

  SearchModel& model_;
  VisualEffect* background_;
  QLineEdit* field_ = nullptr;
  ScopeBar* scopeBar_ = nullptr;
  QWidget* chipSlot_;
  QStackedWidget* listSide_;
  QWidget* homeSlot_;
  QWidget* resultsSlot_;
  QWidget* previewSlot_;
  QWidget* footerSlot_;
  std::int64_t seenToken_;
};

}  // namespace qvn

#pragma once
// Every keyboard command of the search panel and of the item preview, decided in one place: an
// event filter on the application that sees each key press before any widget. ⌘ is Ctrl; only
// Ctrl and Shift are looked at. Three stages, the first that decides wins:
//  1. the preview window, while it shows: Space, ⌘Y (not ⇧⌘Y) and Escape close it and give the
//     keyboard back to the panel; Down and Up move the selection and preview the new path;
//     every other key is passed;
//  2. a window other than the panel: every key is passed;
//  3. the panel: Return/Enter activate (⌘: the alternate action), Tab and ⇧Tab cycle the chips,
//     Escape clears the text, else the chips, else hides, Page Up/Down move by 8, Up/Down by
//     1; with ⌘: Y preview, "," settings, P pin, W hide, F focus the field, ⇧C copy the path,
//     O open, 1-9 pick a scope, R the alternate action. Every other key is passed.
// A handled key is consumed, even when the model then does nothing. The letters, digits and
// comma of the commands are the keys', whatever the keyboard layout: a layout without Latin
// letters (or Shift turning the key into another character) is read by the key's place, as
// the Latin layout has it. Main thread only.

#include <QObject>

class QKeyEvent;
class QWidget;

namespace qvn {

class ItemActions;
class PanelWindows;
class SearchModel;

class KeyMap final : public QObject {
  Q_OBJECT

 public:
  // The selection moves in the actions' model; both references must outlive the key map.
  KeyMap(PanelWindows& windows, ItemActions& actions, QObject* parent = nullptr);

  // The decision for a key press in `window` (a top-level widget, may be null): true when it
  // was handled.
  bool handle(const QKeyEvent& event, const QWidget* window);

  // Rows moved by Page Up and Page Down.
  static constexpr int kPageRows = 8;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool previewKey(const QKeyEvent& event);
  bool panelKey(const QKeyEvent& event);
  bool commandKey(const QKeyEvent& event);

  PanelWindows& windows_;
  ItemActions& actions_;
  SearchModel& model_;
};

}  // namespace qvn

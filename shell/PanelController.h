#pragma once
// The floating search panel's owner: builds the panel once, places it on the screen under the
// pointer, shows and hides it, remembers its size ("panelW", "panelH"), follows the last other
// application that was active, installs the panel's key map and drives the item preview
// window. One process-wide instance, PanelController::shared(). Main thread only.

#include <QObject>
#include <QPointer>
#include <string>

#include "shell/PanelHost.h"

class QKeyEvent;
class QWidget;

namespace qvn {

class SearchModel;
class SearchPanel;

class PanelController final : public QObject, public PanelHost {
  Q_OBJECT

 public:
  static PanelController& shared();
  explicit PanelController(SearchModel& model, QObject* parent = nullptr);
  ~PanelController() override;

  // Once, at launch: builds and configures the panel and starts the observers.
  void setUp();
  // Readies the model and brings the panel up (placed when it was hidden).
  void show();
  // Brings the panel up without preparing the model again when it is already visible.
  void showForFinder();
  // Closes the item preview when it shows, then takes the panel off screen.
  void hide() override;
  // Toggles the item preview of the selected path; beeps when there is nothing to show.
  void quickLook();
  // The panel's key map: true when the key was handled (it then reaches no widget).
  bool handle(QKeyEvent* event);

  // The panel, nullptr before setUp().
  SearchPanel* panel() const;
  // The panel exists and is on screen.
  bool visible() const override;
  // The panel is on screen and has the keyboard.
  bool visibleAndKey() const;
  // WM_CLASS of the last application other than this one that was active ("" for none).
  const std::string& lastOtherApp() const { return lastOtherApp_; }
  // Where the application's settings window is kept, so that the panel hides at once when it
  // takes the keyboard. May be null.
  void setSettingsWindow(QWidget* window);

 private:
  SearchModel& model_;
  std::string lastOtherApp_;
  QPointer<QWidget> settingsWindow_;
  SearchPanel* panel_ = nullptr;
};

}  // namespace qvn

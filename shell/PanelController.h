#pragma once
// The floating search panel's owner: builds the panel once, places it on the screen under the
// pointer, shows and hides it, remembers its size ("panelW", "panelH"), follows the last other
// application that was active, installs the panel's key map and drives the item preview
// window. One process-wide instance, PanelController::shared(). Main thread only.
//
// Deferred work (the check after the panel loses the keyboard, the store of a new size) runs
// on MainLoop::main(), so tests drive it on the manual loop.

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Cancel.h"
#include "platform/FrontApp.h"
#include "shell/PanelHost.h"
#include "shell/PanelWindows.h"

class QKeyEvent;
class QWidget;

namespace qvn {

class ItemActions;
class KeyMap;
class PreviewWindow;
class SearchModel;
class SearchPanel;
class Thumbs;

class PanelController final : public QObject, public PanelHost, public PanelWindows {
  Q_OBJECT

 public:
  static PanelController& shared();
  // Becomes the panel of the actions' model; the key map carries out its commands through
  // `actions`. `thumbs` gives the preview its pictures (Thumbs::shared() when null); both must
  // outlive the controller.
  explicit PanelController(ItemActions& actions, QObject* parent = nullptr, Thumbs* thumbs = nullptr);
  ~PanelController() override;

  // Once, at launch: builds and configures the panel and starts the observers.
  void setUp();
  // Readies the model and brings the panel up (placed when it was hidden).
  void show() override;
  // Brings the panel up without preparing the model again when it is already visible.
  void showForFileManager();
  // Closes the item preview when it shows, then takes the panel off screen.
  void hide() override;
  // Toggles the item preview of the selected path; beeps when there is nothing to show.
  void togglePreview() override;
  // The panel's key map: true when the key was handled (it then reaches no widget). The key
  // counts as typed in the application's active window.
  bool handle(QKeyEvent* event);
  // The same for a key typed in `window`.
  bool handle(QKeyEvent* event, QWidget* window);

  // The panel, nullptr before setUp().
  SearchPanel* panel() const;
  // The item preview, nullptr before setUp().
  PreviewWindow* preview() const { return preview_; }
  SearchModel& model() const { return model_; }
  const QWidget* panelWindow() const override;
  const QWidget* previewWindow() const override;
  // The panel exists and is on screen.
  bool visible() const override;
  // The panel is on screen and has the keyboard.
  bool visibleAndKey() const;
  // WM_CLASS of the last application other than this one that was active ("" for none): the
  // name of it that is a file manager's when either is, else its instance name (its class
  // name when that is empty).
  const std::string& lastOtherApp() const { return lastOtherApp_; }
  const std::optional<FrontApp::WmClass>& lastOtherClass() const { return lastOtherClass_; }
  // Where the application's settings window is kept, so that the panel hides at once when it
  // takes the keyboard. May be null.
  void setSettingsWindow(QWidget* window);

  // The container the panel's views go into (nullptr before setUp()), and putting a view into
  // it (the panel owns it then).
  QWidget* contentHost() const;
  void setContent(QWidget* view);

  // What ⌘, does: opens the settings (set by the application).
  std::function<void()> onOpenSettings;
  void openSettings() override;

  // Sizes and positions the panel on the screen under the pointer; nothing without a screen.
  void place();
  // Closes the preview and gives the keyboard back to the panel.
  void closePreview() override;
  // Shows the selected path in the preview; a selection without a path keeps what it shows.
  void previewSelection() override;
  // Another window became the frontmost (nothing: none is). Our own windows are ignored.
  void noteActivation(const std::optional<FrontApp::WmClass>& wmClass);
  // Whether a WM_CLASS names this program's windows.
  static bool isOwnClass(const FrontApp::WmClass& wmClass);

  // Seconds after the last size change before the size is stored.
  static constexpr double kResizeSettle = 0.4;
  // Seconds the window manager is given to hand the keyboard from the preview to the panel (or
  // back) before a window of ours without it counts as left by the user.
  static constexpr double kHandoverLimit = 1.5;

 private:
  void panelDeactivated();
  void previewDeactivated();
  void panelResized(QSize size);
  // Shows, raises and activates the panel, and asks the field to take the keyboard.
  void bringUp();
  // After the panel or the preview lost the keyboard: hides unless one of them has it again.
  void hideUnlessActive();
  // The program moves the keyboard between its own windows: until kHandoverLimit passed, a
  // loss of the keyboard is not the user going elsewhere; then the usual check runs.
  void handOver();
  // Hides unless the panel or the preview has the keyboard.
  void checkStillActive();

  ItemActions& actions_;
  SearchModel& model_;
  Thumbs* thumbs_;
  std::string lastOtherApp_;
  std::optional<FrontApp::WmClass> lastOtherClass_;
  QPointer<QWidget> settingsWindow_;
  SearchPanel* panel_ = nullptr;
  PreviewWindow* preview_ = nullptr;
  KeyMap* keyMap_ = nullptr;
  std::optional<std::uint64_t> activationToken_;
  // The size the program itself gave the panel last; other sizes are the user's.
  QSize placedSize_;
  Cancellable sizeStore_;
  Cancellable deactivation_;
  Cancellable handover_;
  bool handingOver_ = false;
  // Deferred work holds this weakly.
  std::shared_ptr<PanelController*> life_;
};

}  // namespace qvn

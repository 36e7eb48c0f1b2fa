#pragma once
// What the application delegate starts, asks and drives: the index store, the folder history,
// the panel, the status item, the hot keys, the login item, the file manager and the main
// loop. The program uses SystemServices (the process-wide instances); tests give a stand-in
// that records the calls.

#include <functional>
#include <string>

#include "shell/StatusMenu.h"

class QWidget;

namespace qvn {

class AppServices {
 public:
  using Action = std::function<void()>;
  virtual ~AppServices() = default;

  // Launch steps.
  virtual void startIndex() = 0;
  virtual void startHistory() = 0;
  virtual void setUpPanel() = 0;
  virtual void setUpStatusItem(StatusMenu::Actions actions) = 0;
  // Replaces any earlier actions of the main key and of ⌘F over the file manager.
  virtual void setHotKeyActions(Action onMain, Action onFileManagerCtrlF) = 0;
  virtual void startHotKeys() = 0;
  virtual void applyLoginDefault() = 0;
  // Runs `task` on the next turn of the main loop.
  virtual void post(Action task) = 0;

  // The panel.
  virtual bool panelVisibleAndKey() = 0;
  virtual void showPanel() = 0;
  virtual void showPanelForFileManager() = 0;
  virtual void hidePanel() = 0;
  virtual void setSettingsWindow(QWidget* window) = 0;
  // WM_CLASS of the last application other than this one that was active ("" for none).
  virtual std::string lastOtherApp() = 0;
  virtual bool fileManagerInFront() = 0;

  // Index and history.
  virtual void saveIndex() = 0;
  virtual void saveHistory() = 0;
  virtual void rebuildIndex() = 0;
  // Records a visit of the folder and shows it in the file manager: in its front window when
  // `inFront`, else opened.
  virtual void openFolder(const std::string& path, bool inFront) = 0;
  // Ends the event loop (the termination saves run on the way out).
  virtual void quit() = 0;
};

}  // namespace qvn

#pragma once
// The application delegate's services as the program has them: IndexStore, FolderTracker,
// PanelController, HotKeys and StatusMenu, LoginItem, FileManagerBridge and the main loop.

#include <memory>

#include "shell/AppServices.h"

namespace qvn {

class SystemServices final : public AppServices {
 public:
  SystemServices();
  ~SystemServices() override;

  void startIndex() override;
  void startHistory() override;
  void setUpPanel() override;
  void setUpStatusItem(StatusMenu::Actions actions) override;
  void setHotKeyActions(Action onMain, Action onFileManagerCtrlF) override;
  void startHotKeys() override;
  void applyLoginDefault() override;
  void post(Action task) override;

  bool panelVisibleAndKey() override;
  void showPanel() override;
  void showPanelForFileManager() override;
  void hidePanel() override;
  void setSettingsWindow(QWidget* window) override;
  std::string lastOtherApp() override;
  bool fileManagerInFront() override;

  void saveIndex() override;
  void saveHistory() override;
  void rebuildIndex() override;
  void openFolder(const std::string& path, bool inFront) override;
  void quit() override;

 private:
  std::unique_ptr<StatusMenu> statusMenu_;
};

}  // namespace qvn

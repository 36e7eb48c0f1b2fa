/*
 * Passes each service call straight on to the object that does the work, in most cases a shared
 * instance. Those instances are looked up at the call, not held here, so results come back as they
 * are and no order of calls is checked. The status menu is the one thing this object owns, and it
 * goes when the object goes.
 */
#include "shell/SystemServices.h"

#include <QCoreApplication>

#include "engine/IndexStore.h"
#include "history/FolderTracker.h"
#include "platform/FrontApp.h"
#include "platform/MainLoop.h"
#include "shell/HotKeys.h"
#include "shell/ItemActions.h"
#include "shell/LoginItem.h"
#include "shell/PanelController.h"

namespace qvn {

SystemServices::SystemServices() = default;
SystemServices::~SystemServices() = default;

void SystemServices::startIndex() { IndexStore::shared().start(); }
void SystemServices::startHistory() { FolderTracker::shared().start(); }
void SystemServices::setUpPanel() { PanelController::shared().setUp(); }

// On a second call the new menu is built before the old one is destroyed, so both exist for a
// moment.
void SystemServices::setUpStatusItem(StatusMenu::Actions actions) {
  statusMenu_ = std::make_unique<StatusMenu>(std::move(actions));
}

// The actions are kept by the shared HotKeys and stay set after this object is gone, so what they
// capture must live as long.
void SystemServices::setHotKeyActions(Action onMain, Action onFileManagerCtrlF) {
  HotKeys::shared().onMain = std::move(onMain);
  HotKeys::shared().onFileManagerCtrlF = std::move(onFileManagerCtrlF);
}

void SystemServices::startHotKeys() { HotKeys::shared().start(); }
void SystemServices::applyLoginDefault() { LoginItem::applyDefault(); }
void SystemServices::post(Action task) { MainLoop::main().post(std::move(task)); }

bool SystemServices::panelVisibleAndKey() { return PanelController::shared().visibleAndKey(); }
void SystemServices::showPanel() { PanelController::shared().show(); }
void SystemServices::showPanelForFileManager() { PanelController::shared().showForFileManager(); }
void SystemServices::hidePanel() { PanelController::shared().hide(); }
void SystemServices::setSettingsWindow(QWidget* window) { PanelController::shared().setSettingsWindow(window); }
std::string SystemServices::lastOtherApp() { return PanelController::shared().lastOtherApp(); }
bool SystemServices::fileManagerInFront() { return FrontApp::fileManagerInFront(); }

void SystemServices::saveIndex() { IndexStore::shared().saveNow(); }
void SystemServices::saveHistory() { FolderTracker::shared().save(); }
void SystemServices::rebuildIndex() { IndexStore::shared().rebuildAll(); }
void SystemServices::openFolder(const std::string& path, bool inFront) {
  ItemActions::shared().openFolder(path, inFront);
}
// Saves nothing by itself; saveIndex() and saveHistory() are separate calls.
void SystemServices::quit() { QCoreApplication::quit(); }

}  // namespace qvn

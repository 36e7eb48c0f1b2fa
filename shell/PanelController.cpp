#include "shell/PanelController.h"

#include <QKeyEvent>
#include <QWidget>

#include "shell/SearchModel.h"

namespace qvn {

PanelController& PanelController::shared() {
  static PanelController* instance = new PanelController(SearchModel::shared());
  return *instance;
}

PanelController::PanelController(SearchModel& model, QObject* parent) : QObject(parent), model_(model) {}

PanelController::~PanelController() = default;

void PanelController::setUp() {}

void PanelController::show() {}

void PanelController::showForFinder() {}

void PanelController::hide() {}

void PanelController::quickLook() {}

bool PanelController::handle(QKeyEvent*) { return false; }

SearchPanel* PanelController::panel() const { return panel_; }

bool PanelController::visible() const { return false; }

bool PanelController::visibleAndKey() const { return false; }

void PanelController::setSettingsWindow(QWidget* window) { settingsWindow_ = window; }

}  // namespace qvn

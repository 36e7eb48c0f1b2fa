#pragma once
// The search panel over the search model of ModelKit, on the offscreen platform: a panel
// controller that is set up, an edit field as the panel's content standing in for the views,
// and a recorder of the key presses that reach that field.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "platform/Defaults.h"
#include "shell/PanelController.h"
#include "shell/PreviewWindow.h"
#include "shell/SearchPanel.h"
#include "shell/Thumbs.h"
#include "tests/support/DisplayVar.h"
#include "tests/support/ModelKit.h"
#include "tests/support/TreeFixture.h"

namespace qvn::test {

// The one application object of a suite, on the offscreen platform unless the environment
// names another.
inline QApplication& qtApp(const char* name) {
  static QApplication* instance = [name] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static std::string stored = name;
    static char* argv[] = {stored.data(), nullptr};
    return new QApplication(argc, argv);
  }();
  return *instance;
}

// Lets Qt deliver what the window system queued (activation, geometry).
inline void flushQt() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Counts the key presses that reach the object it watches.
class KeyRecorder final : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(event)->key());
    return false;
  }
  std::vector<int> keys;
};

class PanelKit {
 public:
  // Without a display: the panel never follows a real desktop's windows.
  PanelKit(const std::string& docs, const std::string& home) : kit(std::vector<std::string>{docs}, home) {
    kit.start();
    controller = std::make_unique<PanelController>(*kit.actions, nullptr, &thumbs);
    controller->setUp();
    field = new QLineEdit;
    controller->setContent(field);
    field->installEventFilter(&recorder);
  }
  // Waits for the pictures the preview asked for: the thumbnails' workers post their answers to
  // the main loop, which goes with the kit.
  ~PanelKit() {
    settlePreview();
    controller.reset();
  }
  void settlePreview() {
    PreviewWindow* preview = controller ? controller->preview() : nullptr;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (preview && preview->waiting() && std::chrono::steady_clock::now() < deadline) {
      if (kit.loop().runPending() == 0) std::this_thread::yield();
    }
  }

  SearchModel& model() { return *kit.model; }
  SearchPanel& panel() { return *controller->panel(); }
  void show() {
    controller->show();
    flushQt();
    field->setFocus();
  }

  DisplayVar noDisplay{nullptr};
  ModelKit kit;
  Thumbs thumbs{Thumbs::Options{{}, 1, {}, {}}};
  std::unique_ptr<PanelController> controller;
  QLineEdit* field = nullptr;  // owned by the panel
  KeyRecorder recorder;
};

}  // namespace qvn::test

// The quarvelin executable: picks its mode from the arguments and runs it.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ProcessEntry.h"
#include "engine/SelfTest.h"
#include "platform/FrontApp.h"
#include "platform/MainLoop.h"
#include "platform/Paths.h"
#include "platform/Sys.h"
#include "shell/AppDelegate.h"
#include "shell/AppIcon.h"
#include "shell/QtMainLoop.h"
#include "shell/SingleInstance.h"
#include "shell/TerminationSignals.h"
#include "engine/IndexStatus.h"
#include "engine/Lang.h"
#include "history/FolderTracker.h"
#include "shell/PanelController.h"
#include "shell/SearchModel.h"
#include "shell/Signals.h"
#include "views/Appearance.h"
#include "views/PanelContent.h"
#include "views/SettingsContent.h"

namespace {

bool isSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Why the desktop interface cannot start here, or "" when it can.
std::string noDisplay() {
  if (isSet("QT_QPA_PLATFORM") || isSet("WAYLAND_DISPLAY")) return "";
  if (!isSet("DISPLAY")) return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (session && std::string(session) == "wayland") return "";
  if (!qvn::FrontApp::canTell()) return std::string("the display ") + std::getenv("DISPLAY") + " cannot be reached";
  return "";
}

int runApplication(int argc, char** argv, const std::vector<std::string>& args) {
  if (std::string why = noDisplay(); !why.empty()) {
    std::fprintf(stderr,
                 "quarvelin: %s; the desktop interface needs one. Without a display, "
                 "`quarvelin --selftest QUERY FOLDER...` searches from the command line.\n",
                 why.c_str());
    return 2;
  }
  qvn::Sys::keepHeapLean();
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName(QStringLiteral("Quarvelin"));
  QApplication::setDesktopFileName(QString::fromLatin1(qvn::kAppId));
  QApplication::setWindowIcon(qvn::AppIcon::icon());
  qvn::QtMainLoop loop;
  qvn::MainLoop::setMain(&loop);

  // Before anything can see this program running: a signal from then on saves and quits.
  qvn::TerminationSignals termination([](int) { QCoreApplication::quit(); });
  qvn::SingleInstance instance(qvn::SingleInstance::socketPath(), [] { qvn::AppDelegate::shared().reopen(); });
  switch (instance.start()) {
    case qvn::SingleInstance::Outcome::handedOver:
      return 0;
    case qvn::SingleInstance::Outcome::noAnswer:
      return 1;
    case qvn::SingleInstance::Outcome::first:
    case qvn::SingleInstance::Outcome::unchecked:
      break;
  }

  qvn::AppDelegate& delegate = qvn::AppDelegate::shared();
  delegate.connectTermination();
  // Launching has finished once the event loop runs.
  qvn::Appearance::shared().apply();
  qvn::Appearance::shared().followDesktop();
  QTimer::singleShot(0, &delegate, [&delegate, args] {
    delegate.setSettingsContent([] {
      return qvn::SettingsContent::make(qvn::Lang::shared(), qvn::Signals::shared(), qvn::SettingsState::system());
    });
    delegate.didFinishLaunching(args);
    qvn::PanelController::shared().setContent(qvn::PanelContent::make(
        qvn::SearchModel::shared(), qvn::FolderTracker::shared(), qvn::IndexStatus::shared(),
        qvn::Signals::shared(), qvn::Lang::shared(), [&delegate] { delegate.openSettings(); }));
  });
  int status = app.exec();
  // The saves ran on the way out of the loop. The services live for the whole run and their
  // queues may still be walking: end here, without running destructors under them.
  instance.close();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  qvn::ModeChoice choice = qvn::chooseMode(args);
  switch (choice.mode) {
    case qvn::RunMode::selfTest:
      qvn::SelfTest::run(choice.args);
      return 0;
    case qvn::RunMode::snapshot:
      std::fputs("quarvelin: the snapshot mode is not built yet\n", stderr);
      return 2;
    case qvn::RunMode::normal:
      return runApplication(argc, argv, args);
  }
  return 0;
}

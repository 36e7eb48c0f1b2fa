// The quarvelin executable: picks its mode from the arguments and runs it.
#include <QApplication>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "engine/ProcessEntry.h"
#include "engine/SelfTest.h"
#include "platform/FrontApp.h"
#include "platform/MainLoop.h"
#include "platform/Paths.h"
#include "platform/Sys.h"
#include "platform/Trace.h"
#include "shell/AppDelegate.h"
#include "shell/AppIcon.h"
#include "shell/QtMainLoop.h"
#include "shell/SingleInstance.h"
#include "shell/SnapshotDelegate.h"
#include "shell/TerminationSignals.h"
#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "engine/Lang.h"
#include "history/FolderTracker.h"
#include "shell/ItemActions.h"
#include "shell/PanelController.h"
#include "shell/SearchModel.h"
#include "shell/SettingsState.h"
#include "shell/Signals.h"
#include "views/Appearance.h"
#include "views/PanelContent.h"
#include "views/SettingsContent.h"
#include "views/WarmUp.h"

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
  const auto request = qvn::AppDelegate::inBackground(args) ? qvn::SingleInstance::Request::background
                                                             : qvn::SingleInstance::Request::show;
  switch (instance.start(5, request)) {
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
        qvn::ItemActions::shared(), qvn::FolderTracker::shared(), qvn::IndexStatus::shared(),
        qvn::Signals::shared(), qvn::Lang::shared(), [&delegate] { delegate.openSettings(); }));
    qvn::PanelController::shared().onOpenSettings = [&delegate] { delegate.openSettings(); };
    qvn::WarmUp::afterLoading(qvn::IndexStatus::shared(), [](std::size_t count, qvn::WarmUp::Counted done) {
      qvn::IndexStore::shared().commonExtensions(count, std::move(done));
    });
  });
  int status = app.exec();
  // The saves ran on the way out of the loop. The services live for the whole run and their
  // queues may still be walking: end here, without running destructors under them.
  instance.close();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

QtMessageHandler gQtMessages = nullptr;

// The offscreen platform warns about window features it has no use for ("This plugin does not
// support propagateSizeHints()"); nothing of the snapshot depends on them.
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) return;
  if (gQtMessages) gQtMessages(type, context, message);
}

// The snapshot mode (`args` are the arguments after "--snapshot"): it ends the process itself.
int runSnapshot(int argc, char** argv, const std::vector<std::string>& args) {
  const std::string support = qvn::SnapshotDelegate::isolate();
  if (support.empty()) {
    std::fprintf(stderr, "quarvelin: no temporary folder for the snapshot's index and history: %s\n",
                 std::strerror(errno));
    return 1;
  }
  gQtMessages = qInstallMessageHandler(quietOffscreen);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quarvelin"));
  QApplication::setDesktopFileName(QString::fromLatin1(qvn::kAppId));
  qvn::QtMainLoop loop;
  qvn::MainLoop::setMain(&loop);

  auto content = [](bool dark) -> QWidget* {
    qvn::Appearance::shared().force(dark ? qvn::Appearance::Scheme::dark : qvn::Appearance::Scheme::light);
    return qvn::PanelContent::make(qvn::ItemActions::shared(), qvn::FolderTracker::shared(),
                                   qvn::IndexStatus::shared(), qvn::Signals::shared(), qvn::Lang::shared(), nullptr);
  };
  // The services and their queues live on: end here, without running destructors under them.
  auto end = [support](int status) {
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    qvn::SnapshotDelegate::removeIsolation(support);
    std::_Exit(status);
  };
  // Ended from outside: the temporary folder goes too, and the status tells the signal.
  qvn::TerminationSignals termination([&end](int signal) { end(128 + signal); });
  qvn::SnapshotDelegate::Services services{qvn::IndexStore::shared(), qvn::IndexStatus::shared(),
                                           qvn::FolderTracker::shared(), qvn::SearchModel::shared(),
                                           loop, content, end, std::cout};
  qvn::SnapshotDelegate delegate(args, services);
  QTimer::singleShot(0, [&delegate] { delegate.didFinishLaunching(); });
  app.exec();
  end(0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // What the program reads from the environment on other threads is read before any starts.
  qvn::Trace::on();
  std::vector<std::string> args(argv, argv + argc);
  qvn::ModeChoice choice = qvn::chooseMode(args);
  switch (choice.mode) {
    case qvn::RunMode::selfTest:
      qvn::SelfTest::run(choice.args);
      return 0;
    case qvn::RunMode::snapshot:
      return runSnapshot(argc, argv, choice.args);
    case qvn::RunMode::normal:
      return runApplication(argc, argv, args);
    case qvn::RunMode::help:
      std::fputs(qvn::helpText().c_str(), stdout);
      return 0;
    case qvn::RunMode::version:
      std::fputs((qvn::SettingsState::versionLine() + "\n").c_str(), stdout);
      return 0;
    case qvn::RunMode::usageError:
      std::fputs((qvn::usageErrorText(choice.args.front()) + qvn::usageText() +
                  "Try 'quarvelin --help' for more information.\n").c_str(),
                 stderr);
      return 2;
  }
  return 0;
}

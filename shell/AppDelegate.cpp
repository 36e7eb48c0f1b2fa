/*
 * Turns start-up, hot key, menu and shutdown events into calls on the one AppServices object it
 * was given, keeping only a few flags and the settings window itself. didFinishLaunching() hands
 * out callbacks that capture `this`, so the delegate must outlive their use. After
 * connectTermination(), willTerminate() can be reached from a session's commit request, from
 * aboutToQuit and from an exit handler, and more than one of these can happen in a run.
 */
#include "shell/AppDelegate.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <QThread>

#include <algorithm>
#include <cstdlib>

#include "engine/Lang.h"
#include "platform/FrontApp.h"
#include "platform/Notify.h"
#include "shell/AppIcon.h"
#include "shell/AppServices.h"
#include "shell/SystemServices.h"

namespace qvn {

namespace {

// The delegate the exit handler saves through; null until connectTermination(), after that
// delegate is destroyed, and once the handler has used it.
AppDelegate* gEnding = nullptr;

// exit() on the main thread: Qt's X11 platform ends the process so when the X server goes away,
// without leaving the event loop. The saves run then too.
void saveAtExit() {
  QCoreApplication* app = QCoreApplication::instance();
  // If the application object is already gone when the process exits, nothing is saved here.
  if (!gEnding || !app || QThread::currentThread() != app->thread()) return;
  AppDelegate* delegate = gEnding;
  gEnding = nullptr;
  delegate->willTerminate();
}

}  // namespace

AppDelegate& AppDelegate::shared() {
  // Objects held by static pointers get no destructor call at exit, so gEnding still points to a
  // live delegate when the exit handler runs.
  static SystemServices* services = new SystemServices;
  static AppDelegate* delegate = new AppDelegate(*services);
  return *delegate;
}

AppDelegate::AppDelegate(AppServices& services, QObject* parent) : QObject(parent), services_(services) {}

AppDelegate::~AppDelegate() {
  if (gEnding == this) gEnding = nullptr;
  if (langToken_) Notify::remove(*langToken_);
  // The window has no parent that would delete it; if it is already gone, the QPointer gives null
  // and the delete does nothing.
  delete settingsWindow_.data();
}

void AppDelegate::didFinishLaunching(const std::vector<std::string>& args) {
  if (launched_) return;
  launched_ = true;
  services_.startIndex();
  // Set after the call, so an exit from within startIndex() does not save the index.
  indexStarted_ = true;
  services_.startHistory();
  historyStarted_ = true;
  services_.setUpPanel();
  StatusMenu::Actions actions;
  actions.showSearch = [this] { showSearch(); };
  actions.openFolder = [this](const std::string& path) { openFolder(path); };
  actions.rebuildIndex = [this] { rebuildIndex(); };
  actions.openSettings = [this] { openSettings(); };
  actions.quit = [this] { quit(); };
  services_.setUpStatusItem(std::move(actions));
  services_.setHotKeyActions([this] { mainKey(); }, [this] { fileManagerKey(); });
  services_.startHotKeys();
  services_.applyLoginDefault();
  if (!inBackground(args)) services_.post([this] { services_.showPanel(); });
}

bool AppDelegate::inBackground(const std::vector<std::string>& args) {
  // Only an exact match counts: "--background=1" still shows the panel.
  return std::find(args.begin(), args.end(), "--background") != args.end();
}

void AppDelegate::reopen() { services_.showPanel(); }

// May run twice, say on a commit request and then on aboutToQuit; the flags stay set, so both
// calls save.
void AppDelegate::willTerminate() {
  if (indexStarted_) services_.saveIndex();
  if (historyStarted_) services_.saveHistory();
}

void AppDelegate::connectTermination() {
  if (!gEnding) {
    // gEnding can be null again after a delegate was destroyed; the static still registers the
    // handler only once per process.
    static const bool registered = std::atexit(saveAtExit) == 0;
    (void)registered;
  }
  gEnding = this;
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { willTerminate(); },
            Qt::DirectConnection);
  }
  // A direct connection saves before the signal returns; a queued call might not be delivered once
  // the loop has ended.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &AppDelegate::willTerminate, Qt::DirectConnection);
}

void AppDelegate::mainKey() {
  if (services_.panelVisibleAndKey())
    services_.hidePanel();
  else
    services_.showPanel();
}

void AppDelegate::fileManagerKey() { services_.showPanelForFileManager(); }

void AppDelegate::showSearch() { services_.showPanel(); }

void AppDelegate::openFolder(const std::string& path) {
  if (path.empty()) return;
  std::string last = services_.lastOtherApp();
  bool inFront = (!last.empty() && FrontApp::isFileManager(last)) || services_.fileManagerInFront();
  services_.openFolder(path, inFront);
}

void AppDelegate::rebuildIndex() { services_.rebuildIndex(); }

void AppDelegate::openSettings() {
  if (!settingsWindow_) {
    auto* window = new QWidget(nullptr, Qt::Window);
    // Closing only hides the window, so the next call shows the same one with its content.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QString::fromStdString(qvn::tr("Quarvelin Settings")));
    window->setWindowIcon(AppIcon::icon());
    window->resize(kSettingsWidth, kSettingsHeight);
    if (settingsContent_) {
      if (QWidget* content = settingsContent_()) {
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
      }
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect area = screen->availableGeometry();
      // For an area of 1920 × 1080 at the origin, the centre is (959, 539) and the window goes to
      // (649, 219).
      window->move(area.center() - QPoint(kSettingsWidth / 2, kSettingsHeight / 2));
    }
    settingsWindow_ = window;
    langToken_ = Notify::observe(kLanguageChangedNotification, [this] {
      if (settingsWindow_) settingsWindow_->setWindowTitle(QString::fromStdString(qvn::tr("Quarvelin Settings")));
    });
    services_.setSettingsWindow(window);
  }
  services_.hidePanel();
  settingsWindow_->show();
  settingsWindow_->raise();
  settingsWindow_->activateWindow();
}

void AppDelegate::quit() { services_.quit(); }

}  // namespace qvn

#pragma once
// The ordinary run of the program: starts the services in a fixed order once the application
// is up, answers a second start by showing the panel, owns the status item's actions, builds
// the settings window once on first demand, and saves the index and the folder history when
// the program ends (Quit, SIGTERM or SIGINT, the end of the desktop session). Main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvn {

class AppServices;

class AppDelegate final : public QObject {
  Q_OBJECT

 public:
  // The program's delegate on SystemServices; created on first use, never destroyed.
  static AppDelegate& shared();

  explicit AppDelegate(AppServices& services, QObject* parent = nullptr);
  ~AppDelegate() override;

  // The start-up, in this order: the index store, the folder history, the panel, the status
  // item, the hot keys' two actions and their start, the login item's default; then, unless
  // "--background" is one of `args` (the program path first), the panel shows on the next turn
  // of the main loop.
  void didFinishLaunching(const std::vector<std::string>& args);
  // Whether `args` (the program path first) ask for a start without showing anything:
  // "--background" is one of them.
  static bool inBackground(const std::vector<std::string>& args);
  // A second start of the program: shows the panel.
  void reopen();
  // Saves the changed indexes, then the folder history; each only once its service started,
  // so an early end never writes an empty history over the user's.
  void willTerminate();
  // Saves on the way out of the event loop, when the desktop session ends, and when the process
  // is ended by exit() on the main thread (as on the loss of the X server's connection); the
  // application must exist.
  void connectTermination();

  // The hot keys' actions.
  void mainKey();
  void fileManagerKey();

  // The status menu's actions.
  void showSearch();
  // Records the visit and shows the folder in the file manager: in its front window when the
  // file manager was the last other application or is frontmost now.
  void openFolder(const std::string& path);
  void rebuildIndex();
  // Builds the settings window the first time (620 × 640, centred once, holding what the
  // content factory makes); every call hides the panel and brings the window forward.
  void openSettings();
  // What the settings window shows; made once, when the window is built. Without one the
  // window is empty.
  using ContentFactory = std::function<QWidget*()>;
  void setSettingsContent(ContentFactory factory) { settingsContent_ = std::move(factory); }
  void quit();

  // The settings window; null until the first openSettings().
  QWidget* settingsWindow() const { return settingsWindow_; }
  bool launched() const { return launched_; }

  // Window size of the settings window.
  static constexpr int kSettingsWidth = 620;
  static constexpr int kSettingsHeight = 640;

 private:
  AppServices& services_;
  QPointer<QWidget> settingsWindow_;
  ContentFactory settingsContent_;
  std::optional<std::uint64_t> langToken_;
  bool launched_ = false;
  bool indexStarted_ = false;
  bool historyStarted_ = false;
};

}  // namespace qvn

#pragma once
// Driving the file manager through AppleScript run by the system's osascript tool:
// showing a folder in its front window, revealing an item, reading which folder the front
// window shows, and opening the automation privacy settings. When a script fails, times out
// or cannot start, showing and revealing fall back to the desktop's plain operations
// (platform/Workspace), so opening a folder always works.
//
// Paths reach a script as arguments of its run handler, never inside the script text.
//
// Where the script tool does not exist (every Linux desktop) the file manager is asked over the
// session bus instead (org.freedesktop.FileManager1): ShowFolders shows a folder, ShowItems
// reveals an item, and its OpenWindowsWithLocations property tells the folders its windows
// show; no automation refusal happens and there are no automation settings to open.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvn {

class DBusValue;

struct FileManagerBridge {
  FileManagerBridge() = delete;

  using Completion = std::function<void(std::optional<std::string>)>;
  // Called on the main loop once an operation, its fallback included, has finished: with
  // whether the item was shown or opened (false: the opener could not start or reported a
  // failure, such as no permission or no application for the item).
  using Done = std::function<void(bool ok)>;

  // True after a script the system refused to run (error -1743); false at launch and again
  // after any script that succeeds. Written only on the main loop.
  static inline bool automationDenied = false;

  static const std::string& showFolderScript();
  static const std::string& revealScript();
  static const std::string& frontFolderScript();

  static constexpr double kShowTimeout = 4.0;
  static constexpr double kFrontFolderTimeout = 2.0;
  static constexpr const char* kDefaultTool = "/usr/bin/osascript";
  static constexpr const char* kAutomationSettingsUrl =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";

  // Shows the folder: in the front file-manager window through the show-folder script when
  // `inFront`, falling back to opening it with the workspace; else with the workspace only.
  // Called on the main thread; returns at once.
  static void go(const std::string& path, bool inFront, Done done = {});
  // Reveals and selects the item: through the reveal script when `inFront`, falling back to the
  // workspace's file viewer; else with the file viewer only.
  static void reveal(const std::string& path, bool inFront, Done done = {});
  // The folder of the front window, without its final "/" (the root stays "/"), or nil when
  // there is none or the script fails. Without the tool: the file manager's published windows
  // (see frontWindowFolder), read without starting a file manager that is not running.
  static void frontFolder(Completion completion);
  // Opens the automation pane of the privacy settings with the workspace; nothing but `done`
  // (with false) without the tool.
  static void openAutomationSettings(Done done = {});

  // The folder shown by the file manager's front window, from the value of its
  // OpenWindowsWithLocations property (a{sas}: a window's key and the locations it shows, its
  // own first): the window whose folder's name (displayName or last component) is
  // `activeTitle`, when exactly one folder matches; else the location of the only window. Only
  // "file://" URIs on this machine count (percent-decoded, absolute, final "/" dropped). Nil
  // for a value of another type.
  static std::optional<std::string> frontWindowFolder(const DBusValue& windows,
                                                      const std::optional<std::string>& activeTitle);
  // The local absolute path of a "file://" URI, or nil.
  static std::optional<std::string> pathOfLocation(const std::string& uri);
  // Whether the script tool exists (an executable file at toolPath()).
  static bool toolAvailable();

  // Runs one script with `args` and waits for it (call it on a worker, never on the main
  // thread); the tool is ended after `timeout` seconds. The completion, if any, gets the
  // trimmed output on success and nil otherwise, on the main loop.
  static void run(const std::string& script, const std::vector<std::string>& args, double timeout,
                  Completion completion);

  // The tool that runs scripts; replaceable for tests.
  static void setToolPath(std::string path);
  static std::string toolPath();

  // The property of the file manager's windows, and the time its reading may take.
  static constexpr const char* kOpenWindowsProperty = "OpenWindowsWithLocations";
  static void setBusTimeout(double seconds);
  static double busTimeout();
  // Where the title of the active window comes from (default FrontApp::frontmostTitle, none
  // where the frontmost application cannot be known);
  // replaceable for tests. Called on a worker.
  using TitleSource = std::function<std::optional<std::string>()>;
  static void setTitleSource(TitleSource source);
};

}  // namespace qvn

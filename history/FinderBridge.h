#pragma once
// Driving the file manager ("Finder") through AppleScript run by the system's osascript tool:
// showing a folder in its front window, revealing an item, reading which folder the front
// window shows, and opening the automation privacy settings. When a script fails, times out
// or cannot start, showing and revealing fall back to the desktop's plain operations
// (platform/Workspace), so opening a folder always works.
//
// Paths reach a script as arguments of its run handler, never inside the script text.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvn {

struct FinderBridge {
  FinderBridge() = delete;

  using Completion = std::function<void(std::optional<std::string>)>;
  // Called on the main loop once an operation, its fallback included, has finished.
  using Done = std::function<void()>;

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
  // there is none or the script fails.
  static void frontFolder(Completion completion);
  // Opens the automation pane of the privacy settings with the workspace.
  static void openAutomationSettings(Done done = {});

  // Runs one script with `args` and waits for it (call it on a worker, never on the main
  // thread); the tool is ended after `timeout` seconds. The completion, if any, gets the
  // trimmed output on success and nil otherwise, on the main loop.
  static void run(const std::string& script, const std::vector<std::string>& args, double timeout,
                  Completion completion);

  // The tool that runs scripts; replaceable for tests.
  static void setToolPath(std::string path);
  static std::string toolPath();
};

}  // namespace qvn

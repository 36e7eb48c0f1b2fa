#pragma once
// The desktop's own operations on files: opening a file, folder or URL with its default
// handler (xdg-open), and showing items selected in the file manager
// (org.freedesktop.FileManager1 over the session bus through DBusClient, falling back to
// opening the containing folder). Every tool is started with an argument vector, never through a
// shell. All operations return at once; their optional completion runs on the main loop.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qvn {

struct Workspace {
  // Called on the main loop with whether the item was shown or opened: false when the tool
  // could not start or ended with a failure (no such item, no permission, no handler); an
  // opener still running at its time-out has started a handler and counts as done.
  using Done = std::function<void(bool ok)>;

  // Opens the file or folder at `path` (its file URL) with xdg-open. A desktop entry (a name
  // ending in ".desktop") is an application: it is launched (`gio launch PATH`), and opened
  // with xdg-open only when that fails (no gio, or one too old to launch).
  static void openPath(const std::string& path, Done done = {});
  // Opens `url` with xdg-open; a text that is no URL opens nothing (done gets false).
  static void openUrl(const std::string& url, Done done = {});
  // The file manager shows the items selected in their folders (ShowItems); when that fails,
  // the folder holding the first item is opened with xdg-open.
  static void selectItems(const std::vector<std::string>& paths, Done done = {});
  // The file manager shows the folders (ShowFolders); when that fails, the first is opened
  // with xdg-open.
  static void showFolders(const std::vector<std::string>& paths, Done done = {});

  // "file://" and the absolute form of `path` (a relative path is taken from the current
  // folder), every byte but unreserved characters and '/' percent-escaped.
  static std::string fileUrl(const std::string& path);
  // The absolute form of `path`: a relative path joined to the current folder.
  static std::string absolutePath(const std::string& path);
  // The folder holding `path` ("/" for an item at the root).
  static std::string containingFolder(const std::string& path);
  // A scheme ("x-y.z+w:") followed by text without white space or control characters.
  static bool isUrl(std::string_view text);

  // The opener, replaceable for tests. Default: "xdg-open", looked up in PATH.
  static void setXdgOpenPath(std::string path);
  static std::string xdgOpenPath();
  // The launcher of desktop entries, replaceable for tests. Default: "gio", looked up in PATH.
  static void setLauncherPath(std::string path);
  static std::string launcherPath();
  // Whether `path` names a desktop entry: its name ends in ".desktop" (any letter case).
  static bool isDesktopEntry(std::string_view path);

  // The file manager's bus name, object path and interface.
  static constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
  static constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
  static constexpr const char* kFileManagerInterface = "org.freedesktop.FileManager1";

  // Seconds a file manager call over the bus may take before the fallback runs (it may have to
  // start the file manager first); replaceable for tests.
  static constexpr double kBusTimeout = 10.0;
  static void setBusTimeout(double seconds);
  static double busTimeout();
  // Seconds xdg-open may run before it is ended (alone, never what it started); replaceable
  // for tests.
  static constexpr double kOpenTimeout = 20.0;
  static void setOpenTimeout(double seconds);
  static double openTimeout();
};

}  // namespace qvn

#pragma once
// The frontmost application: the X11 window manager's active window (the root window's
// _NET_ACTIVE_WINDOW) and its WM_CLASS, which names the program that owns it. A watcher keeps
// it current and posts kAppActivatedNotification on the main loop whenever another program
// becomes the frontmost one. Without an X display no application is frontmost and nothing is
// posted.

#include <optional>
#include <string>
#include <string_view>

namespace qvn {

// Posted (platform/Notify) on the main loop when another application becomes the frontmost
// one, also when the last one goes and none takes its place.
inline constexpr const char* kAppActivatedNotification = "QuarvelinWorkspaceDidActivateApplication";

struct FrontApp {
  // A window's WM_CLASS: the instance name and the class name of the program that owns it,
  // e.g. {"org.gnome.Nautilus", "Org.gnome.Nautilus"} or {"dolphin", "dolphin"}.
  struct WmClass {
    std::string instance;
    std::string className;
    bool operator==(const WmClass&) const = default;
  };

  // Starts the watcher on the display named by DISPLAY: it listens for changes of the active
  // window and of its WM_CLASS on a thread of its own and posts the notification on the main
  // loop (which must be set). The first reading is made before this returns. Returns whether
  // the watcher runs; false without a display. Once running, further calls return true at once;
  // after the display went away a call starts it again.
  static bool start();
  // Stops the watcher and waits for its thread. Nothing when it is not running.
  static void stop();
  static bool watching();

  // The WM_CLASS of the active window: the watcher's latest reading while it runs, else read
  // from the display now. Nothing without a display, without an active window, or when the
  // window has no WM_CLASS.
  static std::optional<WmClass> frontmostClass();
  // Whether the frontmost application is the desktop's file manager.
  static bool fileManagerInFront();
  // The title of the active window: its _NET_WM_NAME (UTF-8), else its WM_NAME (Latin-1,
  // given as UTF-8), read from the display now. Nothing without a display, an active window or
  // a title.
  static std::optional<std::string> frontmostTitle();
  // Whether the frontmost application can be known at all: an X display is reachable and the
  // session is not a Wayland one (WAYLAND_DISPLAY set or XDG_SESSION_TYPE "wayland"), where
  // XWayland sees only its own windows and never the active one.
  static bool canTell();

  // Whether one name of a WM_CLASS (instance or class, any case) is a file manager's:
  // nautilus, org.gnome.Nautilus, dolphin, nemo, thunar, caja, pcmanfm, pcmanfm-qt.
  static bool isFileManager(std::string_view name);
  // Whether either name of the WM_CLASS is a file manager's.
  static bool isFileManager(const WmClass& wmClass);

  // The WM_CLASS property value ("instance\0class\0"); a value without a NUL is an instance
  // name alone. Nothing for an empty value.
  static std::optional<WmClass> parseWmClass(std::string_view value);
};

}  // namespace qvn

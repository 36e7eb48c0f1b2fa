#pragma once
// Whether the desktop's file manager has windows open, as it publishes them on the session bus
// (the OpenWindowsWithLocations property of org.freedesktop.FileManager1). Where the frontmost
// application cannot be known (a Wayland session), this is what tells that following the file
// manager's folders is worth a question. A watcher on the main loop follows the property's
// changes and the file manager coming and going, and posts
// kFileManagerWindowsNotification (platform/Notify) whenever the answer changes.

namespace qvn {

inline constexpr const char* kFileManagerWindowsNotification = "QuarvelinFileManagerWindowsChanged";

struct FileManagerWindows {
  // Starts watching the session bus (the main loop must be set); the first reading follows
  // shortly, on the main loop. Returns whether the watcher runs: false without a session bus.
  // Further calls return true at once while the connection lasts; after it was lost a call
  // starts again.
  static bool start();
  // Stops watching; published() is false again.
  static void stop();
  // Whether a file manager publishes at least one open window (main loop only).
  static bool published();
  // Seconds a reading of the property may take; replaceable for tests.
  static void setTimeout(double seconds);
};

}  // namespace qvn

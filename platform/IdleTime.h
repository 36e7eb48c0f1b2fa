#pragma once
// How long the user has left the keyboard and the mouse alone: the X display's screen-saver
// extension (its time since the last user input). Without an X display, or on a display
// without the extension, the answer is 0: the user counts as active.

namespace qvn {

struct IdleTime {
  // Seconds since the last keyboard or mouse input on the display named by DISPLAY, or 0 when
  // it cannot be told. Callable from any thread; one connection is kept and reopened when the
  // display goes away or DISPLAY names another one.
  static double seconds();
};

}  // namespace qvn

#pragma once
// Whether the program runs in a Wayland session: WAYLAND_DISPLAY is set or XDG_SESSION_TYPE is
// "wayland". There the program talks X11 to XWayland, which sees only its own windows: it never
// learns the active window and its key grabs only work while one of its windows has the focus.

namespace qvn {

bool waylandSession();

}  // namespace qvn

/*
 * Reads the environment on each call; an empty WAYLAND_DISPLAY counts as unset and leaves
 * XDG_SESSION_TYPE to decide.
 */
#include "platform/WaylandSession.h"

#include <cstdlib>
#include <string_view>

namespace qvn {

bool waylandSession() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return true;
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return session && std::string_view(session) == "wayland";
}

}  // namespace qvn

#include "platform/IdleTime.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace qvn {
namespace {

struct Connection {
  std::mutex mutex;
  xcb_connection_t* conn = nullptr;
  std::string display;  // the DISPLAY it was opened for
  xcb_window_t root = XCB_NONE;
  bool hasExtension = false;

  void close() {
    if (conn) xcb_disconnect(conn);
    conn = nullptr;
    root = XCB_NONE;
    hasExtension = false;
  }

  // Opens the display named `name`; false (and no connection) when it cannot be reached.
  bool open(const std::string& name) {
    close();
    display = name;
    int screenNumber = 0;
    conn = xcb_connect(name.c_str(), &screenNumber);
    if (!conn) return false;
    if (xcb_connection_has_error(conn)) {
      close();
      return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
      close();
      return false;
    }
    root = it.data->root;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_screensaver_id);
    hasExtension = ext && ext->present;
    return true;
  }
};

// Never destroyed: callers on other threads may ask until the very end.
Connection& connection() {
  static Connection* c = new Connection;
  return *c;
}

}  // namespace

double IdleTime::seconds() {
  const char* name = std::getenv("DISPLAY");
  Connection& c = connection();
  std::lock_guard lock(c.mutex);
  if (!name || !*name) {
    c.close();
    return 0;
  }
  if (!c.conn || xcb_connection_has_error(c.conn) || c.display != name) {
    if (!c.open(name)) return 0;
  }
  if (!c.hasExtension) return 0;
  xcb_screensaver_query_info_reply_t* info =
      xcb_screensaver_query_info_reply(c.conn, xcb_screensaver_query_info(c.conn, c.root), nullptr);
  if (!info) {
    // A connection that broke is reopened at the next call.
    return 0;
  }
  double secs = info->ms_since_user_input / 1000.0;
  std::free(info);
  return secs;
}

}  // namespace qvn

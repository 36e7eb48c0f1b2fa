#include "platform/FrontApp.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/MainLoop.h"
#include "platform/Notify.h"
#include "platform/Sys.h"
#include "platform/WaylandSession.h"

namespace qvn {
namespace {

// File managers as their windows name themselves in WM_CLASS, compared without case.
constexpr std::string_view kFileManagers[] = {"nautilus", "org.gnome.nautilus", "dolphin", "nemo",
                                              "thunar",   "caja",               "pcmanfm", "pcmanfm-qt"};
// Longest WM_CLASS read, in 32-bit units (1 KiB): real values are a few dozen bytes.
constexpr std::uint32_t kMaxClassLongs = 256;
// Longest window title read, in 32-bit units (16 KiB).
constexpr std::uint32_t kMaxTitleLongs = 4096;

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct ConnectionDeleter {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// One connection to the display with what the readings need.
struct Display {
  Connection conn;
  xcb_window_t root = XCB_NONE;
  xcb_atom_t activeAtom = XCB_NONE;

  // The display named by DISPLAY; nothing when it is unset or cannot be reached.
  static std::optional<Display> open() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return std::nullopt;
    int screenNumber = 0;
    Connection conn(xcb_connect(name, &screenNumber));
    if (!conn || xcb_connection_has_error(conn.get())) return std::nullopt;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn.get()));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return std::nullopt;
    Display d;
    d.root = it.data->root;
    constexpr std::string_view kActive = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        conn.get(), xcb_intern_atom(conn.get(), 0, kActive.size(), kActive.data()), nullptr);
    if (!atom) return std::nullopt;
    d.activeAtom = atom->atom;
    std::free(atom);
    d.conn = std::move(conn);
    return d;
  }

  // The active window, or XCB_NONE when the window manager names none.
  xcb_window_t activeWindow() const {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        conn.get(), xcb_get_property(conn.get(), 0, root, activeAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (!r) return XCB_NONE;
    xcb_window_t w = XCB_NONE;
    if (r->type == XCB_ATOM_WINDOW && r->format == 32 && xcb_get_property_value_length(r) >= 4)
      std::memcpy(&w, xcb_get_property_value(r), 4);
    std::free(r);
    return w;
  }

  std::optional<FrontApp::WmClass> wmClass(xcb_window_t window) const {
    if (window == XCB_NONE) return std::nullopt;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        conn.get(),
        xcb_get_property(conn.get(), 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kMaxClassLongs),
        nullptr);
    if (!r) return std::nullopt;  // the window is gone
    std::optional<FrontApp::WmClass> out;
    int length = xcb_get_property_value_length(r);
    if (r->type == XCB_ATOM_STRING && r->format == 8 && length > 0)
      out = FrontApp::parseWmClass(
          std::string_view(static_cast<const char*>(xcb_get_property_value(r)), static_cast<std::size_t>(length)));
    std::free(r);
    return out;
  }

  // The window's title: _NET_WM_NAME, else WM_NAME.
  std::optional<std::string> title(xcb_window_t window) const {
    if (window == XCB_NONE) return std::nullopt;
    xcb_atom_t netName = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING");
    if (netName != XCB_NONE && utf8 != XCB_NONE) {
      if (std::optional<std::string> t = textProperty(window, netName, utf8); t && !t->empty()) return t;
    }
    std::optional<std::string> latin1 = textProperty(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    if (!latin1 || latin1->empty()) return std::nullopt;
    std::string out;
    for (unsigned char c : *latin1) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return out;
  }

  xcb_atom_t atom(std::string_view name) const {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        conn.get(), xcb_intern_atom(conn.get(), 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    if (!r) return XCB_NONE;
    xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  }

  // An 8-bit property of type `type`, as stored.
  std::optional<std::string> textProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        conn.get(), xcb_get_property(conn.get(), 0, window, property, type, 0, kMaxTitleLongs), nullptr);
    if (!r) return std::nullopt;
    std::optional<std::string> out;
    int length = xcb_get_property_value_length(r);
    if (r->type == type && r->format == 8 && length >= 0)
      out = std::string(static_cast<const char*>(xcb_get_property_value(r)), static_cast<std::size_t>(length));
    std::free(r);
    return out;
  }

  // Asks for property changes of `window` (or for none with mask 0); a window that is gone
  // answers with an error, which is dropped.
  void listen(xcb_window_t window, std::uint32_t mask) const {
    if (window == XCB_NONE) return;
    xcb_void_cookie_t c = xcb_change_window_attributes_checked(conn.get(), window, XCB_CW_EVENT_MASK, &mask);
    if (xcb_generic_error_t* e = xcb_request_check(conn.get(), c)) std::free(e);
  }
};

// The watcher's state; never destroyed, so its thread may outlive every other static.
struct Watcher {
  std::mutex mutex;
  bool running = false;
  std::optional<FrontApp::WmClass> current;
  std::thread thread;
  UniqueFd wake;
};

Watcher& watcher() {
  static Watcher* w = new Watcher;
  return *w;
}

// The thread: waits for property changes on the root window (a new active window) and on the
// active window (a late WM_CLASS), and posts the notification when the frontmost program's
// class changes. Ends on the wake signal or when the display goes away.
void watch(Display display, xcb_window_t active, int wakeFd, MainLoop* loop) {
  Watcher& w = watcher();
  auto update = [&] {
    xcb_window_t now = display.activeWindow();
    if (now != active) {
      if (active != display.root) display.listen(active, 0);
      if (now != display.root) display.listen(now, XCB_EVENT_MASK_PROPERTY_CHANGE);
      active = now;
    }
    std::optional<FrontApp::WmClass> cls = display.wmClass(active);
    bool changed = false;
    {
      std::lock_guard lock(w.mutex);
      changed = cls != w.current;
      w.current = std::move(cls);
    }
    if (changed) loop->post([] { Notify::post(kAppActivatedNotification); });
  };

  pollfd fds[2] = {{xcb_get_file_descriptor(display.conn.get()), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    bool dirty = false;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(display.conn.get())) {
      if ((ev->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
        auto* pn = reinterpret_cast<xcb_property_notify_event_t*>(ev);
        if ((pn->window == display.root && pn->atom == display.activeAtom) ||
            (pn->window == active && pn->atom == XCB_ATOM_WM_CLASS))
          dirty = true;
      }
      std::free(ev);
    }
    if (xcb_connection_has_error(display.conn.get())) break;
    if (dirty) {
      // The replies may have queued more events: look at those before waiting again.
      update();
      continue;
    }
    if (Sys::poll(fds, 2, -1) < 0) break;
    if (fds[1].revents & POLLIN) return;  // stop() holds the state and joins
  }
  // The display went away: nothing is frontmost any more.
  bool had = false;
  {
    std::lock_guard lock(w.mutex);
    had = w.current.has_value();
    w.current.reset();
    w.running = false;
  }
  if (had) loop->post([] { Notify::post(kAppActivatedNotification); });
}

}  // namespace

std::optional<FrontApp::WmClass> FrontApp::parseWmClass(std::string_view value) {
  std::size_t nul = value.find('\0');
  WmClass out;
  out.instance = std::string(value.substr(0, nul));
  if (nul != std::string_view::npos) {
    std::string_view rest = value.substr(nul + 1);
    out.className = std::string(rest.substr(0, rest.find('\0')));
  }
  if (out.instance.empty() && out.className.empty()) return std::nullopt;
  return out;
}

bool FrontApp::isFileManager(std::string_view name) {
  for (std::string_view fm : kFileManagers)
    if (equalNoCase(name, fm)) return true;
  return false;
}

bool FrontApp::isFileManager(const WmClass& wmClass) {
  return isFileManager(wmClass.instance) || isFileManager(wmClass.className);
}

bool FrontApp::start() {
  Watcher& w = watcher();
  std::lock_guard lock(w.mutex);
  if (w.running) return true;
  // A thread that ended because its display went away is joined before a new one starts.
  if (w.thread.joinable()) w.thread.join();
  if (!MainLoop::hasMain()) return false;
  std::optional<Display> display = Display::open();
  if (!display) return false;
  UniqueFd wake = Sys::wakeFd();
  if (!wake) return false;

  display->listen(display->root, XCB_EVENT_MASK_PROPERTY_CHANGE);
  xcb_window_t active = display->activeWindow();
  if (active != display->root) display->listen(active, XCB_EVENT_MASK_PROPERTY_CHANGE);
  w.current = display->wmClass(active);
  w.wake = std::move(wake);
  w.running = true;
  w.thread = std::thread(watch, std::move(*display), active, w.wake.get(), &MainLoop::main());
  return true;
}

void FrontApp::stop() {
  Watcher& w = watcher();
  std::thread thread;
  {
    std::lock_guard lock(w.mutex);
    if (!w.thread.joinable()) return;
    if (w.wake) Sys::signalWake(w.wake.get());
    thread = std::move(w.thread);
  }
  thread.join();
  std::lock_guard lock(w.mutex);
  w.running = false;
  w.current.reset();
  w.wake.reset();
}

bool FrontApp::watching() {
  Watcher& w = watcher();
  std::lock_guard lock(w.mutex);
  return w.running;
}

std::optional<FrontApp::WmClass> FrontApp::frontmostClass() {
  {
    Watcher& w = watcher();
    std::lock_guard lock(w.mutex);
    if (w.running) return w.current;
  }
  std::optional<Display> display = Display::open();
  if (!display) return std::nullopt;
  return display->wmClass(display->activeWindow());
}

std::optional<std::string> FrontApp::frontmostTitle() {
  std::optional<Display> display = Display::open();
  if (!display) return std::nullopt;
  return display->title(display->activeWindow());
}

bool FrontApp::canTell() {
  if (waylandSession()) return false;
  if (watching()) return true;
  return Display::open().has_value();
}

bool FrontApp::fileManagerInFront() {
  std::optional<WmClass> cls = frontmostClass();
  return cls && isFileManager(*cls);
}

}  // namespace qvn

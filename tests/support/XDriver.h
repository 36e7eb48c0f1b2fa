#pragma once
// A test's own client of an X server: it types and clicks through the XTest extension as a user
// would, and reads what is on screen as the server knows it: the windows with their class,
// title, map state and geometry, the active window and the keyboard focus, and the pixels of a
// part of the screen. Needs libxcb-xtest.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qvn::test {

class XDriver {
 public:
  // Keysyms of the keys the tests press.
  enum Key : xcb_keysym_t {
    kReturn = 0xff0d,
    kEscape = 0xff1b,
    kBackSpace = 0xff08,
    kUp = 0xff52,
    kDown = 0xff54,
    kSpace = 0x20,
    kControl = 0xffe3,
    kShift = 0xffe1,
  };
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
  };
  struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row after row
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  };

  explicit XDriver(const std::string& display) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(conn_)) return;
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    root_ = screen->root;
    screenWidth_ = screen->width_in_pixels;
    screenHeight_ = screen->height_in_pixels;
    minKeycode_ = setup->min_keycode;
    maxKeycode_ = setup->max_keycode;
    auto* ext = xcb_get_extension_data(conn_, &xcb_test_id);
    xtest_ = ext && ext->present;
  }
  ~XDriver() { xcb_disconnect(conn_); }
  XDriver(const XDriver&) = delete;
  XDriver& operator=(const XDriver&) = delete;

  bool ok() const { return !xcb_connection_has_error(conn_) && xtest_; }
  // For requests of extensions this class does not speak.
  xcb_connection_t* connection() const { return conn_; }
  xcb_window_t root() const { return root_; }
  int screenWidth() const { return screenWidth_; }
  int screenHeight() const { return screenHeight_; }

  // Waits until the server has handled every request sent so far.
  void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  // ---- Input ----
  // Presses `key` with `mods` held, and lets everything go again.
  void key(xcb_keysym_t key, const std::vector<xcb_keysym_t>& mods = {}) {
    for (xcb_keysym_t m : mods) fake(XCB_KEY_PRESS, keycode(m));
    fake(XCB_KEY_PRESS, keycode(key));
    fake(XCB_KEY_RELEASE, keycode(key));
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) fake(XCB_KEY_RELEASE, keycode(*it));
    sync();
  }
  // Types lower-case letters, digits and the punctuation of the unshifted keys.
  void type(const std::string& text) {
    for (char c : text) key(static_cast<xcb_keysym_t>(static_cast<unsigned char>(c)));
  }
  // Whether the keyboard has a key for `key`.
  bool hasKey(xcb_keysym_t key) { return keycode(key) != 0; }
  void click(int x, int y) {
    xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);
    sync();
  }

  // ---- Windows ----
  // Maps a plain window of another program (WM_CLASS `wmClass`) of the given size; the window
  // manager places it. Lives until the driver ends.
  xcb_window_t createWindow(const std::string& wmClass, int width, int height) {
    xcb_window_t w = xcb_generate_id(conn_);
    std::uint32_t values[] = {0xffffff};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL, values);
    std::string cls = wmClass + '\0' + wmClass + '\0';
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(cls.size()), cls.data());
    xcb_map_window(conn_, w);
    sync();
    return w;
  }
  // Asks (the window manager) to move a window.
  void move(xcb_window_t w, int x, int y) {
    std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    xcb_configure_window(conn_, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    sync();
  }
  void destroyWindow(xcb_window_t w) {
    xcb_destroy_window(conn_, w);
    sync();
  }
  // Every window below the root, depth first.
  std::vector<xcb_window_t> windows() {
    std::vector<xcb_window_t> out, todo{root_};
    while (!todo.empty()) {
      xcb_window_t w = todo.back();
      todo.pop_back();
      auto* r = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, w), nullptr);
      if (!r) continue;
      xcb_window_t* kids = xcb_query_tree_children(r);
      for (int i = 0; i < xcb_query_tree_children_length(r); ++i) {
        out.push_back(kids[i]);
        todo.push_back(kids[i]);
      }
      std::free(r);
    }
    return out;
  }
  // The class name of WM_CLASS ("" when not set).
  std::string className(xcb_window_t w) {
    std::string v = property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    std::size_t nul = v.find('\0');
    if (nul == std::string::npos) return "";
    std::string rest = v.substr(nul + 1);
    return rest.substr(0, rest.find('\0'));
  }
  // _NET_WM_NAME, else WM_NAME.
  std::string title(xcb_window_t w) {
    std::string t = property(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
    return t.empty() ? property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY) : t;
  }
  bool viewable(xcb_window_t w) {
    auto* r = xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr);
    bool out = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return out;
  }
  // The window's area in root coordinates (empty when it is gone).
  Rect geometry(xcb_window_t w) {
    Rect out;
    auto* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr);
    if (!g) return out;
    auto* t = xcb_translate_coordinates_reply(conn_, xcb_translate_coordinates(conn_, w, root_, 0, 0), nullptr);
    if (t) {
      out = {t->dst_x, t->dst_y, g->width, g->height};
      std::free(t);
    }
    std::free(g);
    return out;
  }
  // The viewable windows of class `className` larger than `minSide` on both sides.
  std::vector<xcb_window_t> viewableOf(const std::string& wmClass, int minSide = 50) {
    std::vector<xcb_window_t> out;
    for (xcb_window_t w : windows()) {
      if (className(w) != wmClass || !viewable(w)) continue;
      Rect r = geometry(w);
      if (r.width > minSide && r.height > minSide) out.push_back(w);
    }
    return out;
  }
  xcb_window_t focus() {
    auto* r = xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr);
    xcb_window_t w = r ? r->focus : XCB_NONE;
    std::free(r);
    return w;
  }
  // _NET_ACTIVE_WINDOW of the root, as the window manager sets it.
  xcb_window_t activeWindow() { return windowProperty(root_, "_NET_ACTIVE_WINDOW"); }
  // Whether an EWMH window manager runs (_NET_SUPPORTING_WM_CHECK names a live window).
  bool windowManagerRunning() {
    xcb_window_t check = windowProperty(root_, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_NONE) return false;
    auto* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, check), nullptr);
    bool out = g != nullptr;
    std::free(g);
    return out;
  }

  // ---- Pixels ----
  // The pixels of `r` (clipped to the screen) as the screen shows them.
  Image grab(Rect r) {
    Image out;
    int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    int x1 = std::min(screenWidth_, r.x + r.width), y1 = std::min(screenHeight_, r.y + r.height);
    if (x1 <= x0 || y1 <= y0) return out;
    auto* img = xcb_get_image_reply(
        conn_,
        xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x0),
                      static_cast<std::int16_t>(y0), static_cast<std::uint16_t>(x1 - x0),
                      static_cast<std::uint16_t>(y1 - y0), ~0u),
        nullptr);
    if (!img) return out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    const std::uint8_t* data = xcb_get_image_data(img);
    int length = xcb_get_image_data_length(img);
    // Depth 24 at 32 bits a pixel, little endian: blue, green, red, unused.
    if (length >= out.width * out.height * 4) {
      out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
      for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        const std::uint8_t* p = data + i * 4;
        out.pixels[i] = (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
      }
    } else {
      out = Image{};
    }
    std::free(img);
    return out;
  }

  // ---- Properties and keys ----
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (!r) return XCB_NONE;
    xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  }
  std::string property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    auto* r = xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, prop, type, 0, 4096), nullptr);
    if (!r) return "";
    std::string out(static_cast<const char*>(xcb_get_property_value(r)),
                    static_cast<std::size_t>(xcb_get_property_value_length(r)));
    std::free(r);
    return out;
  }
  xcb_window_t windowProperty(xcb_window_t w, const char* name) {
    std::string v = property(w, atom(name), XCB_ATOM_WINDOW);
    if (v.size() < 4) return XCB_NONE;
    xcb_window_t out;
    std::memcpy(&out, v.data(), sizeof out);
    return out;
  }
  xcb_keycode_t keycode(xcb_keysym_t sym) {
    if (keymap_.empty()) {
      int count = maxKeycode_ - minKeycode_ + 1;
      auto* r = xcb_get_keyboard_mapping_reply(
          conn_, xcb_get_keyboard_mapping(conn_, minKeycode_, static_cast<std::uint8_t>(count)), nullptr);
      if (!r) return 0;
      perCode_ = r->keysyms_per_keycode;
      xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
      keymap_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r));
      std::free(r);
    }
    // The first keycode whose unshifted keysym is `sym`.
    for (std::size_t i = 0; perCode_ && i < keymap_.size(); i += perCode_)
      if (keymap_[i] == sym) return static_cast<xcb_keycode_t>(minKeycode_ + i / perCode_);
    return 0;
  }
  // The 32-bit values of the window property `name`.
  std::vector<std::uint32_t> cardinals(xcb_window_t w, const char* name, xcb_atom_t type) {
    std::string v = property(w, atom(name), type);
    std::vector<std::uint32_t> out(v.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), v.data(), out.size() * 4);
    return out;
  }
  // Presses or lets go of one key, by its code, without waiting for the server.
  void fakeKey(xcb_keycode_t code, bool press) { fake(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code); }

 private:
  void fake(std::uint8_t type, std::uint8_t detail) {
    xcb_test_fake_input(conn_, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  int screenWidth_ = 0, screenHeight_ = 0;
  std::uint8_t minKeycode_ = 0, maxKeycode_ = 0;
  bool xtest_ = false;
  std::vector<xcb_keysym_t> keymap_;
  std::size_t perCode_ = 0;
};

}  // namespace qvn::test

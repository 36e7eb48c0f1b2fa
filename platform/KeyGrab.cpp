/*
 * Registers hot keys on demand and reports their presses from a reader thread. registerKey()
 * connects if needed, turns the chord into keycodes and modifier masks through the keymap read at
 * connection time, and files the granted grabs under a new reference. The reader matches each
 * press against that table and calls the pressed function with the registered id. One mutex guards
 * the table, the keymap and the function, while the reader uses the connection and the wake
 * descriptor without it. For that reason close() joins the reader before it releases either, and
 * has to run on another thread.
 */
#include "platform/KeyGrab.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/KeyRepeat.h"
#include "platform/Sys.h"
#include "platform/UniqueFd.h"

namespace qvn {
namespace {

// Keysyms of the modifier keys whose place in the modifier map differs between keyboards.
constexpr xcb_keysym_t kNumLockSym = 0xff7f;
constexpr xcb_keysym_t kAltLSym = 0xffe9;
constexpr xcb_keysym_t kSuperLSym = 0xffeb;
// Where they sit on nearly every keyboard, used when the map does not say: Mod1, Mod2, Mod4.
constexpr std::uint16_t kDefaultAltMask = XCB_MOD_MASK_1;
constexpr std::uint16_t kDefaultNumLockMask = XCB_MOD_MASK_2;
constexpr std::uint16_t kDefaultSuperMask = XCB_MOD_MASK_4;
// The key-state bits that are modifiers (Shift, Lock, Control, Mod1 to Mod5); the rest are
// pointer buttons.
constexpr std::uint16_t kModifierBits = 0xff;

// The display's keyboard map: which keycodes make which keysyms, and where the lock and
// option modifiers sit.
struct Keymap {
  // Keycode of the first row in `keysyms`; row i belongs to keycode minKeycode + i.
  xcb_keycode_t minKeycode = 0;
  int perKeycode = 0;
  // Flat table with `perKeycode` columns in each row. It stays empty when the server gives no
  // mapping, and then no key can be found.
  std::vector<xcb_keysym_t> keysyms;
  std::uint16_t numLock = kDefaultNumLockMask;
  std::uint16_t alt = kDefaultAltMask;
  std::uint16_t super = kDefaultSuperMask;

  // The keycodes that type `sym` without a group switch (plain or shifted).
  std::vector<xcb_keycode_t> keycodes(xcb_keysym_t sym) const {
    std::vector<xcb_keycode_t> out;
    if (perKeycode <= 0) return out;
    const std::size_t per = static_cast<std::size_t>(perKeycode);
    const std::size_t columns = std::min<std::size_t>(per, 2);
    // An incomplete last row is skipped, and the limit of 255 keeps the cast to a keycode
    // lossless. With minKeycode 8 and 4 columns, row 30 reads entries 120 and 121 for keycode 38.
    for (std::size_t i = 0; (i + 1) * per <= keysyms.size() && minKeycode + i <= 255; ++i)
      for (std::size_t col = 0; col < columns; ++col)
        if (keysyms[i * per + col] == sym) {
          out.push_back(static_cast<xcb_keycode_t>(minKeycode + i));
          // One entry per keycode, even when both columns hold the keysym; otherwise the same key
          // would be grabbed twice.
          break;
        }
    return out;
  }

  static Keymap read(xcb_connection_t* c) {
    Keymap map;
    const xcb_setup_t* setup = xcb_get_setup(c);
    map.minKeycode = setup->min_keycode;
    // Keycodes 8 to 255 give 248, which fits the request's 8-bit count.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    if (count <= 0) return map;
    if (auto* r = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr)) {
      // The keysyms lie inside the reply, so they are copied before it is freed.
      const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
      const int n = xcb_get_keyboard_mapping_keysyms_length(r);
      map.perKeycode = r->keysyms_per_keycode;
      if (n > 0) map.keysyms.assign(syms, syms + n);
      std::free(r);
    }
    // Comes after the keyboard mapping, because maskOf() looks up keycodes in the keysyms just
    // stored.
    if (auto* r = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr)) {
      const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(r);
      const int perModifier = r->keycodes_per_modifier;
      // The modifier map has eight rows of `perModifier` keycodes, with 0 for an unused place, and
      // the row number is the modifier's bit. Num Lock's keycode in row 4 gives 1 << 4 = 0x10,
      // which is Mod2.
      auto maskOf = [&](xcb_keysym_t sym, std::uint16_t fallback) {
        std::vector<xcb_keycode_t> wanted = map.keycodes(sym);
        for (int mod = 0; mod < 8; ++mod)
          for (int k = 0; k < perModifier; ++k) {
            xcb_keycode_t code = codes[mod * perModifier + k];
            if (code && std::find(wanted.begin(), wanted.end(), code) != wanted.end())
              return static_cast<std::uint16_t>(1u << mod);
          }
        return fallback;
      };
      map.numLock = maskOf(kNumLockSym, kDefaultNumLockMask);
      map.alt = maskOf(kAltLSym, kDefaultAltMask);
      map.super = maskOf(kSuperLSym, kDefaultSuperMask);
      std::free(r);
    }
    return map;
  }

  std::uint16_t mask(std::uint32_t modifiers) const {
    std::uint16_t m = 0;
    if (modifiers & kModShift) m |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kModControl) m |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kModAlt) m |= alt;
    if (modifiers & kModSuper) m |= super;
    return m;
  }

  // The grab's modifier sets: as asked, and with Caps Lock and Num Lock on in every mix.
  std::vector<std::uint16_t> lockVariants(std::uint16_t mods) const {
    // A grab matches the modifier state exactly, so each lock state needs its own. Control (0x04)
    // with Num Lock at 0x10 gives 0x04, 0x06, 0x14 and 0x16; the set drops masks that coincide.
    std::set<std::uint16_t> out;
    for (std::uint16_t extra : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK), numLock,
                                std::uint16_t(XCB_MOD_MASK_LOCK | numLock)})
      out.insert(static_cast<std::uint16_t>(mods | extra));
    return {out.begin(), out.end()};
  }
};

// What one registration holds. `mods` is the mask without the locks, compared with presses;
// `variants` are the masks actually grabbed, kept so that the same ones can be released.
struct Grab {
  std::uint32_t id = 0;
  std::vector<xcb_keycode_t> keycodes;
  std::uint16_t mods = 0;
  std::vector<std::uint16_t> variants;
};

void ungrab(xcb_connection_t* c, xcb_window_t root, const Grab& g) {
  for (xcb_keycode_t code : g.keycodes)
    for (std::uint16_t m : g.variants) xcb_ungrab_key(c, code, root, m);
  // xcb only queues requests; without the flush the keys could stay grabbed until later traffic.
  xcb_flush(c);
}

}  // namespace

struct KeyGrab::Impl {
  mutable std::mutex mutex;
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = XCB_NONE;
  Keymap keymap;
  std::map<Ref, Grab> grabs;
  // Not reset by close(), so a reference from an earlier connection can't name a newer grab.
  Ref nextRef = 1;
  Pressed pressed;
  std::thread thread;
  UniqueFd wake;
  std::atomic<bool> stopping{false};
  // Set by the reader when it ends because of a failure. The connection and the table stay in
  // place until close() clears them.
  std::atomic<bool> lost{false};

  // Opens the display and starts the reader; true when connected.
  bool connect() {
    {
      std::lock_guard lock(mutex);
      if (conn && !lost && !xcb_connection_has_error(conn)) return true;
    }
    // Clears what a lost connection left behind, including its finished thread and its grabs. The
    // lock above is released first because close() takes it too.
    close();
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return false;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(name, &screenNumber);
    if (!c) return false;
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen that DISPLAY names; `rem` is 0 when the list ends before it.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    UniqueFd wakeFd = Sys::wakeFd();
    if (!it.rem || !wakeFd) {
      xcb_disconnect(c);
      return false;
    }
    std::lock_guard lock(mutex);
    conn = c;
    root = it.data->root;
    keymap = Keymap::read(c);
    wake = std::move(wakeFd);
    stopping = false;
    lost = false;
    // Started last, since the reader uses `conn` and `wake` without the lock from its first line.
    thread = std::thread([this] { read(); });
    return true;
  }

  // Ends the reader and closes the connection; the server drops every grab it made.
  void close() {
    // The thread is moved out under the lock but joined without it: the reader takes the same
    // mutex to match a press, so joining while holding it could deadlock.
    std::thread t;
    {
      std::lock_guard lock(mutex);
      if (!thread.joinable() && !conn) return;
      // Set before the wake signal, so that the woken reader sees it and leaves its loop.
      stopping = true;
      if (wake) Sys::signalWake(wake.get());
      t = std::move(thread);
    }
    if (t.joinable()) t.join();
    std::lock_guard lock(mutex);
    if (conn) xcb_disconnect(conn);
    conn = nullptr;
    root = XCB_NONE;
    grabs.clear();
    wake.reset();
    stopping = false;
    lost = false;
  }

  // Lets the reader look at events that replies on another thread may have queued.
  void kick() {
    // Waiting for a reply can move events from the socket into xcb's queue, where poll() doesn't
    // see them. The signal ends the reader's wait and sends it back to drain the queue.
    if (wake) Sys::signalWake(wake.get());
  }

  // The reader thread: calls `pressed` for each press of a grabbed key until close() or until
  // the display goes away.
  void read() {
    pollfd fds[2] = {{xcb_get_file_descriptor(conn), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    // A hot key held down counts once.
    KeyRepeat repeat;
    while (!stopping) {
      while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
        // The top bit only marks an event sent by another client, so it is dropped before the type
        // is compared.
        const std::uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_KEY_RELEASE) {
          auto* kr = reinterpret_cast<xcb_key_release_event_t*>(ev);
          repeat.released(kr->detail, kr->time);
        } else if (type == XCB_KEY_PRESS &&
                   !repeat.pressIsRepeat(reinterpret_cast<xcb_key_press_event_t*>(ev)->detail,
                                         reinterpret_cast<xcb_key_press_event_t*>(ev)->time)) {
          auto* kp = reinterpret_cast<xcb_key_press_event_t*>(ev);
          std::optional<std::uint32_t> id;
          Pressed call;
          {
            std::lock_guard lock(mutex);
            // Leaves the modifiers that `mods` can be compared with: Control with Num Lock, 0x14,
            // becomes 0x04 when numLock is 0x10.
            const std::uint16_t state = static_cast<std::uint16_t>(
                kp->state & kModifierBits & ~(XCB_MOD_MASK_LOCK | keymap.numLock));
            for (const auto& [ref, g] : grabs)
              if (g.mods == state && std::find(g.keycodes.begin(), g.keycodes.end(), kp->detail) != g.keycodes.end()) {
                id = g.id;
                break;
              }
            // The function is copied here and called after the lock is released, so it can itself
            // call unregisterKey() without deadlock.
            if (id) call = pressed;
          }
          if (id && call) call(*id);
        }
        std::free(ev);
      }
      // A null event means either an empty queue or a broken connection; this check tells them
      // apart.
      if (xcb_connection_has_error(conn)) {
        lost = true;
        return;
      }
      // Waits without a time limit, until the display sends something or `wake` is signalled.
      if (Sys::poll(fds, 2, -1) < 0) {
        lost = true;
        return;
      }
      if (fds[1].revents & POLLIN) Sys::clearWake(wake.get());
    }
  }
};

KeyGrab& KeyGrab::shared() {
  static KeyGrab* grab = new KeyGrab;
  return *grab;
}

KeyGrab::KeyGrab() : impl_(std::make_shared<Impl>()) {}

KeyGrab::~KeyGrab() { impl_->close(); }

void KeyGrab::setPressed(Pressed pressed) {
  // A press already matched may still reach the function set before.
  std::lock_guard lock(impl_->mutex);
  impl_->pressed = std::move(pressed);
}

std::optional<HotKeyBackend::Ref> KeyGrab::registerKey(std::uint32_t id, const KeyChord& chord) {
  Impl& d = *impl_;
  if (!d.connect()) return std::nullopt;
  std::lock_guard lock(d.mutex);
  // connect() has released the mutex, so a close() on another thread may have come in between.
  if (!d.conn) return std::nullopt;
  Grab g;
  g.id = id;
  g.keycodes = d.keymap.keycodes(chord.keysym);
  g.mods = d.keymap.mask(chord.modifiers);
  g.variants = d.keymap.lockVariants(g.mods);
  // No key on this keyboard types the keysym, so there is nothing to grab.
  if (g.keycodes.empty()) return std::nullopt;

  struct Sent {
    xcb_keycode_t code;
    std::uint16_t mods;
    xcb_void_cookie_t cookie;
  };
  std::vector<Sent> sent;
  // All grabs are sent before any is checked, so the waits for the server overlap. A keysym on two
  // keycodes with four variants takes eight grabs.
  for (xcb_keycode_t code : g.keycodes)
    for (std::uint16_t m : g.variants)
      sent.push_back({code, m,
                      xcb_grab_key_checked(d.conn, 1, d.root, m, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
  bool refused = false;
  // Points into `sent`, which must not grow from here on.
  std::vector<const Sent*> granted;
  for (const Sent& s : sent) {
    if (xcb_generic_error_t* e = xcb_request_check(d.conn, s.cookie)) {
      refused = true;
      std::free(e);
    } else {
      granted.push_back(&s);
    }
  }
  // The checks above waited for the server and may have queued key presses.
  d.kick();
  // A connection that broke meanwhile answers every check with no error.
  if (xcb_connection_has_error(d.conn)) return std::nullopt;
  if (refused) {
    // Give back what was granted, so a refused registration holds nothing.
    for (const Sent* s : granted) xcb_ungrab_key(d.conn, s->code, d.root, s->mods);
    xcb_flush(d.conn);
    return std::nullopt;
  }
  Ref ref = d.nextRef++;
  d.grabs.emplace(ref, std::move(g));
  return ref;
}

void KeyGrab::unregisterKey(Ref ref) {
  Impl& d = *impl_;
  std::lock_guard lock(d.mutex);
  auto it = d.grabs.find(ref);
  if (it == d.grabs.end()) return;
  // On a lost connection only the table entry is removed. An unknown reference has already
  // returned above.
  if (d.conn && !d.lost) ungrab(d.conn, d.root, it->second);
  d.grabs.erase(it);
  d.kick();
}

void KeyGrab::disconnect() { impl_->close(); }

bool KeyGrab::connected() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->conn && !impl_->lost && !xcb_connection_has_error(impl_->conn);
}

}  // namespace qvn

#pragma once
// System-wide hot keys as the shell sees them: a key with modifiers is registered under a
// number, and each press of it calls one function with that number. On X11 KeyGrab grabs the
// key on the root window; on Wayland PortalShortcuts binds it through the desktop portal's
// global shortcuts.

#include <cstdint>
#include <functional>
#include <optional>

namespace qvn {

// Modifier bits of a KeyChord.
enum KeyModifier : std::uint32_t {
  kModShift = 1,
  kModControl = 2,
  kModAlt = 4,
  kModSuper = 8,
};

// A key as the keyboard layout names it (an X keysym: 0x20 is space, 0x66 is f) with the
// modifiers held with it (KeyModifier bits).
struct KeyChord {
  std::uint32_t keysym = 0;
  std::uint32_t modifiers = 0;
  bool operator==(const KeyChord&) const = default;
};

class HotKeyBackend {
 public:
  using Ref = std::uint64_t;
  // Called with the registration's number for each press of its key, on a thread of the
  // backend's choosing (not necessarily the main thread).
  using Pressed = std::function<void(std::uint32_t id)>;
  // Called on the main loop when a registration that registerKey() accepted is refused later;
  // the registration is gone by then and its reference is not to be given back.
  using Refused = std::function<void(Ref ref)>;

  virtual ~HotKeyBackend() = default;
  // Replaces what a press calls; an empty function drops presses.
  virtual void setPressed(Pressed pressed) = 0;
  // Replaces what a late refusal calls. Backends that decide within registerKey() never
  // refuse later and ignore it.
  virtual void setRefused(Refused) {}
  // Registers `chord` under `id`. Nothing when the key cannot be had: another program holds
  // it, no keyboard maps it, or there is no display to register it with. A backend that asks
  // someone else asynchronously answers a reference as soon as the request is under way and
  // reports a refusal through the Refused function.
  virtual std::optional<Ref> registerKey(std::uint32_t id, const KeyChord& chord) = 0;
  // Gives the key back. Nothing for a reference that is no longer registered.
  virtual void unregisterKey(Ref ref) = 0;
  // False once the backend has learnt that this desktop lets no program take a global key at
  // all (as opposed to refusing one key): a refused key then says nothing about the key.
  virtual bool offersGlobalKeys() const { return true; }
};

}  // namespace qvn

#pragma once
// Hot keys on X11: each registration is a passive grab of its key on the root window of the
// display named by DISPLAY, made on a connection of its own. The grab is checked, together
// with its Caps Lock and Num Lock variants, so that the key works whatever the lock state; a
// grab the server refuses (another program holds the key) is a failed registration and leaves
// nothing grabbed. A thread reads the connection's key presses and calls the pressed function.
// Without a display nothing can be registered. When the display goes away every registration
// is gone; the next registration connects again.

#include <memory>
#include <optional>

#include "platform/HotKeyBackend.h"

namespace qvn {

class KeyGrab final : public HotKeyBackend {
 public:
  // The process-wide instance; never destroyed.
  static KeyGrab& shared();

  KeyGrab();
  // Ungrabs everything and ends the reader thread.
  ~KeyGrab() override;
  KeyGrab(const KeyGrab&) = delete;
  KeyGrab& operator=(const KeyGrab&) = delete;

  // `pressed` runs on the reader thread.
  void setPressed(Pressed pressed) override;
  std::optional<Ref> registerKey(std::uint32_t id, const KeyChord& chord) override;
  void unregisterKey(Ref ref) override;

  // Ungrabs every key, closes the connection and waits for the reader thread.
  void disconnect();
  // Whether a connection to a display is open.
  bool connected() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace qvn

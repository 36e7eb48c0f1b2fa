#pragma once
// Hot keys through the desktop portal's global shortcuts (org.freedesktop.portal.Desktop,
// interface org.freedesktop.portal.GlobalShortcuts, version 1 or later), the way to have a
// system-wide key in a Wayland session, where X11 grabs only see keys while one of our own
// windows has the focus.
//
// Each registration is one portal session holding one shortcut: the portal's version is read,
// a session is created, the shortcut is bound with the key as its preferred trigger, and each
// Activated signal of that session and shortcut is a press. Every step is asynchronous on the
// main loop (the bus client posts its replies there); nothing blocks. registerKey() answers a
// reference as soon as the key can be written as a trigger; the desktop decides later (it may
// ask the user first). A portal that is missing, older than version 1, answers with the wrong
// types, cancels (response 1) or fails (response 2) a request, binds other shortcuts than the
// one asked for, or has not bound it within the time limit refuses the registration: the
// Refused function runs on the main loop and the session is closed. So does a bound one when
// the bus connection is lost.
//
// The request objects' paths are made from the connection's unique name, which is read once
// the portal has answered the first call: the connection is up by then, so the read is only a
// hand-over from the bus thread.
//
// Main thread only. Presses run on the main loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/HotKeyBackend.h"

namespace qvn {

class DBusClient;

class PortalShortcuts final : public HotKeyBackend {
 public:
  using ClientSource = std::function<std::shared_ptr<DBusClient>()>;
  using Describe = std::function<std::string(std::uint32_t id)>;

  static constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
  // How long a registration may take, the user's answer to the desktop's question included.
  static constexpr double kDefaultTimeLimit = 120;

  // `client` gives the bus connection for each registration (the session bus by default);
  // `describe` names a registration's shortcut for the desktop's list of shortcuts.
  explicit PortalShortcuts(Describe describe, ClientSource client = {}, double timeLimitSeconds = kDefaultTimeLimit);
  // Closes the sessions of every registration.
  ~PortalShortcuts() override;
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  void setPressed(Pressed pressed) override;
  void setRefused(Refused refused) override;
  // Nothing for a key that has no trigger text or when there is no bus connection at all.
  std::optional<Ref> registerKey(std::uint32_t id, const KeyChord& chord) override;
  void unregisterKey(Ref ref) override;

  // False once a registration found no portal with global shortcuts (none on the bus, or one
  // older than version 1) or no bus at all; true again once a portal answers with its version.
  bool offersGlobalKeys() const override;

  // Whether the registration is bound by the desktop (false while under way, refused or gone).
  bool bound(Ref ref) const;

  // The key in the portal's trigger syntax, modifiers first: "CTRL+SHIFT+space", "ALT+f",
  // "ALT+LOGO+space". Nothing for a key other than the printable ASCII keysyms or for unknown
  // modifier bits.
  static std::optional<std::string> trigger(const KeyChord& chord);
  // The object path of the portal's request for `token` made by the connection `uniqueName`
  // (":1.42" and "tok" give /org/freedesktop/portal/desktop/request/1_42/tok).
  static std::string requestPath(const std::string& uniqueName, const std::string& token);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qvn

#pragma once
// The desktop's colour scheme through the settings portal (org.freedesktop.portal.Desktop,
// interface org.freedesktop.portal.Settings, key color-scheme of org.freedesktop.appearance) on
// the session bus: its value when asked, then each change the portal announces.
//
// Main thread only. Answers run on the main loop (the bus client posts them there) and never
// after stop() or the destructor.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qvn {

class DBusClient;

class SettingsPortal final {
 public:
  // The color-scheme value (0 no preference, 1 dark, 2 light); nothing when a change carries
  // another type.
  using SchemeHandler = std::function<void(std::optional<std::uint32_t>)>;

  SettingsPortal() = default;
  ~SettingsPortal();
  SettingsPortal(const SettingsPortal&) = delete;
  SettingsPortal& operator=(const SettingsPortal&) = delete;

  // Subscribes to the portal's changes of the setting, then reads it: `handler` gets the value
  // read (a failed read gives nothing at all) and each announced change. Nothing happens when
  // there is no session bus or this already follows.
  void followColorScheme(SchemeHandler handler);
  // Stops following and lets go of the bus.
  void stop();
  bool following() const { return bus_ != nullptr; }

 private:
  std::shared_ptr<DBusClient> bus_;
  std::uint64_t subscription_ = 0;
  // Held by the pending read; reset when following stops, so a late answer does nothing.
  std::shared_ptr<SchemeHandler> handler_;
};

}  // namespace qvn

#include "platform/FileManagerWindows.h"

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/DBusClient.h"
#include "platform/MainLoop.h"
#include "platform/Notify.h"
#include "platform/Workspace.h"

namespace qvn {
namespace {

constexpr const char* kProperty = "OpenWindowsWithLocations";

// Main loop only.
struct Watch {
  std::shared_ptr<DBusClient> bus;
  std::uint64_t ownerToken = 0;
  std::uint64_t changedToken = 0;
  bool published = false;
  // Readings are numbered; only the latest one's answer counts.
  std::uint64_t reading = 0;
};

Watch& watch() {
  static Watch* w = new Watch;
  return *w;
}

std::atomic<double> gTimeout{2.0};

void setPublished(bool value) {
  Watch& w = watch();
  if (w.published == value) return;
  w.published = value;
  Notify::post(kFileManagerWindowsNotification);
}

// Reads the property again; a file manager that is not running is not started to answer.
void read() {
  Watch& w = watch();
  if (!w.bus) return;
  const std::uint64_t number = ++w.reading;
  DBusCall call;
  call.destination = Workspace::kFileManagerName;
  call.path = Workspace::kFileManagerPath;
  call.interface = "org.freedesktop.DBus.Properties";
  call.member = "Get";
  call.args = {DBusValue::string(Workspace::kFileManagerInterface), DBusValue::string(kProperty)};
  call.autoStart = false;
  w.bus->callAsync(call, gTimeout, [number](DBusReply reply) {
    Watch& w = watch();
    if (number != w.reading || !w.bus) return;
    bool any = false;
    if (reply.ok && reply.args.size() == 1 && reply.args[0].inner()) {
      const DBusValue& windows = *reply.args[0].inner();
      any = windows.type() == DBusValue::Type::array && windows.elementSignature() == "{sas}" &&
            !windows.items().empty();
    }
    setPublished(any);
  });
}

}  // namespace

bool FileManagerWindows::start() {
  Watch& w = watch();
  if (w.bus && w.bus->connected()) return true;
  stop();
  std::shared_ptr<DBusClient> bus = DBusClient::session();
  if (!bus) return false;
  w.bus = bus;
  // The file manager coming or going.
  w.ownerToken = bus->subscribe(
      {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged"},
      [](const DBusSignal& s) {
        if (!s.args.empty() && s.args[0].asString() == std::string(Workspace::kFileManagerName)) read();
      });
  // Its windows changing. Read again after the subscriptions are in place, so nothing falls
  // between the first reading and the first signal.
  w.changedToken = bus->subscribe(
      {Workspace::kFileManagerName, Workspace::kFileManagerPath, "org.freedesktop.DBus.Properties",
       "PropertiesChanged"},
      [](const DBusSignal& s) {
        if (!s.args.empty() && s.args[0].asString() == std::string(Workspace::kFileManagerInterface)) read();
      },
      [](bool) { read(); });
  // A bus that goes away takes the windows with it.
  bus->onDisconnected([client = std::weak_ptr<DBusClient>(bus)] {
    Watch& w = watch();
    if (w.bus && w.bus == client.lock()) {
      ++w.reading;
      setPublished(false);
    }
  });
  read();
  return true;
}

void FileManagerWindows::stop() {
  Watch& w = watch();
  if (w.bus) {
    w.bus->unsubscribe(w.ownerToken);
    w.bus->unsubscribe(w.changedToken);
  }
  w.bus.reset();
  w.ownerToken = w.changedToken = 0;
  ++w.reading;
  setPublished(false);
}

bool FileManagerWindows::published() { return watch().published; }

void FileManagerWindows::setTimeout(double seconds) { gTimeout = seconds; }

}  // namespace qvn

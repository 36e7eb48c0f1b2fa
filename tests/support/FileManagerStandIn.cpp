/*
 * Bus calls arrive in handle() on the service thread, while tests change the windows and mode and
 * read the records from their own thread; one mutex guards all of that state. handle() first
 * checks the object path, then recognises a property read or a ShowFolders or ShowItems call,
 * records it, and shapes the answer by the current mode. Signals take the other direction:
 * announceWindows() copies the windows and has the service thread send them. Both directions build
 * the window list with appendWindows().
 */
#include "tests/support/FileManagerStandIn.h"

#include <cstring>

namespace qvn::test {
namespace {

constexpr const char* kInterface = "org.freedesktop.FileManager1";

// Accepts a null first argument because a D-Bus method call may leave out its interface.
bool is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// Yields an empty list when the next argument is not an array of strings. Each string is copied,
// since sd-bus returns pointers into the message.
std::vector<std::string> readStrings(sd_bus_message* m) {
  std::vector<std::string> out;
  if (sd_bus_message_enter_container(m, 'a', "s") <= 0) return out;
  const char* s = nullptr;
  while (sd_bus_message_read_basic(m, 's', &s) > 0) out.emplace_back(s);
  sd_bus_message_exit_container(m);
  return out;
}

// Writes one dictionary entry per window, at the message's current position. A window "w1" with
// locations "a" and "b" becomes {"w1": ["a", "b"]}; no windows gives an empty array, still of type
// a{sas}. Containers must be closed innermost first.
void appendWindows(sd_bus_message* r, const FileManagerStandIn::Windows& windows) {
  sd_bus_message_open_container(r, 'a', "{sas}");
  for (const auto& [key, locations] : windows) {
    sd_bus_message_open_container(r, 'e', "sas");
    sd_bus_message_append_basic(r, 's', key.c_str());
    sd_bus_message_open_container(r, 'a', "s");
    for (const std::string& l : locations) sd_bus_message_append_basic(r, 's', l.c_str());
    sd_bus_message_close_container(r);
    sd_bus_message_close_container(r);
  }
  sd_bus_message_close_container(r);
}

}  // namespace

// The service thread may call handle() before this constructor returns. With service_ declared
// last, the mutex, windows and mode are already initialised by then.
FileManagerStandIn::FileManagerStandIn(const std::string& address)
    : service_(std::make_unique<BusService>(address, kInterface, [this](sd_bus_message* m) { return handle(m); })) {}

void FileManagerStandIn::setWindows(Windows windows) {
  std::lock_guard lock(mutex_);
  windows_ = std::move(windows);
}

// Works on a copy so that the mutex is free while waiting. If it were held, a call being handled
// at that moment would block the service thread on it, and the task could not run until the wait
// timed out.
void FileManagerStandIn::announceWindows() {
  Windows windows;
  {
    std::lock_guard lock(mutex_);
    windows = windows_;
  }
  service_->onThread([&] {
    service_->sendSignal("/org/freedesktop/FileManager1", "org.freedesktop.DBus.Properties", "PropertiesChanged",
                   [&](sd_bus_message* s) {
                     sd_bus_message_append_basic(s, 's', kInterface);
                     sd_bus_message_open_container(s, 'a', "{sv}");
                     sd_bus_message_open_container(s, 'e', "sv");
                     sd_bus_message_append_basic(s, 's', "OpenWindowsWithLocations");
                     sd_bus_message_open_container(s, 'v', "a{sas}");
                     appendWindows(s, windows);
                     sd_bus_message_close_container(s);
                     sd_bus_message_close_container(s);
                     sd_bus_message_close_container(s);
                     // The signal's third argument lists properties invalidated without a value.
                     // It is empty here but must be present to complete the sa{sv}as signature.
                     sd_bus_message_open_container(s, 'a', "s");
                     sd_bus_message_close_container(s);
                   });
  });
}

void FileManagerStandIn::setMode(Mode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

std::vector<FileManagerStandIn::Call> FileManagerStandIn::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

int FileManagerStandIn::propertyReads() {
  std::lock_guard lock(mutex_);
  return reads_;
}

// Returns true once the call is recognised, whether or not a reply was sent, and false to have
// sd-bus report it as unknown. The mutex is held throughout, so one call sees a single mode and
// window list.
bool FileManagerStandIn::handle(sd_bus_message* m) {
  std::lock_guard lock(mutex_);
  const char* interface = sd_bus_message_get_interface(m);
  const char* member = sd_bus_message_get_member(m);
  const char* path = sd_bus_message_get_path(m);
  if (!is(path, "/org/freedesktop/FileManager1")) return false;

  if (is(interface, "org.freedesktop.DBus.Properties") && is(member, "Get")) {
    const char* iface = nullptr;
    const char* name = nullptr;
    if (sd_bus_message_read(m, "ss", &iface, &name) < 0) return false;
    if (!is(iface, kInterface) || !is(name, "OpenWindowsWithLocations")) {
      BusService::replyError(m, "org.freedesktop.DBus.Error.UnknownProperty", "no such property");
      return true;
    }
    // Counted before the mode is looked at, so reads that get an error or no answer count too;
    // requests for other properties do not.
    ++reads_;
    switch (mode_) {
      case Mode::answer:
        BusService::reply(m, [&](sd_bus_message* r) {
          sd_bus_message_open_container(r, 'v', "a{sas}");
          appendWindows(r, windows_);
          sd_bus_message_close_container(r);
        });
        break;
      case Mode::wrongType:
        BusService::reply(m, [&](sd_bus_message* r) {
          sd_bus_message_open_container(r, 'v', "as");
          sd_bus_message_open_container(r, 'a', "s");
          // Without windows the array is left empty, so the reply is still a well-formed variant
          // of the wrong type.
          if (!windows_.empty())
            for (const std::string& l : windows_.front().second) sd_bus_message_append_basic(r, 's', l.c_str());
          sd_bus_message_close_container(r);
          sd_bus_message_close_container(r);
        });
        break;
      case Mode::notVariant:
        BusService::reply(m, [&](sd_bus_message* r) { appendWindows(r, windows_); });
        break;
      case Mode::error:
        BusService::replyError(m, "org.freedesktop.DBus.Error.Failed", "it went wrong");
        break;
      // Returning true without a reply stops sd-bus from answering by itself, leaving the caller
      // to wait for its own timeout.
      case Mode::silent:
        break;
    }
    return true;
  }

  if (is(interface, kInterface) && (is(member, "ShowFolders") || is(member, "ShowItems"))) {
    Call call;
    call.method = member;
    // Arguments are read in message order: the array of URIs must be consumed before the startup
    // id that follows it.
    call.uris = readStrings(m);
    const char* startup = nullptr;
    if (sd_bus_message_read_basic(m, 's', &startup) > 0) call.startupId = startup;
    // Recorded before replying, so a caller that has its answer also finds the call in calls().
    calls_.push_back(call);
    switch (mode_) {
      case Mode::answer:
        BusService::reply(m);
        break;
      // These calls normally return nothing, so there is no variant to leave out, and both modes
      // send the same unwanted string.
      case Mode::wrongType:
      case Mode::notVariant:
        BusService::reply(m, [](sd_bus_message* r) { sd_bus_message_append_basic(r, 's', "unexpected"); });
        break;
      case Mode::error:
        BusService::replyError(m, "org.freedesktop.DBus.Error.Failed", "it went wrong");
        break;
      case Mode::silent:
        break;
    }
    return true;
  }
  // Anything else on this path, such as Properties.GetAll, is reported as unknown and not recorded
  // here.
  return false;
}

}  // namespace qvn::test

#pragma once
// A client of the D-Bus session bus through sd-bus (libsystemd): method calls, property reads
// and signal subscriptions on one connection, with a time limit on every call.
//
// The connection belongs to a thread of its own (sd-bus connections are not shared between
// threads): every request is handed to that thread, which sends it, waits for the bus and
// hands back the outcome. Replies of blocking calls go straight to the waiting thread; replies
// of asynchronous calls and signals are posted to MainLoop::main(). Arguments and answers are
// DBusValue trees, written into and read from the messages by sd-bus; no message is ever built
// or read as text.
//
// The address is DBUS_SESSION_BUS_ADDRESS, else "unix:path=$XDG_RUNTIME_DIR/bus". A bus that is
// absent, refuses us, stops answering or goes away gives failure values (DBusReply::ok false),
// never a hang past a call's time limit and never a crash; once the connection is gone every
// later request fails at once, and session() makes a new connection.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DBusValue.h"

namespace qvn {

// One method call.
struct DBusCall {
  std::string destination;  // a bus name, e.g. "org.freedesktop.FileManager1"
  std::string path;         // an object path
  std::string interface;    // may be empty
  std::string member;
  std::vector<DBusValue> args;
  // Whether the bus may start the destination's service to answer (D-Bus activation).
  bool autoStart = true;
};

// The outcome of a call: its reply's arguments, or the error. Failures of our own (no bus,
// time limit, bad arguments, connection lost) have error names in org.qvn.Error; the ones the
// peer or the bus sent keep theirs (e.g. "org.freedesktop.DBus.Error.ServiceUnknown").
struct DBusReply {
  bool ok = false;
  std::vector<DBusValue> args;
  std::string errorName;
  std::string errorMessage;

  static constexpr const char* kNoBus = "org.qvn.Error.NoBus";
  static constexpr const char* kTimeout = "org.qvn.Error.Timeout";
  static constexpr const char* kDisconnected = "org.qvn.Error.Disconnected";
  static constexpr const char* kInvalidArgs = "org.qvn.Error.InvalidArgs";
  static constexpr const char* kBadReply = "org.qvn.Error.BadReply";
};

// Which signals a subscription receives; an empty field matches anything.
struct DBusMatch {
  std::string sender;  // a bus name (well-known names are followed to their owner by the bus)
  std::string path;
  std::string interface;
  std::string member;
};

// One received signal.
struct DBusSignal {
  std::string sender;  // the unique name of the sending connection
  std::string path;
  std::string interface;
  std::string member;
  std::vector<DBusValue> args;
};

class DBusClient {
 public:
  using ReplyHandler = std::function<void(DBusReply)>;
  using SignalHandler = std::function<void(const DBusSignal&)>;

  // Connects to the bus at `address` (a D-Bus address such as "unix:path=/run/user/1000/bus").
  // The connection is made in the background: a bus that is not there shows up as the failure of
  // the first request. Nothing when no thread or no sd-bus object can be made.
  static std::shared_ptr<DBusClient> open(const std::string& address);
  // The program's session bus connection, made on first use; a new one when the previous
  // connection was lost or the session address changed. Nothing when there is no session
  // address at all. Callable from any thread.
  static std::shared_ptr<DBusClient> session();
  // The session bus address as described above ("" when none).
  static std::string sessionAddress();

  // Stops the bus thread (pending blocking calls fail with kDisconnected, asynchronous replies
  // and signals not yet delivered are dropped). Never call it on the bus thread, i.e. never let
  // a handler hold the last reference.
  ~DBusClient();
  DBusClient(const DBusClient&) = delete;
  DBusClient& operator=(const DBusClient&) = delete;

  // Calls and waits for the reply, at most `timeoutSeconds` (connecting included). Call it on
  // a worker, never on the main thread.
  DBusReply call(const DBusCall& call, double timeoutSeconds);
  // Calls without waiting; `done` runs on the main loop exactly once with the outcome (unless
  // the client is destroyed first). Callable from any thread.
  void callAsync(const DBusCall& call, double timeoutSeconds, ReplyHandler done);
  // org.freedesktop.DBus.Properties.Get: the property's value taken out of its variant, or
  // nothing when the call fails or the reply is not one variant. Blocking, like call().
  std::optional<DBusValue> getProperty(const std::string& destination, const std::string& path,
                                       const std::string& interface, const std::string& name,
                                       double timeoutSeconds, bool autoStart = true);

  // Subscribes to matching signals; `handler` runs on the main loop for each, until
  // unsubscribe(). Signals that arrive before the bus confirmed the subscription may be
  // missed; `ready`, when given, runs on the main loop once it is confirmed (true) or refused
  // (false). Returns a token for unsubscribe(); 0 when the match has invalid names.
  std::uint64_t subscribe(const DBusMatch& match, SignalHandler handler,
                          std::function<void(bool)> ready = {});
  // Stops a subscription at once: no handler runs for it after this returns (on the main loop).
  void unsubscribe(std::uint64_t token);

  // The connection's unique name (":1.42"), once connected; waits up to `timeoutSeconds` for
  // the connection. Empty when not connected.
  std::string uniqueName(double timeoutSeconds);
  // False once the connection failed or was lost.
  bool connected() const;
  // Runs `handler` on the main loop once the connection fails or is lost (at once, on the main
  // loop, when it already has). Not run when the client is destroyed first.
  void onDisconnected(std::function<void()> handler);
  const std::string& address() const;

  struct Impl;

 private:
  explicit DBusClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvn

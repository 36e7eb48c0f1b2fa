#pragma once
// A private D-Bus session bus for tests: a dbus-daemon started from a configuration in a fresh
// temporary folder (its own socket, no service activation, everything allowed), ended with the
// object. While it runs, DBUS_SESSION_BUS_ADDRESS names it; afterwards the variable names a
// socket that does not exist, so no test ever reaches the desktop's own bus.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/StandIn.h"

namespace qvn::test {

class BusDaemon {
 public:
  // A service the bus starts on demand (D-Bus activation): the bus name and the program.
  struct Service {
    std::string name;
    std::string exec;
  };

  // Starts the daemon; valid() tells whether it came up (false when dbus-daemon is missing).
  explicit BusDaemon(const std::vector<Service>& services = {});
  ~BusDaemon();
  BusDaemon(const BusDaemon&) = delete;
  BusDaemon& operator=(const BusDaemon&) = delete;

  bool valid() const { return !address_.empty(); }
  const std::string& address() const { return address_; }
  // Ends the daemon at once (SIGKILL): every connection to it breaks.
  void kill();

  // Whether dbus-daemon can be found in PATH.
  static bool available();
  // An address where no bus listens.
  static std::string deadAddress();

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace qvn::test

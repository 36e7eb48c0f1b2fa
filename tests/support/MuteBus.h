#pragma once
// Something listening where a bus should be that accepts connections and never says a word: a
// bus that takes every call and answers none.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/StandIn.h"

namespace qvn::test {

class MuteBus {
 public:
  MuteBus() {
    const std::string path = dir_ / "socket";
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) return;
    address_ = "unix:path=" + path;
  }
  ~MuteBus() {
    if (fd_ >= 0) ::close(fd_);
  }
  MuteBus(const MuteBus&) = delete;
  MuteBus& operator=(const MuteBus&) = delete;

  // Empty when the socket could not be made.
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  int fd_ = -1;
  std::string address_;
};

}  // namespace qvn::test

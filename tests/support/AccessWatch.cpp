/*
 * Events queue in the kernel on a non-blocking inotify descriptor until a caller asks for a count;
 * opens(), reads() and reset() each drain that queue first, then use the two tallies it feeds.
 */
#include "tests/support/AccessWatch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace qvn::test {

AccessWatch::AccessWatch(const std::string& path) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0) wd_ = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
}

AccessWatch::~AccessWatch() {
  if (fd_ >= 0) ::close(fd_);
}

int AccessWatch::opens() {
  drain();
  return opens_;
}

int AccessWatch::reads() {
  drain();
  return reads_;
}

// Draining before zeroing drops events that were queued earlier, which would otherwise be counted
// after the reset.
void AccessWatch::reset() {
  drain();
  opens_ = reads_ = 0;
}

void AccessWatch::drain() {
  if (fd_ < 0) return;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return;
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->mask & IN_OPEN) ++opens_;
      if (e->mask & IN_ACCESS) ++reads_;
      // Records vary in length: a fixed header followed by `len` bytes of name, so stepping by the
      // header alone could land inside a name.
      p += sizeof(inotify_event) + e->len;
    }
  }
}

bool makeSparseFile(const std::string& path, long long size) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, size) == 0;
  return (::close(fd) == 0) && ok;
}

}  // namespace qvn::test

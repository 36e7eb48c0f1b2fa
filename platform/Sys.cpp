/*
 * Thin wrappers over file, heap, event and timer calls that hand most failures back as values.
 * open(), read() and poll() loop on EINTR, and readWhole() and canList() build on them.
 * signalWake() or armTimer() makes a descriptor readable, and clearWake() makes it unreadable
 * again.
 */
#include "platform/Sys.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace qvn {

UniqueFd Sys::open(const std::string& path, int flags) {
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return UniqueFd(fd);
  }
}

ssize_t Sys::read(int fd, void* buf, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int Sys::poll(pollfd* fds, nfds_t count, int timeoutMs) {
  for (;;) {
    int n = ::poll(fds, count, timeoutMs);
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::optional<std::string> Sys::readWhole(const std::string& path, std::size_t maxBytes) {
  UniqueFd fd = open(path, O_RDONLY);
  if (!fd) return std::nullopt;
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    // Checked before appending, so content of exactly maxBytes is accepted and the string never
    // grows past the limit.
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) return std::nullopt;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> Sys::readLink(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long target without an error, so a full buffer may hold only part of it;
    // only a shorter result is known to be whole. The buffer doubles from 256 bytes until it
    // reaches four times PATH_MAX.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    if (buf.size() >= PATH_MAX * 4) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

bool Sys::isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Sys::canList(const std::string& path) {
  // Without this, an empty path would become "/." and the root would be examined.
  if (path.empty()) return false;
  return static_cast<bool>(open(path + "/.", O_RDONLY | O_DIRECTORY));
}

std::optional<std::string> Sys::realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> p(::realpath(path.c_str(), nullptr), &std::free);
  if (!p) return std::nullopt;
  return std::string(p.get());
}

void Sys::trimHeap() { ::malloc_trim(0); }

void Sys::keepHeapLean() { ::mallopt(M_MMAP_THRESHOLD, kOwnPagesBytes); }

UniqueFd Sys::wakeFd() { return UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); }

void Sys::signalWake(int fd) {
  std::uint64_t one = 1;
  for (;;) {
    // A full counter (EAGAIN) already wakes the reader.
    if (::write(fd, &one, sizeof one) >= 0 || errno != EINTR) return;
  }
}

void Sys::clearWake(int fd) {
  std::uint64_t value;
  // One eight-byte read takes the whole count, so several signals collapse into one wake-up. With
  // nothing pending, a non-blocking descriptor returns at once.
  read(fd, &value, sizeof value);
}

UniqueFd Sys::timerFd() { return UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)); }

void Sys::armTimer(int fd, double steadySeconds) {
  itimerspec at{};
  const double whole = std::floor(std::max(steadySeconds, 0.0));
  at.it_value.tv_sec = static_cast<time_t>(whole);
  // The fraction in nanoseconds: 12.25 gives 12 s and 250000000 ns.
  at.it_value.tv_nsec = static_cast<long>((std::max(steadySeconds, 0.0) - whole) * 1e9);
  // Zero would disarm it: the earliest moment there is instead.
  if (at.it_value.tv_sec == 0 && at.it_value.tv_nsec == 0) at.it_value.tv_nsec = 1;
  ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &at, nullptr);
}

}  // namespace qvn

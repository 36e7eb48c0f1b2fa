#pragma once
// The system calls the platform layer shares, each wrapped once: interrupted calls are retried
// where that is safe, failures come back as values (an invalid UniqueFd, -1, false, nullopt)
// with errno as the call left it, and every descriptor is opened close-on-exec.

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/UniqueFd.h"

namespace qvn {

struct Sys {
  static UniqueFd open(const std::string& path, int flags);
  // read(2), retried on EINTR. Returns -1 on failure (EAGAIN included).
  static ssize_t read(int fd, void* buf, std::size_t size);
  // poll(2), retried on EINTR with the same timeout. Returns -1 on failure.
  static int poll(pollfd* fds, nfds_t count, int timeoutMs);
  // The whole content of a small file that stat cannot size (/proc files), or nullopt.
  // Refuses more than `maxBytes`.
  static std::optional<std::string> readWhole(const std::string& path, std::size_t maxBytes);
  // The target of a symbolic link as stored, or nullopt.
  static std::optional<std::string> readLink(const std::string& path);
  // Whether the folder at `path` can be listed and what is in it examined: it opens for
  // reading and may be searched (its "." resolves through it).
  static bool canList(const std::string& path);
  // Whether a folder stands at `path`, following symbolic links.
  static bool isDirectory(const std::string& path);
  // The canonical absolute path (all links resolved), or nullopt when it does not exist.
  static std::optional<std::string> realPath(const std::string& path);

  // Gives the free memory of every malloc arena back to the kernel (malloc_trim): memory a
  // large piece of work freed stays resident otherwise, in the arena of the thread that freed it.
  static void trimHeap();
  // For a long-running process: allocations of kOwnPagesBytes and more get pages of their own,
  // returned to the kernel when freed, and the arenas keep malloc's fixed 128 KiB limit of free
  // memory at their top. By default glibc raises both limits after the first large free (up to
  // 32 and 64 MiB), and then the hits of one large search stay resident in the arena of each
  // thread that swept them, where malloc_trim does not reach, for the life of the process.
  static void keepHeapLean();
  static constexpr int kOwnPagesBytes = 4 << 20;

  // A wake-up signal between threads (an eventfd, non-blocking): one side signals, the other
  // polls the descriptor for POLLIN and clears it.
  static UniqueFd wakeFd();
  static void signalWake(int fd);
  static void clearWake(int fd);

  // A one-shot timer on the monotonic clock (a timerfd, non-blocking): armed for a moment in
  // the steady clock's seconds, it becomes readable for POLLIN from that moment, without the
  // rounding to milliseconds of a poll timeout; reading it with clearWake() makes it unreadable
  // again. A moment already past makes it readable at once.
  static UniqueFd timerFd();
  static void armTimer(int fd, double steadySeconds);
};

}  // namespace qvn

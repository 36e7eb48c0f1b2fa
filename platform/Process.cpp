/*
 * Starts a child in a session of its own with posix_spawn, gathers its output through two pipes
 * and waits for it in a single poll loop that also enforces the time-out. Each turn of that loop
 * sends a signal if one is due, works out how long to sleep, polls, reads the ready pipes and then
 * tries to reap the child. After the reaping, the wait status is decoded and a bounded drain takes
 * what is left in the pipes. Fd guards own the descriptors and a Sink borrows one of them, so a
 * guard that has gone back to -1 marks a finished stream.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

extern char** environ;

namespace qvn {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kKillGrace = 1.0;                       // seconds between SIGTERM and SIGKILL
constexpr std::size_t kDrainLimit = std::size_t(4) << 20;  // bytes read after the exit

// Owns one descriptor, with -1 for none. Copying is deleted because two owners would close the
// same number twice; reset may be called repeatedly.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Gives a descriptor that poll can watch for the child's exit, or -1 where the headers or the
// kernel lack the call. The caller then falls back to short polling slices.
int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

// One output stream being collected.
struct Sink {
  Fd* fd;
  std::string* text;
  std::size_t limit;
  bool* truncated;

  // Reads what is there. Returns the bytes read; closes the descriptor at its end.
  std::size_t readOnce() {
    char buf[16384];
    for (;;) {
      ssize_t n = ::read(fd->fd, buf, sizeof buf);
      if (n > 0) {
        // With a limit of 20000 and 16384 bytes already kept, a full read of 16384 keeps 3616 and
        // sets the truncated flag.
        std::size_t room = text->size() < limit ? limit - text->size() : 0;
        std::size_t keep = std::min(room, static_cast<std::size_t>(n));
        text->append(buf, keep);
        if (keep < static_cast<std::size_t>(n)) *truncated = true;
        // The count includes dropped bytes, so the final drain measures what was read and not what
        // was stored.
        return static_cast<std::size_t>(n);
      }
      if (n < 0 && errno == EINTR) continue;
      // The pipe is empty but still has a writer, so the descriptor stays open for a later poll.
      if (n < 0 && errno == EAGAIN) return 0;
      // End of file and real read errors both finish the stream; the poll loops leave out a
      // descriptor of -1.
      fd->reset();
      return 0;
    }
  }
};

void setStatus(ProcessResult& r, int wstatus) {
  if (WIFEXITED(wstatus)) {
    r.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    r.signal = WTERMSIG(wstatus);
    // SIGKILL, signal 9, gives 137.
    r.status = 128 + r.signal;
  }
}

}  // namespace

ProcessResult Process::run(const std::string& executable, const std::vector<std::string>& args,
                           const ProcessOptions& options) {
  ProcessResult result;
  if (executable.empty()) {
    result.launchError = ENOENT;
    return result;
  }

  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (options.captureOutput) {
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
      result.launchError = errno;
      return result;
    }
    // The guards do not exist yet, so a failure here has to close the first pipe by hand.
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
      result.launchError = errno;
      ::close(outPipe[0]);
      ::close(outPipe[1]);
      return result;
    }
  }
  Fd outRead(outPipe[0]), outWrite(outPipe[1]), errRead(errPipe[0]), errWrite(errPipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.captureOutput) {
    // The copies on 1 and 2 do not carry the close-on-exec flag, while the original pipe ends do
    // and vanish at the exec.
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A child inherits blocked and ignored signals. Without this reset, a caller that blocks SIGTERM
  // would pass that on, and the polite half of the time-out would have no effect.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // The new session makes the child the leader of a process group numbered like its pid, which is
  // what lets a signal to -pid reach the group.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  // The vector borrows the characters of `executable` and `args`, which outlive the spawn call.
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  bool searchPath = executable.find('/') == std::string::npos;
  int rc = searchPath ? ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                      : ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must give up its write ends, or the pipes would never report end of file.
  outWrite.reset();
  errWrite.reset();
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) {
    result.launchError = rc;
    return result;
  }
  result.launched = true;

  for (Fd* f : {&outRead, &errRead})
    if (f->fd >= 0) ::fcntl(f->fd, F_SETFL, ::fcntl(f->fd, F_GETFL) | O_NONBLOCK);

  // Each stream has its own limit, but both report into one truncated flag.
  Sink sinks[2] = {{&outRead, &result.out, options.outputLimit, &result.truncated},
                   {&errRead, &result.err, options.outputLimit, &result.truncated}};
  Fd pidFd(openPidFd(pid));

  const Clock::time_point start = Clock::now();
  std::optional<Clock::time_point> termAt, killAt;
  if (options.timeout > 0)  // a year at most, so the sum cannot overflow
    termAt = start + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(std::min(options.timeout, 3.2e7)));
  bool termSent = false, killSent = false;
  const pid_t target = options.end == ProcessOptions::End::group ? -pid : pid;
  bool reaped = false, statusKnown = false;
  int wstatus = 0;

  // True once there is nothing more to wait for, false while the child still runs.
  auto tryReap = [&] {
    for (;;) {
      pid_t w = ::waitpid(pid, &wstatus, WNOHANG);
      if (w == pid) {
        statusKnown = true;
        return true;
      }
      if (w < 0 && errno == EINTR) continue;
      // Someone else reaped it: it is gone, its status unknown.
      return w < 0 && errno == ECHILD;
    }
  };

  while (!reaped) {
    Clock::time_point now = Clock::now();
    if (termAt && !termSent && now >= *termAt) {
      ::kill(target, SIGTERM);
      termSent = true;
      // Set when SIGTERM is sent, so a child that handles the signal and exits with 0 still counts
      // as timed out.
      result.timedOut = true;
      // The grace period runs from the moment of sending, not from the planned deadline.
      killAt = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kKillGrace));
    }
    if (killAt && !killSent && now >= *killAt) {
      ::kill(target, SIGKILL);
      killSent = true;
    }

    int waitMs = -1;
    auto until = [&](Clock::time_point t) {
      // The cast rounds down, so one is added: with 2.4 ms left the wait is 3 ms, and poll does
      // not wake just short of the deadline and spin. Longer waits are cut to a minute and worked
      // out again next turn.
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count() + 1;
      int v = static_cast<int>(std::max<long long>(0, std::min<long long>(ms, 60000)));
      waitMs = waitMs < 0 ? v : std::min(waitMs, v);
    };
    if (termAt && !termSent) until(*termAt);
    if (killAt && !killSent) until(*killAt);
    // Nothing wakes poll at the child's exit here, so the wait is kept short and waitpid is asked
    // every turn.
    if (pidFd.fd < 0) waitMs = waitMs < 0 ? 10 : std::min(waitMs, 10);

    pollfd fds[3];
    int n = 0;
    int pidIndex = -1, sinkIndex[2] = {-1, -1};
    if (pidFd.fd >= 0) {
      pidIndex = n;
      fds[n++] = {pidFd.fd, POLLIN, 0};
    }
    for (int i = 0; i < 2; ++i)
      if (sinks[i].fd->fd >= 0) {
        sinkIndex[i] = n;
        fds[n++] = {sinks[i].fd->fd, POLLIN, 0};
      }
    // With neither a process descriptor nor open pipes, the 10 ms slices above do the waiting.
    int ready = ::poll(fds, static_cast<nfds_t>(n), waitMs);
    if (ready < 0 && errno != EINTR) {
      // Should not happen; fall back to a blocking wait so the child is never left behind.
      if (!termAt) {
        pid_t w;
        while ((w = ::waitpid(pid, &wstatus, 0)) < 0 && errno == EINTR) {}
        statusKnown = w == pid;
        reaped = true;
        break;
      }
    }
    for (int i = 0; i < 2; ++i)
      if (sinkIndex[i] >= 0 && (fds[sinkIndex[i]].revents & (POLLIN | POLLHUP | POLLERR)))
        sinks[i].readOnce();
    if (pidIndex < 0 || (ready > 0 && (fds[pidIndex].revents & (POLLIN | POLLHUP | POLLERR))))
      reaped = tryReap();
  }
  if (statusKnown) setStatus(result, wstatus);

  // What the program wrote before it ended is in the pipes now; a child it left behind may
  // hold them open, so take only what is there.
  std::size_t drained = 0;
  // A surviving child may go on writing, so the byte limit is what ends this loop in that case.
  while (drained < kDrainLimit) {
    pollfd fds[2];
    int n = 0;
    Sink* which[2];
    for (Sink& s : sinks)
      if (s.fd->fd >= 0) {
        which[n] = &s;
        fds[n++] = {s.fd->fd, POLLIN, 0};
      }
    if (n == 0) break;
    int ready = ::poll(fds, static_cast<nfds_t>(n), 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    std::size_t got = 0;
    bool closed = false;
    for (int i = 0; i < n; ++i)
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        got += which[i]->readOnce();
        if (which[i]->fd->fd < 0) closed = true;
      }
    // No bytes and no closed stream means no progress. A stream that just closed does count, since
    // the other may still hold data.
    if (got == 0 && !closed) break;
    drained += got;
  }
  return result;
}

}  // namespace qvn

/*
 * Sends the signal's number through the pipe, so the callback learns which one came. The
 * constructor publishes the write end in a global for the handler, and drain() empties the read
 * end. The destructor restores the old handlers before it withdraws the descriptor.
 */
#include "shell/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

namespace qvn {

namespace {

std::atomic<int> gWriteFd{-1};
struct sigaction gOldTerm {};
struct sigaction gOldInt {};

void onSignal(int sig) {
  // write() can change errno, which the interrupted code may be about to read.
  int saved = errno;
  int fd = gWriteFd.load();
  if (fd >= 0) {
    unsigned char byte = static_cast<unsigned char>(sig);
    // A full pipe already holds a wake-up; the byte may be dropped.
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_ = UniqueFd(fds[0]);
  write_ = UniqueFd(fds[1]);
  // Stored before the handlers go in, so the first signal finds the pipe.
  gWriteFd.store(write_.get());
  notifier_ = std::make_unique<QSocketNotifier>(read_.get(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);
  struct sigaction sa {};
  sa.sa_handler = &::qvn::onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, &gOldTerm);
  ::sigaction(SIGINT, &sa, &gOldInt);
  installed_ = true;
}

TerminationSignals::~TerminationSignals() {
  if (installed_) {
    ::sigaction(SIGTERM, &gOldTerm, nullptr);
    ::sigaction(SIGINT, &gOldInt, nullptr);
  }
  gWriteFd.store(-1);
}

void TerminationSignals::drain() {
  unsigned char buf[64];
  ssize_t n;
  // Signals that pile up give one call, with the newest: bytes 2 then 15 report 15.
  int last = 0;
  while ((n = ::read(read_.get(), buf, sizeof buf)) > 0) last = buf[n - 1];
  if (last != 0 && onSignal_) onSignal_(last);
}

}  // namespace qvn

/*
 * Waits on a background thread for changes to the mount table and, if a GVFS folder is given,
 * lists its shares again on each round. Either change posts one task to the loop, which calls
 * onChange there. The thread owns a share of the state while posted tasks hold it weakly, so a
 * late task finds it gone or marked as retired.
 */
#include "platform/MountWatcher.h"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Sys.h"
#include "platform/Volumes.h"

namespace qvn {

namespace {

std::vector<std::string> sharesIn(const std::string& gvfs) {
  std::vector<std::string> points;
  for (Volume& v : Volumes::gvfsShares(gvfs)) points.push_back(std::move(v.mountPoint));
  return points;
}

}  // namespace

struct MountWatcher::Impl {
  MainLoop* loop = nullptr;
  std::function<void()> onChange;
  UniqueFd table;
  UniqueFd wake;
  std::string gvfs;
  std::vector<std::string> shares;  // the last listing of `gvfs` (watching thread)
  int gvfsEveryMs = -1;
  std::thread thread;
  std::atomic<bool> stopping{false};
  // True from posting a task until it starts, so a burst of changes leads to one call.
  std::atomic<bool> callPending{false};
  // Held while onChange runs and while stop() retires the callback.
  std::recursive_mutex callMutex;
  bool alive = true;  // guarded by callMutex

  void report(const std::shared_ptr<Impl>& self) {
    if (callPending.exchange(true)) return;
    loop->post([weak = std::weak_ptr<Impl>(self)] {
      // The strong reference keeps the state alive through onChange, even if that destroys the
      // watcher.
      std::shared_ptr<Impl> impl = weak.lock();
      if (!impl) return;
      // The mutex is recursive so that onChange may call stop() on this same thread.
      std::lock_guard lock(impl->callMutex);
      // Cleared before the call, so a change during onChange posts another one.
      impl->callPending.store(false);
      if (impl->alive) impl->onChange();
    });
  }

  void watch(const std::shared_ptr<Impl>& self) {
    pollfd fds[2] = {{wake.get(), POLLIN, 0}, {table.get(), POLLPRI, 0}};
    const nfds_t count = table ? 2 : 1;
    while (!stopping.load()) {
      fds[0].revents = fds[1].revents = 0;
      // Without a GVFS folder there is nothing to list again, so the wait has no time limit.
      if (Sys::poll(fds, count, gvfs.empty() ? -1 : gvfsEveryMs) < 0) return;
      // Only stop() signals this descriptor, so any event on it ends the thread.
      if (fds[0].revents) return;
      bool changed = false;
      if (count == 2) {
        if (fds[1].revents & (POLLPRI | POLLERR)) {
          changed = true;
        } else if (fds[1].revents & POLLNVAL) {
          if (gvfs.empty()) return;
          table.reset();  // the table is lost: go on with the GVFS folder alone
          // poll() skips a negative descriptor, so `count` can stay 2.
          fds[1].fd = -1;
        }
      }
      if (!gvfs.empty()) {
        std::vector<std::string> now = sharesIn(gvfs);
        if (now != shares) {
          shares = std::move(now);
          changed = true;
        }
      }
      if (changed) report(self);
    }
  }
};

MountWatcher::MountWatcher(MainLoop& loop, std::function<void()> onChange, const std::string& mountInfoPath,
                           const std::string& gvfsFolder, double gvfsEvery)
    : impl_(std::make_shared<Impl>()) {
  impl_->loop = &loop;
  impl_->onChange = std::move(onChange);
  if (!mountInfoPath.empty()) impl_->table = Sys::open(mountInfoPath, O_RDONLY);
  impl_->gvfs = gvfsFolder;
  // Whole milliseconds, rounded up: 0.0015 s becomes 2. The clamp keeps the value from 1 to
  // 3600000, so it fits an int and never means an endless wait.
  double ms = std::ceil(std::clamp(gvfsEvery, 0.001, 3600.0) * 1000);
  impl_->gvfsEveryMs = static_cast<int>(ms);
  impl_->wake = Sys::wakeFd();
  // With nothing to watch, or no way to wake the thread, none is started and active() stays false.
  if ((!impl_->table && impl_->gvfs.empty()) || !impl_->wake) {
    impl_->table.reset();
    impl_->gvfs.clear();
    return;
  }
  // Listed before the thread starts, so a share that comes after the constructor is a change.
  if (!impl_->gvfs.empty()) impl_->shares = sharesIn(impl_->gvfs);
  impl_->thread = std::thread([self = impl_] { self->watch(self); });
}

MountWatcher::~MountWatcher() { stop(); }

bool MountWatcher::active() const { return impl_->thread.joinable(); }

// Can be called again, as a joined thread is no longer joinable. Taking callMutex waits for an
// onChange running on another thread; a task still queued then finds `alive` false and skips the
// call.
void MountWatcher::stop() {
  if (impl_->thread.joinable()) {
    impl_->stopping.store(true);
    Sys::signalWake(impl_->wake.get());
    impl_->thread.join();
  }
  std::lock_guard lock(impl_->callMutex);
  impl_->alive = false;
}

}  // namespace qvn

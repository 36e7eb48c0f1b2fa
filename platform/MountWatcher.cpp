#include "platform/MountWatcher.h"

#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/Sys.h"

namespace qvn {

struct MountWatcher::Impl {
  MainLoop* loop = nullptr;
  std::function<void()> onChange;
  UniqueFd table;
  UniqueFd wake;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<bool> callPending{false};
  // Held while onChange runs and while stop() retires the callback.
  std::recursive_mutex callMutex;
  bool alive = true;  // guarded by callMutex

  void watch(const std::shared_ptr<Impl>& self) {
    pollfd fds[2] = {{table.get(), POLLPRI, 0}, {wake.get(), POLLIN, 0}};
    while (!stopping.load()) {
      fds[0].revents = fds[1].revents = 0;
      if (Sys::poll(fds, 2, -1) < 0) return;
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLPRI | POLLERR)) {
        if (callPending.exchange(true)) continue;
        loop->post([weak = std::weak_ptr<Impl>(self)] {
          std::shared_ptr<Impl> impl = weak.lock();
          if (!impl) return;
          std::lock_guard lock(impl->callMutex);
          impl->callPending.store(false);
          if (impl->alive) impl->onChange();
        });
      } else if (fds[0].revents & POLLNVAL) {
        return;
      }
    }
  }
};

MountWatcher::MountWatcher(MainLoop& loop, std::function<void()> onChange, const std::string& mountInfoPath)
    : impl_(std::make_shared<Impl>()) {
  impl_->loop = &loop;
  impl_->onChange = std::move(onChange);
  impl_->table = Sys::open(mountInfoPath, O_RDONLY);
  impl_->wake = Sys::wakeFd();
  if (!impl_->table || !impl_->wake) {
    impl_->table.reset();
    return;
  }
  impl_->thread = std::thread([self = impl_] { self->watch(self); });
}

MountWatcher::~MountWatcher() { stop(); }

bool MountWatcher::active() const { return impl_->table.valid() && impl_->thread.joinable(); }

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

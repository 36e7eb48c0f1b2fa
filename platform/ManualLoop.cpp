/*
 * Keeps posted tasks in a queue and timers in a map sorted by deadline, both under one mutex.
 * runPending() and advance() take out one entry at a time and run it with the mutex released, so a
 * task can post, schedule or read the clocks. Time moves only in advance(), apart from
 * setWallNow() on the wall clock.
 */
#include "platform/ManualLoop.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace qvn {
namespace {

constexpr double kMinInterval = 0.001;  // every(0) would otherwise never let advance() end

double nonNegative(double seconds) { return seconds > 0 ? seconds : 0; }  // NaN counts as 0

}  // namespace

struct ManualLoop::Impl {
  struct Timer {
    Task task;
    // Shared with the Cancellable handed out, so cancelling needs no access to the map.
    std::shared_ptr<std::atomic<bool>> cancelled;
    double interval = 0;  // 0 for a one-shot timer
  };
  using TimerKey = std::pair<double, std::uint64_t>;

  mutable std::mutex mutex;
  std::deque<Task> posted;
  std::map<TimerKey, Timer> timers;
  // Second half of the timer key: keeps timers with equal deadlines apart and in scheduling order.
  std::uint64_t nextSeq = 0;
  double now = 0;
  double wall = 0;

  Cancellable schedule(double delay, double interval, Task task) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // An empty task is never stored; the caller gets a handle that is already cancelled.
    if (!task) {
      flag->store(true);
      return Cancellable(flag);
    }
    std::lock_guard lock(mutex);
    timers.emplace(TimerKey{now + delay, nextSeq++}, Timer{std::move(task), flag, interval});
    return Cancellable(flag);
  }
};

ManualLoop::ManualLoop(double wallStart) : impl_(std::make_unique<Impl>()) { impl_->wall = wallStart; }
ManualLoop::~ManualLoop() = default;

void ManualLoop::post(Task task) {
  if (!task) return;
  std::lock_guard lock(impl_->mutex);
  impl_->posted.push_back(std::move(task));
}

Cancellable ManualLoop::after(double seconds, Task task) {
  return impl_->schedule(nonNegative(seconds), 0, std::move(task));
}

Cancellable ManualLoop::every(double seconds, Task task) {
  double interval = std::max(nonNegative(seconds), kMinInterval);
  return impl_->schedule(interval, interval, std::move(task));
}

double ManualLoop::now() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->now;
}

double ManualLoop::wallNow() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->wall;
}

void ManualLoop::setWallNow(double seconds) {
  std::lock_guard lock(impl_->mutex);
  impl_->wall = seconds;
}

std::size_t ManualLoop::runPending() {
  std::size_t count = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(impl_->mutex);
      if (impl_->posted.empty()) break;
      task = std::move(impl_->posted.front());
      impl_->posted.pop_front();
    }
    task();
    ++count;
  }
  return count;
}

// With every(2) set at time 0, advance(5) runs it at 2 and 4, leaves it due at 6 and ends with the
// clock at 5.
std::size_t ManualLoop::advance(double seconds) {
  std::size_t count = runPending();
  double target;
  {
    std::lock_guard lock(impl_->mutex);
    // Fixed before any timer runs, so a timer that a task adds also runs in this call if it falls
    // due by then.
    target = impl_->now + nonNegative(seconds);
  }
  for (;;) {
    Impl::Timer timer;
    double deadline;
    {
      std::lock_guard lock(impl_->mutex);
      auto first = impl_->timers.begin();
      if (first == impl_->timers.end() || first->first.first > target) break;
      deadline = first->first.first;
      timer = std::move(first->second);
      impl_->timers.erase(first);
      // A cancelled timer is dropped without moving the clocks or being counted.
      if (timer.cancelled->load()) continue;
      // The clocks stand at the timer's deadline while it runs.
      impl_->wall += deadline - impl_->now;
      impl_->now = deadline;
    }
    timer.task();
    ++count;
    // Checked again because the task may have cancelled its own timer.
    if (timer.interval > 0 && !timer.cancelled->load()) {
      std::lock_guard lock(impl_->mutex);
      impl_->timers.emplace(Impl::TimerKey{deadline + timer.interval, impl_->nextSeq++}, std::move(timer));
    }
    count += runPending();
  }
  {
    std::lock_guard lock(impl_->mutex);
    impl_->wall += target - impl_->now;
    impl_->now = target;
  }
  // Picks up work other threads posted since the last run; it sees the final time.
  return count + runPending();
}

std::size_t ManualLoop::pendingCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->posted.size();
}

// Cancelled timers stay in the map until their deadline comes up, so they are filtered out here.
std::size_t ManualLoop::timerCount() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<std::size_t>(std::count_if(impl_->timers.begin(), impl_->timers.end(),
                                                [](const auto& t) { return !t.second.cancelled->load(); }));
}

}  // namespace qvn

/*
 * Runs posted tasks and timers on whichever thread calls run(), runFor() or runUntil(). Those
 * three loop over the same steps: turn() executes what is ready, takeQuit() looks for a stop
 * request, and waitForWork() sleeps until something changes. The queue, timer map and quit flag
 * sit behind one mutex, which is released while tasks run, so a task may itself post, schedule or
 * quit.
 */
#include "platform/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace qvn {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMinInterval = 0.001;  // every(0) would otherwise spin
constexpr auto kPredicatePoll = std::chrono::milliseconds(50);
// With nanosecond ticks this is 3e18, below the 64-bit limit of about 9.2e18, which leaves room to
// add the current time.
constexpr double kMaxDelay = 3.0e9;  // about a century; keeps time arithmetic in range

Clock::duration toDuration(double seconds) {
  // Written as a negation so that NaN also gives zero.
  if (!(seconds > 0)) return Clock::duration::zero();
  seconds = std::min(seconds, kMaxDelay);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

struct RunLoop::Impl {
  struct Timer {
    Task task;
    std::shared_ptr<std::atomic<bool>> cancelled;
    Clock::duration interval;  // zero for a one-shot timer
  };
  using TimerKey = std::pair<Clock::time_point, std::uint64_t>;

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> posted;
  // Ordered by deadline, then by sequence number, so the first entry is the next due and equal
  // deadlines run in scheduling order.
  std::map<TimerKey, Timer> timers;
  std::uint64_t nextSeq = 0;
  bool quitRequested = false;

  Cancellable schedule(Clock::duration delay, Clock::duration interval, Task task) {
    // The timer and the returned handle share this flag; an empty task gets a handle already
    // marked cancelled and no timer.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    if (!task) {
      flag->store(true);
      return Cancellable(flag);
    }
    {
      std::lock_guard lock(mutex);
      timers.emplace(TimerKey{Clock::now() + delay, nextSeq++}, Timer{std::move(task), flag, interval});
    }
    wake.notify_all();
    return Cancellable(flag);
  }

  // Runs what is posted now, then the timers due now. Returns false when nothing ran.
  bool turn() {
    std::deque<Task> batch;
    {
      std::lock_guard lock(mutex);
      // Taking the whole queue at once means tasks posted by this batch wait for the next turn, so
      // a task that reposts itself cannot keep the timers from running.
      batch.swap(posted);
    }
    bool ran = !batch.empty();
    for (Task& t : batch) {
      t();
      t = nullptr;
    }
    for (;;) {
      Timer timer;
      TimerKey key;
      {
        std::lock_guard lock(mutex);
        if (timers.empty() || timers.begin()->first.first > Clock::now()) break;
        key = timers.begin()->first;
        timer = std::move(timers.begin()->second);
        timers.erase(timers.begin());
      }
      // A cancelled timer stays in the map until its deadline and is discarded here.
      if (timer.cancelled->load()) continue;
      timer.task();
      ran = true;
      // Checked again because the task may have cancelled its own timer.
      if (timer.interval != Clock::duration::zero() && !timer.cancelled->load()) {
        Clock::time_point next = key.first + timer.interval;
        Clock::time_point now = Clock::now();
        // With a 100 ms interval and a deadline of 1000, finishing at 1030 gives 1100, but
        // finishing at 1350 gives 1450.
        if (next <= now) next = now + timer.interval;  // late: no burst of catch-up runs
        std::lock_guard lock(mutex);
        timers.emplace(TimerKey{next, nextSeq++}, std::move(timer));
      }
    }
    return ran;
  }

  // Waits for work until `limit`. Returns at once when work is ready or quit was requested.
  void waitForWork(Clock::time_point limit) {
    std::unique_lock lock(mutex);
    for (;;) {
      if (quitRequested || !posted.empty()) return;
      Clock::time_point now = Clock::now();
      if (!timers.empty() && timers.begin()->first.first <= now) return;
      if (now >= limit) return;
      Clock::time_point until = limit;
      if (!timers.empty()) until = std::min(until, timers.begin()->first.first);
      wake.wait_until(lock, until);
    }
  }

  // Reading clears the request, so one quit() ends one loop.
  bool takeQuit() {
    std::lock_guard lock(mutex);
    bool q = quitRequested;
    quitRequested = false;
    return q;
  }
};

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {}
RunLoop::~RunLoop() = default;

void RunLoop::post(Task task) {
  if (!task) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->posted.push_back(std::move(task));
  }
  impl_->wake.notify_all();
}

Cancellable RunLoop::after(double seconds, Task task) {
  return impl_->schedule(toDuration(seconds), Clock::duration::zero(), std::move(task));
}

Cancellable RunLoop::every(double seconds, Task task) {
  Clock::duration interval = toDuration(std::max(seconds, kMinInterval));
  return impl_->schedule(interval, interval, std::move(task));
}

double RunLoop::now() const {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

double RunLoop::wallNow() const {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void RunLoop::run() {
  for (;;) {
    // A quit() made before run() returns here, before any task runs.
    if (impl_->takeQuit()) return;
    impl_->turn();
    if (impl_->takeQuit()) return;
    impl_->waitForWork(Clock::time_point::max());
  }
}

void RunLoop::quit() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->quitRequested = true;
  }
  impl_->wake.notify_all();
}

void RunLoop::runFor(double seconds) {
  Clock::time_point end = Clock::now() + toDuration(seconds);
  for (;;) {
    // Comes before the time check, so even a zero duration gets one turn.
    impl_->turn();
    if (impl_->takeQuit() || Clock::now() >= end) return;
    impl_->waitForWork(end);
  }
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeout) {
  Clock::time_point end = Clock::now() + toDuration(timeout);
  for (;;) {
    if (done()) return true;
    impl_->turn();
    if (done()) return true;
    if (impl_->takeQuit() || Clock::now() >= end) return done();
    // The predicate may change without a wake-up, so each sleep is capped at 50 ms.
    impl_->waitForWork(std::min(end, Clock::now() + kPredicatePoll));
  }
}

}  // namespace qvn

#pragma once
// A main loop for tests of work that finishes on other threads: tasks posted from workers run
// on the test's thread while it waits for an outcome. Timers are not run. The time limit only
// guards against a hang; nothing depends on it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/MainLoop.h"

namespace qvn::test {

class WaitLoop : public MainLoop {
 public:
  void post(Task task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    cv_.notify_all();
  }
  Cancellable after(double, Task) override { return {}; }
  Cancellable every(double, Task) override { return {}; }
  double now() const override { return 0; }
  double wallNow() const override { return 0; }

  // Runs posted tasks until `done` holds; false when nothing came for `limit`.
  bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    return true;
  }

  // The one loop of the test program, set as the main loop. It is never destroyed, so a worker
  // that posts late never finds it gone.
  static WaitLoop& shared() {
    static WaitLoop* loop = [] {
      auto* l = new WaitLoop;
      MainLoop::setMain(l);
      return l;
    }();
    MainLoop::setMain(loop);
    return *loop;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
};

}  // namespace qvn::test

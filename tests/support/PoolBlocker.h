#pragma once
// Holds every thread of the shared pool (and more) inside a task until released or destroyed,
// the way a thread blocked in a read that never returns would.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/Queue.h"

namespace qvn::test {

class PoolBlocker {
 public:
  // More tasks than the pool has threads, so every thread is taken and work waits behind them.
  static constexpr int kTasks = 8;

  PoolBlocker() {
    for (int i = 0; i < kTasks; ++i)
      GlobalQueue::async(Qos::userInitiated, [this] {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        ++ended_;
        changed_.notify_all();
      });
    // Wait until at least one pool thread is held (all of them are once the queue is drained).
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return started_ > 0; });
  }
  ~PoolBlocker() {
    release();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ended_ == kTasks; });
  }
  PoolBlocker(const PoolBlocker&) = delete;
  PoolBlocker& operator=(const PoolBlocker&) = delete;

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  int ended_ = 0;
  bool released_ = false;
};

}  // namespace qvn::test

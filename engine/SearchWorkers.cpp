#include "engine/SearchWorkers.h"

#include <algorithm>
#include <system_error>

namespace qvn {

namespace {

// Most threads the workers start, e.g. 7 on an 8-core machine.
constexpr unsigned kMaxThreads = 7;

}  // namespace

SearchWorkers& SearchWorkers::shared() {
  // Never destroyed: its threads sleep until the process ends.
  static SearchWorkers* workers = new SearchWorkers;
  return *workers;
}

SearchWorkers::SearchWorkers() {
  unsigned hw = std::thread::hardware_concurrency();
  unsigned want = std::min(kMaxThreads, hw > 1 ? hw - 1 : 0);
  for (unsigned k = 0; k < want; ++k) {
    try {
      threads_.emplace_back([this] { loop(); });
    } catch (const std::system_error&) {
      break;  // fewer threads; the callers do the rest
    }
  }
}

void SearchWorkers::loop() {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [&] { return job_ != seen; });
    seen = job_;
    guard.unlock();
    drain();
    guard.lock();
  }
}

void SearchWorkers::drain() {
  std::unique_lock<std::mutex> guard(lock_);
  while (task_ && next_ < count_) {
    const unsigned k = next_++;
    ++running_;
    const std::function<void(unsigned)>* task = task_;
    guard.unlock();
    (*task)(k);
    guard.lock();
    if (--running_ == 0 && next_ >= count_) finished_.notify_all();
  }
}

void SearchWorkers::run(unsigned count, const std::function<void(unsigned)>& task) {
  std::unique_lock<std::mutex> mine(busy_, std::try_to_lock);
  if (!mine.owns_lock() || threads_.empty() || count <= 1) {
    for (unsigned k = 0; k < count; ++k) task(k);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    running_ = 0;
    ++job_;
  }
  wake_.notify_all();
  drain();
  std::unique_lock<std::mutex> guard(lock_);
  finished_.wait(guard, [&] { return next_ >= count_ && running_ == 0; });
  task_ = nullptr;
  count_ = 0;
}

}  // namespace qvn

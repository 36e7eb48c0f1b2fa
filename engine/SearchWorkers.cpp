#include "engine/SearchWorkers.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qvn {

namespace {

// Most threads the workers start, e.g. 7 on an 8-core machine.
constexpr unsigned kMaxThreads = 7;
// How long a worker that ran out of work stays awake for the next job, and the longest a caller
// waits awake for the workers to finish before it sleeps. Waking a sleeping thread takes tens of
// microseconds, about as long as a phase of a search over a large table.
constexpr auto kWorkerSpin = std::chrono::microseconds(200);
constexpr auto kCallerSpin = std::chrono::milliseconds(2);

// Waits while `busy()` holds, for at most `limit`; true when it stopped holding.
template <class Busy>
bool spinWhile(Busy&& busy, std::chrono::steady_clock::duration limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (unsigned k = 1;; ++k) {
    if (!busy()) return true;
#if defined(__x86_64__)
    _mm_pause();
#endif
    if (k % 64 == 0 && std::chrono::steady_clock::now() >= until) return !busy();
  }
}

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
  for (;;) {
    spinWhile([&] { return job_.load(std::memory_order_acquire) == seen; }, kWorkerSpin);
    {
      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait(guard, [&] { return job_.load(std::memory_order_relaxed) != seen; });
      seen = job_.load(std::memory_order_relaxed);
    }
    drain();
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
    unfinished_.fetch_sub(1, std::memory_order_release);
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
    unfinished_.store(count, std::memory_order_relaxed);
    job_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  drain();
  spinWhile([&] { return unfinished_.load(std::memory_order_acquire) != 0; }, kCallerSpin);
  std::unique_lock<std::mutex> guard(lock_);
  finished_.wait(guard, [&] { return next_ >= count_ && running_ == 0; });
  task_ = nullptr;
  count_ = 0;
}

}  // namespace qvn

#pragma once
// Serial work queues (one worker thread each, FIFO, delayed and cancellable items) and a global
// pool for work that needs no particular queue.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/Cancel.h"

namespace qvn {

enum class Qos { userInitiated, utility, background };

class SerialQueue {
 public:
  using Task = std::function<void()>;
  SerialQueue(std::string label, Qos qos);
  // Runs what was queued, then joins the worker. Delayed work not yet due is dropped.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const;
  void async(Task task);
  // Runs `task` after `seconds` (steady clock) unless cancelled first; items due at the same
  // time run in the order they were added.
  Cancellable asyncAfter(double seconds, Task task);
  // Runs `task` on the queue and waits for it; an exception it throws is rethrown here.
  // Never call from the queue itself (the task then runs at once, in place).
  void sync(Task task);
  // True when called from this queue's worker thread.
  bool isCurrent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A fixed pool of a few threads shared by the whole process; waiting work is taken in order of
// quality of service (userInitiated first), FIFO within one quality.
struct GlobalQueue {
  static void async(Qos qos, std::function<void()> task);
  // Runs body(0) … body(count - 1), spread over the pool with the calling thread taking part,
  // and returns once every call has returned. It waits only for calls already running on a pool
  // thread, never for pool work that has not started: with every pool thread busy or blocked
  // the caller runs all the calls itself. `body` may refer to the caller's stack.
  static void apply(Qos qos, std::size_t count, const std::function<void(std::size_t)>& body);
  // Destroys `garbage` on the pool, at background quality: freeing a structure of tens of
  // thousands of small allocations takes the main thread a millisecond or more it needs for
  // drawing. Nothing else may still use it.
  // The task holds the only reference: had the caller kept one until after posting, a pool
  // thread done first would leave the freeing to the caller.
  template <class T>
  static void dispose(T garbage) {
    async(Qos::background, [box = std::make_shared<T>(std::move(garbage))]() mutable { box.reset(); });
  }
};

}  // namespace qvn

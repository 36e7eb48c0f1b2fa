#pragma once
// Serial work queues (one worker thread each, FIFO, delayed and cancellable items) and a global
// pool for work that needs no particular queue.

#include <functional>
#include <memory>
#include <string>

#include "platform/Cancel.h"

namespace qvn {

enum class Qos { userInitiated, utility, background };

class SerialQueue {
 public:
  using Task = std::function<void()>;
  SerialQueue(std::string label, Qos qos);
  ~SerialQueue();  // Runs what was queued, then joins the worker.
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const;
  void async(Task task);
  Cancellable asyncAfter(double seconds, Task task);
  // Runs `task` on the queue and waits for it. Never call from the queue itself.
  void sync(Task task);
  // True when called from this queue's worker thread.
  bool isCurrent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct GlobalQueue {
  static void async(Qos qos, std::function<void()> task);
};

}  // namespace qvn

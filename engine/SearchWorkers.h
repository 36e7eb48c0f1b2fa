#pragma once
// A few threads, kept for the life of the process, that sweep parts of a large table while a
// search waits for them. Started on first use. A thread that ran out of work waits a little
// while awake, as the next phase of a search usually follows within microseconds, then sleeps on
// a condition variable.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qvn {

class SearchWorkers {
 public:
  // The process's workers: one fewer than the machine's cores, at most 7.
  static SearchWorkers& shared();

  // Runs task(0) ... task(count - 1), each once, on the workers and on the calling thread, and
  // returns when all have finished. Tasks are taken in increasing order as threads come free.
  // When another caller is using the workers, or none could be started, the calling thread
  // runs every task itself.
  void run(unsigned count, const std::function<void(unsigned)>& task);

  SearchWorkers(const SearchWorkers&) = delete;
  SearchWorkers& operator=(const SearchWorkers&) = delete;

 private:
  SearchWorkers();
  void loop();
  // Takes and runs tasks of the current job until none is left.
  void drain();

  std::mutex busy_;  // held by the caller whose job is running

  std::mutex lock_;
  std::condition_variable wake_, finished_;
  const std::function<void(unsigned)>* task_ = nullptr;
  unsigned count_ = 0;
  unsigned next_ = 0;     // next task to hand out
  unsigned running_ = 0;  // tasks handed out and not yet finished
  std::atomic<unsigned> unfinished_{0};  // tasks of the job not yet finished
  std::atomic<std::uint64_t> job_{0};
  std::vector<std::thread> threads_;
};

}  // namespace qvn

#pragma once
// A FIFO where the code under test expects a stored file, with a watchdog. A reader that opens
// it the blocking way would wait for a writer for ever; once `seconds` have passed the watchdog
// keeps opening and closing the FIFO's write end, which releases any such reader with an empty
// file, so the suite goes on and blocked() reports the fault. The time limit only guards
// against a hang; nothing depends on it.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qvn::test {

class FifoTrap {
 public:
  explicit FifoTrap(std::string path, double seconds = 5);
  // Stops the watchdog and removes the FIFO when it is still at the path.
  ~FifoTrap();
  FifoTrap(const FifoTrap&) = delete;
  FifoTrap& operator=(const FifoTrap&) = delete;

  // Whether the FIFO was made.
  bool made() const { return made_; }
  // Whether a reader was still waiting on the FIFO when the watchdog ran.
  bool blocked();

 private:
  void watch(double seconds);

  std::string path_;
  bool made_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool blocked_ = false;
  std::thread watchdog_;
};

}  // namespace qvn::test

#pragma once
// A main loop with a virtual clock, for tests. Nothing runs by itself: runPending() runs posted
// work, advance() moves the clock and runs the timers that fall due, in deadline order (equal
// deadlines in the order they were scheduled). post/after/every are safe from any thread; the
// running happens on the thread that calls runPending() or advance().

#include <cstddef>
#include <memory>

#include "platform/MainLoop.h"

namespace qvn {

class ManualLoop final : public MainLoop {
 public:
  // The monotonic clock starts at 0, the wall clock at `wallStart` seconds since 1970.
  explicit ManualLoop(double wallStart = 0);
  ~ManualLoop() override;
  ManualLoop(const ManualLoop&) = delete;
  ManualLoop& operator=(const ManualLoop&) = delete;

  void post(Task task) override;
  Cancellable after(double seconds, Task task) override;
  // Intervals under 1 ms count as 1 ms.
  Cancellable every(double seconds, Task task) override;
  double now() const override;
  double wallNow() const override;

  // Runs posted work in FIFO order until none is left, including work posted meanwhile.
  // Returns the number of tasks run.
  std::size_t runPending();
  // Moves both clocks forward by `seconds` (negative counts as 0). Posted work runs first;
  // then each timer due by the new time runs with the clock set to its deadline, followed by
  // the work it posted; a repeating timer is scheduled again one interval after its deadline
  // and may run several times. Finally the clock is set to the new time. Returns the number
  // of tasks and timers run.
  std::size_t advance(double seconds);
  // Sets the wall clock; advance() moves it on from there.
  void setWallNow(double seconds);

  // Posted tasks not yet run, and timers not yet due or cancelled.
  std::size_t pendingCount() const;
  std::size_t timerCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvn

#pragma once
// A main loop driven by the thread that calls run(): posted work runs in FIFO order, timers in
// deadline order. Used by the command-line modes and by end-to-end tests; the application
// binds MainLoop to the Qt event loop instead.

#include <functional>
#include <memory>

#include "platform/MainLoop.h"

namespace qvn {

class RunLoop final : public MainLoop {
 public:
  RunLoop();
  ~RunLoop() override;  // Work still queued is dropped without running.
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // Callable from any thread.
  void post(Task task) override;
  Cancellable after(double seconds, Task task) override;
  // Intervals under 1 ms count as 1 ms. A late run does not cause catch-up runs.
  Cancellable every(double seconds, Task task) override;
  // steady_clock seconds.
  double now() const override;
  // system_clock seconds since 1970.
  double wallNow() const override;

  // Runs work on the calling thread until quit() is called (from a task or another thread).
  // A quit() made while the loop is not running makes the next run() return at once.
  void run();
  void quit();
  // Runs work for `seconds`, then returns (earlier on quit()).
  void runFor(double seconds);
  // Runs work until `done()` is true or `timeout` seconds have passed (or quit()); returns the
  // last answer of `done()`. `done` is asked on the loop thread before the first wait, after
  // each piece of work and at least every 50 ms, so it may also watch state set by other
  // threads.
  bool runUntil(const std::function<bool()>& done, double timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvn

#pragma once
// The main loop bound to Qt's event loop on the GUI thread. post() is a queued invocation,
// after() and every() are precise QTimers; all three may be called from any thread and run
// their task on the thread that created the loop (the GUI thread). Cancelling stops a task
// that has not started; a cancelled repeating timer is stopped at its next tick.
//
// Create it on the GUI thread after the QCoreApplication, and keep it for as long as work may
// be posted to it (the program keeps it for the whole run).

#include <memory>

#include "platform/MainLoop.h"

class QObject;

namespace qvn {

class QtMainLoop final : public MainLoop {
 public:
  QtMainLoop();
  ~QtMainLoop() override;
  QtMainLoop(const QtMainLoop&) = delete;
  QtMainLoop& operator=(const QtMainLoop&) = delete;

  void post(Task task) override;
  Cancellable after(double seconds, Task task) override;
  // Intervals under 1 ms count as 1 ms.
  Cancellable every(double seconds, Task task) override;
  double now() const override;
  double wallNow() const override;

 private:
  // Lives on the GUI thread; every task runs in its context, so none runs after it is gone.
  std::unique_ptr<QObject> context_;
};

}  // namespace qvn

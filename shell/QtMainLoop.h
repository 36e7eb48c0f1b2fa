#pragma once
// The main loop bound to Qt's event loop on the GUI thread. post() appends to a queue of our
// own and wakes the GUI thread through an eventfd watched by a QSocketNotifier, so a worker
// thread that posts never calls into Qt. after() keeps its tasks by time and wakes the GUI
// thread through a timerfd set to the earliest: Qt's timers wait in whole milliseconds of a
// poll timeout and so run up to a millisecond late, which every search after a keystroke would
// pay. every() is a precise QTimer. Both are set up on the GUI thread (through post() when
// asked from elsewhere). All three may be called from any
// thread and run their task on the thread that created the loop. Posted tasks run in the order
// they were posted. Cancelling stops a task that has not started; a cancelled repeating timer
// is stopped at its next tick.
//
// Create it on the GUI thread after the QCoreApplication, and keep it for as long as work may
// be posted to it (the program keeps it for the whole run).

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/MainLoop.h"
#include "platform/UniqueFd.h"

class QObject;
class QSocketNotifier;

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
  // Runs the tasks posted so far (GUI thread).
  void drain();
  // Runs `task` right here on the GUI thread, else posts it there.
  void onGuiThread(Task task);
  // Runs the timed tasks that are due, then sets the timer for the next (GUI thread).
  void fire();
  void arm();

  struct Timed {
    std::shared_ptr<std::atomic<bool>> cancelled;
    Task task;
  };

  // Lives on the GUI thread; every timer runs in its context, so none runs after it is gone.
  std::unique_ptr<QObject> context_;
  UniqueFd wake_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::mutex mutex_;
  std::deque<Task> tasks_;  // guarded by mutex_
  UniqueFd timer_;
  std::unique_ptr<QSocketNotifier> timerNotifier_;
  std::multimap<double, Timed> timed_;  // by steady-clock moment; GUI thread only
};

}  // namespace qvn

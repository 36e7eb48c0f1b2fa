#pragma once
// The main thread's loop as the engine and the history see it. The application binds it to the
// Qt event loop; the command-line modes use RunLoop; tests use ManualLoop with a virtual clock.

#include <functional>
#include <memory>

#include "platform/Cancel.h"

namespace qvn {

class MainLoop {
 public:
  using Task = std::function<void()>;
  virtual ~MainLoop() = default;

  // Runs `task` on the main thread at a later turn. Callable from any thread.
  virtual void post(Task task) = 0;
  // Runs `task` once after `seconds`. Callable from any thread.
  virtual Cancellable after(double seconds, Task task) = 0;
  // Runs `task` every `seconds` until cancelled.
  virtual Cancellable every(double seconds, Task task) = 0;
  // Monotonic seconds of this loop's clock (virtual in tests).
  virtual double now() const = 0;
  // Wall-clock seconds since 1970 (virtual in tests).
  virtual double wallNow() const = 0;

  // The process-wide main loop. Must be set before any service uses it.
  static MainLoop& main();
  static void setMain(MainLoop* loop);
  static bool hasMain();
};

}  // namespace qvn

#pragma once
// Tells when volumes are mounted or unmounted: the kernel marks the mount table readable with
// priority after every change. Each change (a burst of them counts once while the call is
// still waiting to run) calls `onChange` on the given main loop.

#include <functional>
#include <memory>
#include <string>

#include "platform/MainLoop.h"

namespace qvn {

class MountWatcher {
 public:
  // Starts watching at once. `loop` must outlive the watcher. Without a readable mount table
  // the watcher stays idle (active() is false) and never calls back.
  MountWatcher(MainLoop& loop, std::function<void()> onChange,
               const std::string& mountInfoPath = "/proc/self/mountinfo");
  ~MountWatcher();  // stop()
  MountWatcher(const MountWatcher&) = delete;
  MountWatcher& operator=(const MountWatcher&) = delete;

  bool active() const;
  // Ends the watching thread. No call of `onChange` starts after it returns, unless it is
  // called from `onChange` itself.
  void stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace qvn

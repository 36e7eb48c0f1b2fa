#pragma once
// Tells when volumes are mounted or unmounted: the kernel marks the mount table readable with
// priority after every change. Shares the desktop mounts through GVFS all live in one FUSE
// mount and change nothing in the table, so the GVFS folder's list of shares is compared
// every few seconds as well. Each change (a burst of them counts once while the call is still
// waiting to run) calls `onChange` on the given main loop.

#include <functional>
#include <memory>
#include <string>

#include "platform/MainLoop.h"

namespace qvn {

class MountWatcher {
 public:
  // How often the GVFS folder is listed, in seconds.
  static constexpr double kGvfsEvery = 3;

  // Starts watching at once. `loop` must outlive the watcher. The mount table is watched when
  // it can be opened, the GVFS folder (see VolumeContainers::gvfsFolder()) when it is not
  // empty, whether it exists yet or not; its shares are first listed before the constructor
  // returns. With neither the watcher stays idle (active() is
  // false) and never calls back.
  MountWatcher(MainLoop& loop, std::function<void()> onChange,
               const std::string& mountInfoPath = "/proc/self/mountinfo",
               const std::string& gvfsFolder = "", double gvfsEvery = kGvfsEvery);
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

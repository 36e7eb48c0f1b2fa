#pragma once
// Holds the calling thread to file permissions as an ordinary user is held to them, also when the
// tests run as root: while a FileModes object lives, the capabilities that let root read and
// search any folder (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) are out of the thread's effective
// set. Capabilities belong to a thread, so only this thread and the threads it starts meanwhile
// are held; the others keep theirs. The set is put back when the object ends.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qvn::test {

class FileModes {
 public:
  FileModes() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
    held[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    changed_ = ::syscall(SYS_capset, &header_, held) == 0;
    applies_ = changed_ || ::geteuid() != 0;
  }
  ~FileModes() {
    if (changed_) ::syscall(SYS_capset, &header_, saved_);
  }
  FileModes(const FileModes&) = delete;
  FileModes& operator=(const FileModes&) = delete;

  // Whether a folder of mode 0 is now refused to this thread.
  bool applies() const { return applies_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool changed_ = false;
  bool applies_ = false;
};

}  // namespace qvn::test

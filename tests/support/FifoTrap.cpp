#include "tests/support/FifoTrap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace qvn::test {

FifoTrap::FifoTrap(std::string path, double seconds) : path_(std::move(path)) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  made_ = ::mkfifo(path_.c_str(), 0644) == 0;
  if (made_) watchdog_ = std::thread([this, seconds] { watch(seconds); });
}

FifoTrap::~FifoTrap() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  if (watchdog_.joinable()) watchdog_.join();
  struct stat st {};
  if (made_ && ::lstat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) ::unlink(path_.c_str());
}

bool FifoTrap::blocked() {
  std::lock_guard lock(mutex_);
  return blocked_;
}

void FifoTrap::watch(double seconds) {
  std::unique_lock lock(mutex_);
  if (cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stop_; })) return;
  while (!stop_) {
    // Succeeds only while a reader has the FIFO open: a reader waiting in open() gets its
    // writer, then the end of the file.
    int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      blocked_ = true;
      ::close(fd);
    }
    cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; });
  }
}

}  // namespace qvn::test

#pragma once
// A handle to scheduled work that can be cancelled from the thread that owns it.

#include <atomic>
#include <memory>

namespace qvn {

class Cancellable {
 public:
  Cancellable() = default;
  explicit Cancellable(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  // Work not yet started never runs; a repeating timer stops.
  void cancel() const {
    if (flag_) flag_->store(true);
  }
  bool cancelled() const { return !flag_ || flag_->load(); }
  bool valid() const { return static_cast<bool>(flag_); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace qvn

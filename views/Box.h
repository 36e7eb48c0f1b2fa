#pragma once
// An observable holder of one value, owned by a view as private state: a row's hover flag, an
// image or a text being loaded for it. Every write announces a change to whoever listens, so
// the owning view redraws.

#include <functional>
#include <utility>
#include <vector>

namespace qvn {

template <class T>
class Box final {
 public:
  explicit Box(T initial = T{}) : value_(std::move(initial)) {}
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

  const T& value() const { return value_; }

  // Stores the value and announces the change, even when it equals the old one.
  void setValue(T value) {
    value_ = std::move(value);
    for (const auto& listener : listeners_) listener();
  }

  // Called after every write, in the order added, as long as the holder lives.
  void onChange(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

 private:
  T value_;
  std::vector<std::function<void()>> listeners_;
};

}  // namespace qvn

#pragma once
// Named notifications, posted and observed on the main loop.

#include <cstdint>
#include <functional>
#include <string>

namespace qvn {

struct Notify {
  using Observer = std::function<void()>;
  // Returns a token for remove().
  static std::uint64_t observe(const std::string& name, Observer observer);
  static void remove(std::uint64_t token);
  // Calls every observer of `name` now, on the calling thread (the main loop).
  static void post(const std::string& name);
};

}  // namespace qvn

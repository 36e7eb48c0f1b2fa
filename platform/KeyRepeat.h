#pragma once
// Tells a key held down from a new press of it. While a key is held, the X server repeats it
// as a release followed by a press that carry the same key and the same time stamp; a real
// press always comes later than the release before it. Keeps no other state, so a release
// that never arrived can never swallow a later press.

#include <cstdint>
#include <optional>

namespace qvn {

class KeyRepeat {
 public:
  // A release of `keycode` at `time` (server milliseconds).
  void released(std::uint32_t keycode, std::uint32_t time);
  // Whether a press of `keycode` at `time` only repeats a key held down. Answers once for the
  // release before it.
  bool pressIsRepeat(std::uint32_t keycode, std::uint32_t time);

 private:
  struct Release {
    std::uint32_t keycode;
    std::uint32_t time;
  };
  std::optional<Release> last_;
};

}  // namespace qvn

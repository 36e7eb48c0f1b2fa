/*
 * Keeps the latest release and compares the next press with it; that press uses it up, repeat or
 * not.
 */
#include "platform/KeyRepeat.h"

namespace qvn {

void KeyRepeat::released(std::uint32_t keycode, std::uint32_t time) { last_ = Release{keycode, time}; }

bool KeyRepeat::pressIsRepeat(std::uint32_t keycode, std::uint32_t time) {
  const bool repeat = last_ && last_->keycode == keycode && last_->time == time;
  last_.reset();
  return repeat;
}

}  // namespace qvn

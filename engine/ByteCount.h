#pragma once
// The size of a file as the interface shows it: decimal units (1 kB = 1000 bytes), whole
// kilobytes, megabytes with one decimal, gigabytes and up with two, trailing zeros dropped
// ("532 bytes", "12 kB", "1.5 MB", "2.35 GB"). The number and the unit come from ICU in the
// user's number locale, or in Arabic with Latin digits while Arabic is on.

#include <cstdint>
#include <string>

namespace qvn {

struct ByteCount {
  static std::string fileText(std::int64_t bytes);
};

}  // namespace qvn

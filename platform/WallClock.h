#pragma once
// The wall clock as the index dates things: seconds since 1970, with their fraction.

#include <chrono>

namespace qvn {

inline double wallSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace qvn

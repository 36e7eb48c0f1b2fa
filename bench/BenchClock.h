#pragma once
// The clocks the benchmarks time with: the wall clock (steady) and the processor time of the
// calling thread, which counts only what that thread itself spent, whatever else the machine
// runs meanwhile. Both in seconds.

#include <time.h>

#include <chrono>

namespace qvn::bench {

inline double wallSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

inline double threadSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace qvn::bench

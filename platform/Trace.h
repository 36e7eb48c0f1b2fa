#pragma once
// Timing lines for measuring the running program from outside (bench/e2e_speed): off unless
// the environment variable QVN_TRACE is set to a non-empty value when the program starts.
// Each line goes to standard error in one write as "qvn-trace <seconds> <what>", the seconds
// read from CLOCK_MONOTONIC, the clock every process of the machine shares, so that another
// program can set the lines against its own readings. Callers test on() first, so that a run
// without tracing does no more than that test. Safe on any thread.

#include <cstdlib>

namespace qvn {

struct Trace {
  // Whether tracing is on; the environment is read at the first call.
  static bool on() {
    static const bool enabled = [] {
      const char* v = std::getenv("QVN_TRACE");
      return v && *v;
    }();
    return enabled;
  }
  // Monotonic seconds.
  static double now();
  // Writes one line (printf format, without the newline) when tracing is on.
  static void line(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

}  // namespace qvn

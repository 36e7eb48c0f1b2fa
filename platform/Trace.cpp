/*
 * Formats a trace line in a fixed stack buffer and writes it to standard error, cutting text that
 * does not fit.
 */
#include "platform/Trace.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace qvn {

double Trace::now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void Trace::line(const char* format, ...) {
  if (!on()) return;
  char buf[1024];
  int n = std::snprintf(buf, sizeof buf, "qvn-trace %.6f ", now());
  if (n < 0) return;
  std::size_t used = static_cast<std::size_t>(n);
  va_list args;
  va_start(args, format);
  int m = std::vsnprintf(buf + used, sizeof buf - used - 1, format, args);
  va_end(args);
  if (m < 0) return;
  // vsnprintf returns the length the full text would have had, so it is capped at what the buffer
  // really holds, keeping room for the newline.
  used += std::min(static_cast<std::size_t>(m), sizeof buf - used - 2);
  buf[used++] = '\n';
  // One write per line, so that lines from several threads never interleave.
  for (std::size_t off = 0; off < used;) {
    ssize_t w = ::write(STDERR_FILENO, buf + off, used - off);
    if (w <= 0) return;
    off += static_cast<std::size_t>(w);
  }
}

}  // namespace qvn

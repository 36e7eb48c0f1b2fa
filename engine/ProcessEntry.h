#pragma once
// The process entry's choice of mode, from the arguments alone.

#include <string>
#include <vector>

namespace qvn {

enum class RunMode { selfTest, snapshot, normal };

struct ModeChoice {
  RunMode mode;
  // The arguments after the deciding flag (self-test and snapshot); empty for normal.
  std::vector<std::string> args;
};

// `argv` includes the program path first. The first "--selftest" anywhere wins; else the
// first "--snapshot"; else the normal mode.
ModeChoice chooseMode(const std::vector<std::string>& argv);

}  // namespace qvn

#pragma once
// The process entry's choice of mode, from the arguments alone.

#include <string>
#include <vector>

namespace qvn {

enum class RunMode { selfTest, snapshot, normal, help, version, usageError };

struct ModeChoice {
  RunMode mode;
  // The arguments after the deciding flag (self-test and snapshot); the argument that is not
  // understood (usage error); empty otherwise.
  std::vector<std::string> args;
};

// `argv` includes the program path first. The first "--selftest" anywhere wins; else the
// first "--snapshot". Otherwise the arguments after the program path are read in order:
// "--background" is the normal mode's; the first "--help" (or "-h") or "--version" decides;
// any other argument is a usage error (nothing starts). No arguments: the normal mode.
ModeChoice chooseMode(const std::vector<std::string>& argv);

// What "--help" prints on standard output: the modes, options, keys and files.
std::string helpText();
// The usage lines, which also follow the error of a usage error on standard error.
std::string usageText();
// The error line of a usage error for the argument `arg`.
std::string usageErrorText(const std::string& arg);

}  // namespace qvn

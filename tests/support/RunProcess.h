#pragma once
// Runs a program with an argument vector (no shell) and collects what it prints.

#include <string>
#include <vector>

namespace qvn::test {

struct ProcessOutput {
  int status = -1;      // exit status, or -1 when it did not exit normally
  std::string out;      // standard output
  std::string err;      // standard error
};

ProcessOutput runProcess(const std::vector<std::string>& argv);

// The built quarvelin executable.
std::string binaryPath();

}  // namespace qvn::test

#pragma once
// Starting a program with an argument vector (never through a shell), collecting what it
// prints, and ending it when it runs past its time-out.

#include <cstddef>
#include <string>
#include <vector>

namespace qvn {

struct ProcessOptions {
  // Seconds the program may run; 0 or less waits for it without limit. When the time is up the
  // program gets SIGTERM, and SIGKILL one second later if it is still there.
  double timeout = 0;
  // Whom the time-out ends: the program's whole process group (the program and everything it
  // started), or the program alone, so that programs it started for the user keep running.
  enum class End { group, programOnly };
  End end = End::group;
  // Collect standard output and standard error; otherwise both go to /dev/null.
  bool captureOutput = true;
  // Bytes kept of each stream; the rest is read and dropped, so the program never blocks.
  std::size_t outputLimit = std::size_t(16) << 20;
};

struct ProcessResult {
  bool launched = false;   // false: the program could not be started (see launchError)
  int launchError = 0;     // errno of a failed start
  int status = -1;         // exit status, 128 + signal for a program ended by a signal
  int signal = 0;          // the signal that ended it, or 0
  bool timedOut = false;   // the watchdog ended it
  bool truncated = false;  // output went past outputLimit
  std::string out;         // standard output
  std::string err;         // standard error

  // Started, ran to its end in time and exited with status 0.
  bool succeeded() const { return launched && !timedOut && signal == 0 && status == 0; }
};

struct Process {
  // Runs `executable` with `args` (argv[0] is the executable itself) and waits for it. An
  // executable without "/" is looked up in PATH. Standard input is /dev/null. The program
  // starts in a session of its own, so the watchdog ends it together with its children. Once the
  // program has exited, output still in the pipes is taken and the call returns, even if a child
  // it left behind keeps the pipes open. Blocks the calling thread only; never throws for a
  // failed start.
  static ProcessResult run(const std::string& executable, const std::vector<std::string>& args,
                           const ProcessOptions& options = {});
};

}  // namespace qvn

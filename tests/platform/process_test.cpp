/*
 * Runs small shell scripts and system programs through Process::run and checks what comes back:
 * exit status, both output streams, launch errors, time limits and output limits. The fixture
 * writes each script into a temporary directory and returns its path, which the test runs with its
 * arguments and options. Nothing is simulated, so time limits pass in real time and are kept to
 * fractions of a second where a test means to reach them.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <limits>
#include <thread>

#include "platform/Process.h"
#include "tests/support/StandIn.h"

namespace qvn {
namespace {

using test::TempDir;
using Clock = std::chrono::steady_clock;

class ProcessTest : public ::testing::Test {
 protected:
  // Returns a path with a slash, so the script is started directly and not looked up in PATH. The
  // body has to bring its own line ends.
  std::string tool(const std::string& name, const std::string& body) {
    std::string path = dir_ / name;
    EXPECT_TRUE(test::writeExecutable(path, "#!/bin/sh\n" + body));
    return path;
  }
  TempDir dir_;
};

TEST_F(ProcessTest, ArgumentsArriveOneByOne) {
  std::string log = dir_ / "args.log";
  std::string t = tool("echo-args", test::logArgsLine(log));
  // Each of these would change or vanish if a shell read the command line: quotes, an empty
  // argument, a line feed, "$(false)", "*" and operators.
  const std::vector<std::string> args = {"plain",  "with space", "'single'", "\"double\"", "-e",
                                         "--",     "",           "line\nfeed", "$(false)",
                                         "*",      "caf\xC3\xA9", "back\\slash", ";|&<>"};
  ProcessResult r = Process::run(t, args);
  ASSERT_TRUE(r.launched);
  EXPECT_TRUE(r.succeeded());
  auto runs = test::readArgLog(log);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], args);
}

struct ExitCase {
  const char* name;
  const char* body;
  int status;
  const char* out;
  const char* err;
};

class ProcessExit : public ProcessTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ProcessExit, CollectsStatusAndStreams) {
  const ExitCase& c = GetParam();
  ProcessResult r = Process::run(tool("t", c.body), {});
  ASSERT_TRUE(r.launched);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.succeeded(), c.status == 0);
}

// A program ended by a signal reports 128 plus its number, as shells do: SIGKILL is 9, so 137. The
// cat case ends only if standard input is at its end from the start; otherwise it would wait for
// input.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessExit,
    ::testing::Values(ExitCase{"Success", "printf 'out\\n'\nprintf 'err' >&2\n", 0, "out\n", "err"},
                      ExitCase{"NoOutput", "exit 0\n", 0, "", ""},
                      ExitCase{"Failure", "printf x\nexit 1\n", 1, "x", ""},
                      ExitCase{"Status255", "exit 255\n", 255, "", ""},
                      ExitCase{"StdinIsEmpty", "cat\n", 0, "", ""},
                      ExitCase{"Signalled", "kill -KILL $$\n", 128 + SIGKILL, "", ""}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST_F(ProcessTest, LaunchFailuresAreReported) {
  ProcessResult missing = Process::run(dir_ / "does-not-exist", {"a"});
  EXPECT_FALSE(missing.launched);
  EXPECT_EQ(missing.launchError, ENOENT);
  EXPECT_FALSE(missing.succeeded());

  // A proper script, but a file made by ofstream has no execute permission, so the launch fails
  // with EACCES and not ENOENT.
  std::string plain = dir_ / "not-executable";
  { std::ofstream(plain) << "#!/bin/sh\nexit 0\n"; }
  ProcessResult denied = Process::run(plain, {});
  EXPECT_FALSE(denied.launched);
  EXPECT_EQ(denied.launchError, EACCES);

  EXPECT_FALSE(Process::run("", {}).launched);
  EXPECT_FALSE(Process::run("qvn-no-such-program-in-path", {}).launched);
}

TEST_F(ProcessTest, NameWithoutSlashIsLookedUpInPath) {
  ProcessResult r = Process::run("printf", {"%s|", "a b", "c"});
  ASSERT_TRUE(r.launched);
  // printf uses its format again while arguments are left, so two arguments give two pieces, each
  // with its bar.
  EXPECT_EQ(r.out, "a b|c|");
}

TEST_F(ProcessTest, WatchdogEndsAHungProgramAndItsChildren) {
  // The shell waits for a child that keeps the output pipe open.
  std::string t = tool("hang", "printf partial\nsleep 30\n");
  auto start = Clock::now();
  ProcessOptions options;
  options.timeout = 0.3;
  ProcessResult r = Process::run(t, {}, options);
  // Ten seconds lie well between the limit of 0.3 and the 30 for which the sleeping child would
  // hold the pipe.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(r.launched);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(r.succeeded());
  // What was written before the time limit is kept.
  EXPECT_EQ(r.out, "partial");
}

TEST_F(ProcessTest, WatchdogCanEndTheProgramAloneAndSpareWhatItStarted) {
  // The program waits for a child it started, as an opener waits for the application it ran.
  std::string pidFile = dir_ / "child.pid";
  std::string t = tool("waits", "sleep 300 &\necho $! > '" + pidFile + "'\nwait\n");
  ProcessOptions options;
  options.timeout = 0.3;
  options.end = ProcessOptions::End::programOnly;
  auto start = Clock::now();
  ProcessResult r = Process::run(t, {}, options);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.signal, SIGTERM);
  std::ifstream in(pidFile);
  long child = 0;
  ASSERT_TRUE(in >> child);
  // Signal 0 is not delivered and only tests whether the process exists. The child is then killed,
  // or it would stay for 300 seconds.
  EXPECT_EQ(::kill(static_cast<pid_t>(child), 0), 0) << "the child was ended too";
  ::kill(static_cast<pid_t>(child), SIGKILL);
}

TEST_F(ProcessTest, WatchdogKillsAProgramThatIgnoresTermination) {
  // The script ignores SIGTERM, and so does each sleep, which inherits that. Only the SIGKILL that
  // follows can end them.
  std::string t = tool("stubborn", "trap '' TERM\nwhile :; do sleep 1; done\n");
  ProcessOptions options;
  options.timeout = 0.2;
  auto start = Clock::now();
  ProcessResult r = Process::run(t, {}, options);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_FALSE(r.succeeded());
}

// The script answers SIGTERM with exit 0, so the status alone would look like success; timedOut
// has to count as well.
TEST_F(ProcessTest, TerminationHandledAsSuccessStillCountsAsTimedOut) {
  std::string t = tool("graceful", "trap 'exit 0' TERM\nwhile :; do sleep 1; done\n");
  ProcessOptions options;
  options.timeout = 0.2;
  ProcessResult r = Process::run(t, {}, options);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.succeeded());
}

TEST_F(ProcessTest, OutOfRangeTimeoutsMeanNoLimit) {
  std::string t = tool("quick", "printf ok\n");
  // 1e300 and infinity are too large for a clock's time type, and NaN compares false with
  // everything, so each needs handling before it becomes a deadline.
  for (double timeout : {1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                         -1.0}) {
    ProcessOptions options;
    options.timeout = timeout;
    ProcessResult r = Process::run(t, {}, options);
    EXPECT_TRUE(r.succeeded()) << timeout;
    EXPECT_EQ(r.out, "ok");
  }
}

TEST_F(ProcessTest, ReturnsWhenTheProgramEndsEvenIfItsChildHoldsThePipes) {
  // The background child outlives the script and keeps standard output open.
  std::string t = tool("leaves-child", "sleep 5 &\nprintf done\n");
  auto start = Clock::now();
  ProcessResult r = Process::run(t, {});
  // The end of the program decides, not the end of its output, which the child would delay.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.out, "done");
}

TEST_F(ProcessTest, BothStreamsAreReadTogether) {
  // A megabyte to standard error before anything to standard output: reading one stream to
  // its end before the other would never finish.
  std::string t = tool("loud", "head -c 1048576 /dev/zero >&2\nhead -c 1048576 /dev/zero\n");
  ProcessOptions options;
  // Turns a deadlock between the streams into a failed result instead of a hung test.
  options.timeout = 30;
  ProcessResult r = Process::run(t, {}, options);
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.out.size(), 1048576u);
  EXPECT_EQ(r.err.size(), 1048576u);
}

TEST_F(ProcessTest, OutputBeyondTheLimitIsDropped) {
  std::string t = tool("loud", "head -c 200000 /dev/zero\n");
  ProcessOptions options;
  options.outputLimit = 1000;
  ProcessResult r = Process::run(t, {}, options);
  // The program still ends normally, so the excess is read and thrown away. Closing the pipe at
  // 1000 bytes would have ended head with SIGPIPE.
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.out.size(), 1000u);
  EXPECT_TRUE(r.truncated);
}

TEST_F(ProcessTest, UncapturedOutputGoesNowhere) {
  // 200000 bytes are more than a pipe holds by default on Linux, so a pipe that nobody reads would
  // block the script before its exit 3.
  std::string t = tool("loud", "head -c 200000 /dev/zero\necho err >&2\nexit 3\n");
  ProcessOptions options;
  options.captureOutput = false;
  ProcessResult r = Process::run(t, {}, options);
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(r.err.empty());
}

TEST_F(ProcessTest, ParallelRunsKeepTheirOwnOutput) {
  std::string t = tool("echo", "printf '%s' \"$1\"\n");
  std::vector<std::thread> threads;
  // Sized before the threads start, and thread i writes only to slot i, so no lock is needed.
  std::vector<std::string> outs(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k) {
        ProcessResult r = Process::run(t, {"run-" + std::to_string(i)});
        if (r.out != "run-" + std::to_string(i)) outs[static_cast<std::size_t>(i)] = r.out;
      }
    });
  // All threads must have ended before outs is read, and before the locals they refer to go away.
  for (auto& th : threads) th.join();
  for (const std::string& o : outs) EXPECT_EQ(o, "");
}

}  // namespace
}  // namespace qvn

/*
 * Checks how scripts are handed to an external tool, how its output and refusals are read, and
 * what is tried next when a script fails. Shell scripts in a temporary folder take the place of
 * osascript, xdg-open and gdbus; they log their arguments, and the tests compare those logs with
 * the expected calls. Results arrive through callbacks, so the helpers start a call and then run
 * the main loop until a flag is set. Tool paths and the refusal mark are static, so the fixture
 * sets them before each test and resets them afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "history/FinderBridge.h"
#include "platform/MainLoop.h"
#include "platform/Workspace.h"
#include "tests/support/StandIn.h"
#include "tests/support/WaitLoop.h"

namespace qvn {
namespace {

using Clock = std::chrono::steady_clock;
using Runs = std::vector<std::vector<std::string>>;

using test::WaitLoop;

WaitLoop& loop() { return WaitLoop::shared(); }

// By default all three tools succeed and print nothing, so a test replaces only the tool whose
// output or failure it is about.
class FinderBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The result is not used: the call makes sure the shared loop is at hand before a test starts
    // something that answers on it.
    loop();
    FinderBridge::automationDenied = false;
    setScriptTool("exit 0\n");
    tool("xdg-open", test::logArgsLine(xdgLog_));
    setGdbus("exit 0\n");
    Workspace::setXdgOpenPath(dir_ / "xdg-open");
    Workspace::setGdbusPath(dir_ / "gdbus");
  }
  void TearDown() override {
    // Nothing is ever written under this name, so a call made after the test can start neither a
    // real tool nor one of the scripts.
    FinderBridge::setToolPath(dir_ / "gone");
    Workspace::setXdgOpenPath(dir_ / "gone");
    Workspace::setGdbusPath(dir_ / "gone");
    FinderBridge::automationDenied = false;
  }

  void tool(const std::string& name, const std::string& body) {
    ASSERT_TRUE(test::writeExecutable(dir_ / name, "#!/bin/sh\n" + body));
  }
  // The script tool: records its arguments, then runs `body`.
  void setScriptTool(const std::string& body) {
    // The logging line comes before `body`, so a run is recorded even if the body fails, hangs or
    // kills its own shell.
    tool("osascript", test::logArgsLine(osaLog_) + body);
    FinderBridge::setToolPath(dir_ / "osascript");
  }
  void setGdbus(const std::string& body) { tool("gdbus", test::logArgsLine(gdbusLog_) + body); }

  // Runs one script on a worker, as the bridge's callers do, and waits for its answer.
  std::optional<std::string> runScript(const std::string& script, const std::vector<std::string>& args,
                                       double timeout = 10) {
    bool got = false;
    std::optional<std::string> answer;
    std::thread worker([&] {
      FinderBridge::run(script, args, timeout, [&](std::optional<std::string> a) {
        answer = std::move(a);
        got = true;
      });
    });
    // EXPECT and not ASSERT: after a time-out the join below must still be reached, because
    // destroying a thread that was not joined ends the program. The join also keeps the locals
    // alive for as long as the worker refers to them.
    EXPECT_TRUE(loop().runUntil([&] { return got; }));
    worker.join();
    return answer;
  }

  // Unlike a script run, this is started from the test's own thread, the one that then runs the
  // loop.
  std::optional<std::string> frontFolder() {
    bool got = false;
    std::optional<std::string> answer;
    FinderBridge::frontFolder([&](std::optional<std::string> a) {
      answer = std::move(a);
      got = true;
    });
    EXPECT_TRUE(loop().runUntil([&] { return got; }));
    return answer;
  }

  // Takes the call as a function, so that go, reveal and the settings page share one way of
  // waiting: `start` passes on the callback that ends the loop.
  void wait(const std::function<void(FinderBridge::Done)>& start) {
    bool done = false;
    start([&] { done = true; });
    EXPECT_TRUE(loop().runUntil([&] { return done; }));
  }

  // One inner list per run, holding the arguments in order, so the size is the number of runs.
  // Logs grow through a whole test and are not cleared between its steps.
  Runs osaRuns() const { return test::readArgLog(osaLog_); }
  Runs xdgRuns() const { return test::readArgLog(xdgLog_); }
  Runs gdbusRuns() const { return test::readArgLog(gdbusLog_); }

  // The arguments of a gdbus call to the desktop's file manager interface. `list` is an array in
  // GVariant text form. The last argument is two quote characters, the text form of an empty
  // string, and not an empty argument.
  static std::vector<std::string> busCall(const std::string& method, const std::string& list) {
    return {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
            "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1." + method, list, "\"\""};
  }

  // Must stay the first member: the log paths below are built from it, and members are initialised
  // in the order of declaration.
  test::TempDir dir_;
  std::string osaLog_ = dir_ / "osascript.log";
  std::string xdgLog_ = dir_ / "xdg-open.log";
  std::string gdbusLog_ = dir_ / "gdbus.log";
};

TEST(FinderBridgeScripts, FixedTexts) {
  const std::string& show = FinderBridge::showFolderScript();
  const std::string& reveal = FinderBridge::revealScript();
  const std::string& front = FinderBridge::frontFolderScript();
  // The lengths catch an edit outside the pieces compared further down, so a script changed on
  // purpose needs its new length here.
  EXPECT_EQ(show.size(), 294u);
  EXPECT_EQ(reveal.size(), 311u);
  EXPECT_EQ(front.size(), 208u);
  for (const std::string* s : {&show, &reveal, &front}) {
    EXPECT_NE(s->back(), '\n');
    EXPECT_EQ(s->find("\n\n"), std::string::npos);
    EXPECT_EQ(s->find('\r'), std::string::npos);
  }
  // The path reaches the script as an argument and is not pasted into its text, so quotes or line
  // breaks in a path cannot alter the script.
  EXPECT_EQ(show.substr(0, 61), "on run argv\n    set f to POSIX file (item 1 of argv) as alias");
  EXPECT_NE(reveal.find("\n            set target of front Finder window to (container of f)\n            select f\n"),
            std::string::npos);
  EXPECT_EQ(front.substr(0, 26), "tell application \"Finder\"\n");
  EXPECT_NE(front.find("    if (count of Finder windows) is 0 then return \"\"\n"), std::string::npos);
  EXPECT_EQ(std::string(FinderBridge::kDefaultTool), "/usr/bin/osascript");
}

// Each argument must arrive unchanged and uncut: a leading dash, both kinds of quotes, a line
// break, an empty string, and "$(false)", which a shell in between would have expanded.
TEST_F(FinderBridgeTest, RunPassesScriptThenEachArgumentWhole) {
  const std::vector<std::string> args = {"-dash first", "with space", "'single'\"double\"", "line\nfeed", "",
                                         "$(false)"};
  EXPECT_EQ(runScript("the script\nline two", args), "");
  Runs runs = osaRuns();
  ASSERT_EQ(runs.size(), 1u);
  std::vector<std::string> expected = {"-e", "the script\nline two"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(runs[0], expected);
}

// One run of the tool: `body` is what it does, `answer` is nullopt when the run failed, and the
// two flags are the refusal mark before and after.
struct RunCase {
  const char* name;
  const char* body;
  bool deniedBefore;
  std::optional<std::string> answer;
  bool deniedAfter;
};

class FinderBridgeRun : public FinderBridgeTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(FinderBridgeRun, AnswerAndRefusalRule) {
  const RunCase& c = GetParam();
  setScriptTool(c.body);
  FinderBridge::automationDenied = c.deniedBefore;
  EXPECT_EQ(runScript("script", {}), c.answer);
  EXPECT_EQ(FinderBridge::automationDenied, c.deniedAfter);
}

// The refusal is known by "(-1743)" on the error stream.
const char* kRefused = "echo '1:2: execution error: Not authorized to send Apple events to Finder. (-1743)' >&2\nexit 1\n";
// An ordinary failure that has already printed something: the partial output must not come back as
// an answer.
const char* kFails = "printf partial\necho 'execution error: file not found (-43)' >&2\nexit 1\n";

// Three rules for the mark: the refusal text sets it whatever the exit status, a success without
// that text clears it, and any other failure leaves it alone. Most rules are tried from the
// opposite value, since a mark that was already right would prove nothing. In the last row the
// octal bytes are U+2028 and U+00A0, which are trimmed like plain spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, FinderBridgeRun,
    ::testing::Values(
        RunCase{"TrimmedOutput", "printf '  /a/b/ \\n\\n'\n", false, "/a/b/", false},
        RunCase{"SuccessClearsRefusal", "printf ok\n", true, "ok", false},
        RunCase{"EmptyOutputIsNotNil", "exit 0\n", false, "", false},
        RunCase{"FailureKeepsRefusal", kFails, true, std::nullopt, true},
        RunCase{"FailureKeepsNoRefusal", kFails, false, std::nullopt, false},
        RunCase{"Refused", kRefused, false, std::nullopt, true},
        RunCase{"RefusalTextWithSuccess", "printf out\necho '(-1743)' >&2\n", false, "out", true},
        RunCase{"EndedBySignal", "kill -TERM $$\n", true, std::nullopt, true},
        RunCase{"InvalidUtf8Replaced", "printf 'a\\377b\\300'\n", false, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", false},
        RunCase{"UnicodeWhiteSpaceTrimmed", "printf '\\342\\200\\250 /x\\302\\240\\n'\n", false, "/x", false}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// Both starting values are tried because the mark must be neither set nor cleared when no tool
// ran.
TEST_F(FinderBridgeTest, ToolThatCannotStartGivesNilAndKeepsRefusal) {
  FinderBridge::setToolPath(dir_ / "missing-tool");
  for (bool before : {false, true}) {
    FinderBridge::automationDenied = before;
    EXPECT_EQ(runScript("script", {"x"}), std::nullopt);
    EXPECT_EQ(FinderBridge::automationDenied, before);
  }
}

struct FrontCase {
  const char* name;
  const char* body;
  std::optional<std::string> folder;
};

class FinderBridgeFront : public FinderBridgeTest, public ::testing::WithParamInterface<FrontCase> {};

TEST_P(FinderBridgeFront, FrontFolder) {
  setScriptTool(GetParam().body);
  EXPECT_EQ(frontFolder(), GetParam().folder);
  Runs runs = osaRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (std::vector<std::string>{"-e", FinderBridge::frontFolderScript()}));
}

// At most one final slash is removed, so "/a//" gives "/a/", and "/" alone is kept. Empty output
// means that there is no folder, whereas for a plain script run it is a valid answer.
INSTANTIATE_TEST_SUITE_P(Table, FinderBridgeFront,
                         ::testing::Values(FrontCase{"NoWindow", "printf '\\n'\n", std::nullopt},
                                           FrontCase{"Root", "printf '/\\n'\n", "/"},
                                           FrontCase{"Home", "printf '/Users/me/\\n'\n", "/Users/me"},
                                           FrontCase{"OnlyOneSlashRemoved", "printf '/a//'\n", "/a/"},
                                           FrontCase{"NoFinalSlash", "printf '/a b'\n", "/a b"},
                                           FrontCase{"Failure", kFails, std::nullopt},
                                           FrontCase{"Refused", kRefused, std::nullopt}),
                         [](const ::testing::TestParamInfo<FrontCase>& info) { return std::string(info.param.name); });

// The name mixes a space, both quotes, a leading dash and a line break, and must still arrive as
// one argument. It need not exist, as the tool only logs it.
TEST_F(FinderBridgeTest, GoInFrontSucceedsWithoutFallback) {
  std::string folder = dir_ / "a b/'q\"/-x\nnl";
  wait([&](FinderBridge::Done d) { FinderBridge::go(folder, true, d); });
  Runs runs = osaRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (std::vector<std::string>{"-e", FinderBridge::showFolderScript(), folder}));
  EXPECT_TRUE(xdgRuns().empty());
}

// The fallback passes a file URL instead of the path: the space becomes %20, the quotes %27 and
// %22, and the line break %0A, while slashes and the dash stay. An ordinary failure does not count
// as a refusal.
TEST_F(FinderBridgeTest, GoInFrontFallsBackToOpeningTheFolder) {
  setScriptTool(kFails);
  std::string folder = dir_ / "a b/'q\"/-x\nnl";
  wait([&](FinderBridge::Done d) { FinderBridge::go(folder, true, d); });
  EXPECT_EQ(osaRuns().size(), 1u);
  EXPECT_EQ(xdgRuns(), (Runs{{Workspace::fileUrl(folder)}}));
  EXPECT_NE(Workspace::fileUrl(folder).find("/a%20b/%27q%22/-x%0Anl"), std::string::npos);
  EXPECT_FALSE(FinderBridge::automationDenied);
}

TEST_F(FinderBridgeTest, GoWithoutTheToolOpensTheFolder) {
  FinderBridge::setToolPath(dir_ / "missing-tool");
  wait([&](FinderBridge::Done d) { FinderBridge::go("/srv/data", true, d); });
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/data"}}));
}

TEST_F(FinderBridgeTest, GoRefusedMarksRefusalAndOpensTheFolder) {
  setScriptTool(kRefused);
  wait([&](FinderBridge::Done d) { FinderBridge::go("/srv/data", true, d); });
  EXPECT_TRUE(FinderBridge::automationDenied);
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/data"}}));
  // Allowed again: the next script that succeeds clears the mark.
  setScriptTool("exit 0\n");
  wait([&](FinderBridge::Done d) { FinderBridge::go("/srv/data", true, d); });
  EXPECT_FALSE(FinderBridge::automationDenied);
  // Still the one entry from the refused call: the second call succeeded and opened nothing.
  EXPECT_EQ(xdgRuns().size(), 1u);
}

TEST_F(FinderBridgeTest, GoNotInFrontOnlyOpens) {
  wait([&](FinderBridge::Done d) { FinderBridge::go("/srv/my data", false, d); });
  EXPECT_TRUE(osaRuns().empty());
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/my%20data"}}));
}

// Without bringing the window to the front no script runs. The apostrophe in the name becomes %27,
// so it cannot close the quoted string in the list.
TEST_F(FinderBridgeTest, RevealNotInFrontAsksTheFileManager) {
  wait([&](FinderBridge::Done d) { FinderBridge::reveal("/srv/it's here.txt", false, d); });
  EXPECT_TRUE(osaRuns().empty());
  EXPECT_EQ(gdbusRuns(), (Runs{busCall("ShowItems", "['file:///srv/it%27s%20here.txt']")}));
  EXPECT_TRUE(xdgRuns().empty());
}

// A file manager that reports an error and a gdbus that cannot be started lead to the same step:
// the containing folder is opened.
TEST_F(FinderBridgeTest, RevealFallsBackToTheContainingFolder) {
  setGdbus("echo 'Error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown' >&2\nexit 1\n");
  wait([&](FinderBridge::Done d) { FinderBridge::reveal("/srv/docs/file.txt", false, d); });
  EXPECT_EQ(gdbusRuns().size(), 1u);
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/docs"}}));

  Workspace::setGdbusPath(dir_ / "missing-gdbus");
  wait([&](FinderBridge::Done d) { FinderBridge::reveal("/top.txt", false, d); });
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/docs"}, {"file:///"}}));
}

// Covers the first two steps of the chain: the script alone when it works, then the file manager
// when it fails.
TEST_F(FinderBridgeTest, RevealInFront) {
  wait([&](FinderBridge::Done d) { FinderBridge::reveal("/srv/a.txt", true, d); });
  EXPECT_EQ(osaRuns(), (Runs{{"-e", FinderBridge::revealScript(), "/srv/a.txt"}}));
  EXPECT_TRUE(gdbusRuns().empty());

  setScriptTool(kFails);
  wait([&](FinderBridge::Done d) { FinderBridge::reveal("/srv/b.txt", true, d); });
  EXPECT_EQ(gdbusRuns(), (Runs{busCall("ShowItems", "['file:///srv/b.txt']")}));
}

// The path is made absolute before it is handed over, so a name that starts with a dash can no
// longer be taken for an option.
TEST_F(FinderBridgeTest, RelativePathIsTakenFromTheCurrentFolder) {
  wait([&](FinderBridge::Done d) { FinderBridge::go("-rel dir", true, d); });
  std::string cwd = std::filesystem::current_path().string();
  Runs runs = osaRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].back(), cwd + "/-rel dir");
}

TEST_F(FinderBridgeTest, OpenAutomationSettings) {
  wait([&](FinderBridge::Done d) { FinderBridge::openAutomationSettings(d); });
  EXPECT_EQ(xdgRuns(), (Runs{{"x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"}}));
}

TEST_F(FinderBridgeTest, HungToolIsEndedAndTheFallbackFollows) {
  // Prints, then waits for a child that keeps the pipes open.
  setScriptTool("printf '/seen/'\nsleep 60\n");
  // Set beforehand, so that a time-out wrongly treated as a success would show by clearing it.
  FinderBridge::automationDenied = true;
  bool frontDone = false, goDone = false;
  // Starts with a value that is not nullopt, so the check below proves that the callback brought
  // the empty answer.
  std::optional<std::string> front = "unset";
  auto start = Clock::now();
  FinderBridge::frontFolder([&](std::optional<std::string> f) {
    front = f;
    frontDone = true;
  });
  FinderBridge::go("/srv/hung", true, [&] { goDone = true; });
  // Both calls returned at once; the main loop goes on while the tool hangs.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  bool ranMeanwhile = false;
  // The posted task has to run while both calls are still waiting, which shows that the hung tool
  // does not block the loop.
  loop().post([&] { ranMeanwhile = !frontDone && !goDone; });
  ASSERT_TRUE(loop().runUntil([&] { return frontDone && goDone; }));
  auto took = Clock::now() - start;
  EXPECT_TRUE(ranMeanwhile);
  // What the tool printed before it hung is dropped: a run that was ended gives no answer.
  EXPECT_EQ(front, std::nullopt);
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/hung"}}));
  EXPECT_TRUE(FinderBridge::automationDenied);  // a time-out is no answer about the refusal
  // The lower limit shows that the tool was given time and not ended at once. The upper one is far
  // below the 60 seconds of the sleep: ending only the shell and then reading until the pipes
  // close would take that long.
  EXPECT_GE(took, std::chrono::milliseconds(3900));
  EXPECT_LT(took, std::chrono::seconds(15));
}

}  // namespace
}  // namespace qvn

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "history/FileManagerBridge.h"
#include "platform/DBusValue.h"
#include "platform/MainLoop.h"
#include "platform/Workspace.h"
#include "tests/support/BusDaemon.h"
#include "tests/support/FileManagerStandIn.h"
#include "tests/support/StandIn.h"
#include "tests/support/WaitLoop.h"

namespace qvn {
namespace {

using Clock = std::chrono::steady_clock;
using Runs = std::vector<std::vector<std::string>>;

using test::WaitLoop;

WaitLoop& loop() { return WaitLoop::shared(); }

class FileManagerBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fetched on the test's own thread, before runScript() can start a worker.
    loop();
    // The mark is static and would otherwise carry over from the test before.
    FileManagerBridge::automationDenied = false;
    // By default the script tool succeeds and prints nothing; a test that needs another outcome
    // replaces it.
    setScriptTool("exit 0\n");
    tool("xdg-open", test::logArgsLine(xdgLog_));
    Workspace::setXdgOpenPath(dir_ / "xdg-open");
  }
  // Bridge and Workspace outlive the fixture, so whatever a test changed in them is undone here.
  // The paths end on a name that nothing creates, so no later call can run this test's scripts.
  void TearDown() override {
    fileManager_.reset();
    bus_.reset();
    FileManagerBridge::setToolPath(dir_ / "gone");
    FileManagerBridge::setTitleSource({});
    FileManagerBridge::setBusTimeout(FileManagerBridge::kFrontFolderTimeout);
    Workspace::setXdgOpenPath(dir_ / "gone");
    Workspace::setBusTimeout(Workspace::kBusTimeout);
    FileManagerBridge::automationDenied = false;
  }

  // A private session bus with a stand-in file manager on it; false without dbus-daemon.
  bool startFileManager() {
    // A missing daemon is no failure: it gives false before any expectation, and the calling test
    // skips itself.
    if (!test::BusDaemon::available()) return false;
    bus_ = std::make_unique<test::BusDaemon>();
    EXPECT_TRUE(bus_->valid());
    fileManager_ = std::make_unique<test::FileManagerStandIn>(bus_->address());
    EXPECT_TRUE(fileManager_->ok());
    return bus_->valid() && fileManager_->ok();
  }
  // With a tool path where nothing exists the bridge has to work over the session bus or with the
  // opener.
  void noScriptTool() { FileManagerBridge::setToolPath(dir_ / "missing-tool"); }

  void tool(const std::string& name, const std::string& body) {
    // A failed ASSERT leaves only this helper; the test itself goes on.
    ASSERT_TRUE(test::writeExecutable(dir_ / name, "#!/bin/sh\n" + body));
  }
  // The script tool: records its arguments, then runs `body`.
  void setScriptTool(const std::string& body) {
    // The log line comes before the body, so a run is recorded even when the body fails, hangs or
    // kills its own shell.
    tool("osascript", test::logArgsLine(osaLog_) + body);
    FileManagerBridge::setToolPath(dir_ / "osascript");
  }

  // Runs one script on a worker, as the bridge's callers do, and waits for its answer.
  std::optional<std::string> runScript(const std::string& script, const std::vector<std::string>& args,
                                       double timeout = 10) {
    bool got = false;
    std::optional<std::string> answer;
    // The worker refers to locals of this function. It is joined before they go away, but only
    // after the loop has run, because the loop must turn on this thread while the worker makes its
    // call.
    std::thread worker([&] {
      FileManagerBridge::run(script, args, timeout, [&](std::optional<std::string> a) {
        answer = std::move(a);
        got = true;
      });
    });
    EXPECT_TRUE(loop().runUntil([&] { return got; }));
    worker.join();
    return answer;
  }

  std::optional<std::string> frontFolder() {
    bool got = false;
    std::optional<std::string> answer;
    FileManagerBridge::frontFolder([&](std::optional<std::string> a) {
      answer = std::move(a);
      got = true;
    });
    EXPECT_TRUE(loop().runUntil([&] { return got; }));
    return answer;
  }

  // Whether the item was shown or opened.
  std::optional<bool> wait(const std::function<void(FileManagerBridge::Done)>& start) {
    // Stays empty until the callback comes, which keeps an answer of false apart from no answer at
    // all.
    std::optional<bool> shown;
    start([&](bool ok) { shown = ok; });
    EXPECT_TRUE(loop().runUntil([&] { return shown.has_value(); }));
    return shown;
  }

  Runs osaRuns() const { return test::readArgLog(osaLog_); }
  Runs xdgRuns() const { return test::readArgLog(xdgLog_); }
  std::vector<test::FileManagerStandIn::Call> fileManagerCalls() const { return fileManager_->calls(); }

  // Must stay ahead of the two log paths: members are initialized in the order of declaration, and
  // both paths are made from it.
  test::TempDir dir_;
  std::string osaLog_ = dir_ / "osascript.log";
  std::string xdgLog_ = dir_ / "xdg-open.log";
  std::unique_ptr<test::BusDaemon> bus_;
  std::unique_ptr<test::FileManagerStandIn> fileManager_;
};

using FmCall = test::FileManagerStandIn::Call;
using FmCalls = std::vector<FmCall>;
// A macro and not a function, because GTEST_SKIP() returns from the function it stands in; it has
// to be used directly in the test body.
#define REQUIRE_FILE_MANAGER() \
  if (!startFileManager()) GTEST_SKIP() << "dbus-daemon is missing"

TEST(FileManagerBridgeScripts, FixedTexts) {
  const std::string& show = FileManagerBridge::showFolderScript();
  const std::string& reveal = FileManagerBridge::revealScript();
  const std::string& front = FileManagerBridge::frontFolderScript();
  // The exact sizes in bytes make any edit of a script show up here; a wanted change needs its
  // number changed too.
  EXPECT_EQ(show.size(), 294u);
  EXPECT_EQ(reveal.size(), 311u);
  EXPECT_EQ(front.size(), 208u);
  for (const std::string* s : {&show, &reveal, &front}) {
    EXPECT_NE(s->back(), '\n');
    EXPECT_EQ(s->find("\n\n"), std::string::npos);
    EXPECT_EQ(s->find('\r'), std::string::npos);
  }
  // The path reaches the script as an argument and isn't pasted into its text, so quotes and line
  // breaks in a path need no escaping.
  EXPECT_EQ(show.substr(0, 61), "on run argv\n    set f to POSIX file (item 1 of argv) as alias");
  EXPECT_NE(reveal.find("\n            set target of front Finder window to (container of f)\n            select f\n"),
            std::string::npos);
  EXPECT_EQ(front.substr(0, 26), "tell application \"Finder\"\n");
  // An empty answer stands for no open window; frontFolder() turns it into nullopt, as the
  // NoWindow case below shows.
  EXPECT_NE(front.find("    if (count of Finder windows) is 0 then return \"\"\n"), std::string::npos);
  EXPECT_EQ(std::string(FileManagerBridge::kDefaultTool), "/usr/bin/osascript");
}

// The arguments would be split, dropped or expanded if a shell came between: a leading dash,
// blanks, both kinds of quotes, a line feed, an empty one and a command substitution. Each must
// arrive as a single argument, in order, after "-e" and the script.
TEST_F(FileManagerBridgeTest, RunPassesScriptThenEachArgumentWhole) {
  const std::vector<std::string> args = {"-dash first", "with space", "'single'\"double\"", "line\nfeed", "",
                                         "$(false)"};
  // A tool that succeeds without output gives an empty string, not nullopt.
  EXPECT_EQ(runScript("the script\nline two", args), "");
  Runs runs = osaRuns();
  ASSERT_EQ(runs.size(), 1u);
  std::vector<std::string> expected = {"-e", "the script\nline two"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(runs[0], expected);
}

// One run of the tool: body is the shell code it executes, answer is what the callback must get,
// and the two flags are the refusal mark before and after.
struct RunCase {
  const char* name;
  const char* body;
  bool deniedBefore;
  std::optional<std::string> answer;
  bool deniedAfter;
};

class FileManagerBridgeRun : public FileManagerBridgeTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(FileManagerBridgeRun, AnswerAndRefusalRule) {
  const RunCase& c = GetParam();
  setScriptTool(c.body);
  // The starting value matters: only with true can a case show that the mark is cleared or kept,
  // and only with false that it is newly set.
  FileManagerBridge::automationDenied = c.deniedBefore;
  EXPECT_EQ(runScript("script", {}), c.answer);
  EXPECT_EQ(FileManagerBridge::automationDenied, c.deniedAfter);
}

// The -1743 on standard error is what sets the refusal mark; the failing exit status alone
// doesn't, as the next script shows.
const char* kRefused = "echo '1:2: execution error: Not authorized to send Apple events to Finder. (-1743)' >&2\nexit 1\n";
// Writes to standard output before it fails, so the cases can tell that partial output is dropped.
// Its error number differs from the one for a refusal and leaves the mark alone.
const char* kFails = "printf partial\necho 'execution error: file not found (-43)' >&2\nexit 1\n";

// Exit status 0 gives the output with white space trimmed at both ends and clears the mark; any
// failure, a signal included, gives nullopt and leaves it. The refusal text sets the mark whatever
// the status, so RefusalTextWithSuccess gets both "out" and true. Trimming knows Unicode: the
// bytes 342 200 250 are a line separator and 302 240 a no-break space, and "/x" is left. Each
// invalid byte becomes one replacement character: 377 and 300 turn into two.
INSTANTIATE_TEST_SUITE_P(
    Table, FileManagerBridgeRun,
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

// A tool that never ran says nothing about permission, so the mark must keep either value.
TEST_F(FileManagerBridgeTest, ToolThatCannotStartGivesNilAndKeepsRefusal) {
  FileManagerBridge::setToolPath(dir_ / "missing-tool");
  for (bool before : {false, true}) {
    FileManagerBridge::automationDenied = before;
    EXPECT_EQ(runScript("script", {"x"}), std::nullopt);
    EXPECT_EQ(FileManagerBridge::automationDenied, before);
  }
}

// The folder is what frontFolder() must make of the body's output; nullopt means there is no
// usable front folder.
struct FrontCase {
  const char* name;
  const char* body;
  std::optional<std::string> folder;
};

class FileManagerBridgeFront : public FileManagerBridgeTest, public ::testing::WithParamInterface<FrontCase> {};

TEST_P(FileManagerBridgeFront, FrontFolder) {
  setScriptTool(GetParam().body);
  EXPECT_EQ(frontFolder(), GetParam().folder);
  Runs runs = osaRuns();
  // Exactly one run in each case: a failed or refused script isn't tried again.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (std::vector<std::string>{"-e", FileManagerBridge::frontFolderScript()}));
}

// After trimming, one final slash is removed unless the path is just "/". So "/Users/me/" and a
// line feed give "/Users/me", while "/a//" gives "/a/". Nothing left after trimming means no
// window and gives nullopt, the same as a failed script.
INSTANTIATE_TEST_SUITE_P(Table, FileManagerBridgeFront,
                         ::testing::Values(FrontCase{"NoWindow", "printf '\\n'\n", std::nullopt},
                                           FrontCase{"Root", "printf '/\\n'\n", "/"},
                                           FrontCase{"Home", "printf '/Users/me/\\n'\n", "/Users/me"},
                                           FrontCase{"OnlyOneSlashRemoved", "printf '/a//'\n", "/a/"},
                                           FrontCase{"NoFinalSlash", "printf '/a b'\n", "/a b"},
                                           FrontCase{"Failure", kFails, std::nullopt},
                                           FrontCase{"Refused", kRefused, std::nullopt}),
                         [](const ::testing::TestParamInfo<FrontCase>& info) { return std::string(info.param.name); });

TEST_F(FileManagerBridgeTest, GoInFrontSucceedsWithoutFallback) {
  std::string folder = dir_ / "a b/'q\"/-x\nnl";
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::go(folder, true, d); });
  Runs runs = osaRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (std::vector<std::string>{"-e", FileManagerBridge::showFolderScript(), folder}));
  EXPECT_TRUE(xdgRuns().empty());
}

TEST_F(FileManagerBridgeTest, GoInFrontFallsBackToOpeningTheFolder) {
  setScriptTool(kFails);
  std::string folder = dir_ / "a b/'q\"/-x\nnl";
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::go(folder, true, d); });
  EXPECT_EQ(osaRuns().size(), 1u);
  // The opener gets a file URL and not the bare path.
  EXPECT_EQ(xdgRuns(), (Runs{{Workspace::fileUrl(folder)}}));
  // Spells out the escapes, since the line above compares against fileUrl() itself: the blank
  // becomes %20, the quotes %27 and %22, the line feed %0A.
  EXPECT_NE(Workspace::fileUrl(folder).find("/a%20b/%27q%22/-x%0Anl"), std::string::npos);
  EXPECT_FALSE(FileManagerBridge::automationDenied);
}

// No bus is started here either, so the opener is the only way left.
TEST_F(FileManagerBridgeTest, GoWithoutTheToolOpensTheFolder) {
  FileManagerBridge::setToolPath(dir_ / "missing-tool");
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::go("/srv/data", true, d); });
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/data"}}));
}

TEST_F(FileManagerBridgeTest, GoRefusedMarksRefusalAndOpensTheFolder) {
  setScriptTool(kRefused);
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::go("/srv/data", true, d); });
  EXPECT_TRUE(FileManagerBridge::automationDenied);
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/data"}}));
  // Allowed again: the next script that succeeds clears the mark.
  setScriptTool("exit 0\n");
  // The mark doesn't stop the bridge from trying: the script runs again, and its success is what
  // clears the mark.
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::go("/srv/data", true, d); });
  EXPECT_FALSE(FileManagerBridge::automationDenied);
  // Still the single run from the refused call, so the successful script needed no opener.
  EXPECT_EQ(xdgRuns().size(), 1u);
}

// Only a call that wants the window in front may use the script; the tool would have worked here,
// yet it isn't run.
TEST_F(FileManagerBridgeTest, GoNotInFrontOnlyOpens) {
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::go("/srv/my data", false, d); });
  EXPECT_TRUE(osaRuns().empty());
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/my%20data"}}));
}

TEST_F(FileManagerBridgeTest, WhetherTheItemWasShownComesBack) {
  // The script shows it; the script fails and the opener shows it; both fail.
  EXPECT_EQ(wait([&](FileManagerBridge::Done d) { FileManagerBridge::go("/srv/data", true, d); }), true);
  setScriptTool(kFails);
  EXPECT_EQ(wait([&](FileManagerBridge::Done d) { FileManagerBridge::go("/srv/data", true, d); }), true);
  // The opener still logs its argument and then fails, so from here on no way is left that
  // succeeds.
  tool("xdg-open", test::logArgsLine(xdgLog_) + "exit 4\n");
  EXPECT_EQ(wait([&](FileManagerBridge::Done d) { FileManagerBridge::go("/srv/data", true, d); }), false);
  EXPECT_EQ(wait([&](FileManagerBridge::Done d) { FileManagerBridge::go("/srv/data", false, d); }), false);
  EXPECT_EQ(wait([&](FileManagerBridge::Done d) { FileManagerBridge::reveal("/srv/data/a.txt", true, d); }), false);
  // The first call needed only the script and leaves no entry. The four after it reach the opener,
  // the last with the folder that contains a.txt.
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/data"}, {"file:///srv/data"}, {"file:///srv/data"}, {"file:///srv/data"}}));
}

TEST_F(FileManagerBridgeTest, RevealNotInFrontAsksTheFileManager) {
  REQUIRE_FILE_MANAGER();
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::reveal("/srv/it's here.txt", false, d); });
  EXPECT_TRUE(osaRuns().empty());
  // The apostrophe and the blank are escaped in the URL: %27 and %20. The file itself is named,
  // not its folder, so that it can be selected.
  EXPECT_EQ(fileManagerCalls(), (FmCalls{{"ShowItems", {"file:///srv/it%27s%20here.txt"}, ""}}));
  EXPECT_TRUE(xdgRuns().empty());
}

TEST_F(FileManagerBridgeTest, RevealFallsBackToTheContainingFolder) {
  REQUIRE_FILE_MANAGER();
  fileManager_->setMode(test::FileManagerStandIn::Mode::error);
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::reveal("/srv/docs/file.txt", false, d); });
  EXPECT_EQ(fileManagerCalls().size(), 1u);
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/docs"}}));

  bus_.reset();  // no session bus at all
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::reveal("/top.txt", false, d); });
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/docs"}, {"file:///"}}));
}

// Shows the order of the ways: the script comes first, and the file manager is asked only once the
// script has failed. The opener would follow after that, as the fallback test above shows.
TEST_F(FileManagerBridgeTest, RevealInFront) {
  REQUIRE_FILE_MANAGER();
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::reveal("/srv/a.txt", true, d); });
  EXPECT_EQ(osaRuns(), (Runs{{"-e", FileManagerBridge::revealScript(), "/srv/a.txt"}}));
  EXPECT_TRUE(fileManagerCalls().empty());

  setScriptTool(kFails);
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::reveal("/srv/b.txt", true, d); });
  // The only call is the one for b.txt, since a.txt was settled by the script.
  EXPECT_EQ(fileManagerCalls(), (FmCalls{{"ShowItems", {"file:///srv/b.txt"}, ""}}));
}

TEST_F(FileManagerBridgeTest, RelativePathIsTakenFromTheCurrentFolder) {
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::go("-rel dir", true, d); });
  std::string cwd = std::filesystem::current_path().string();
  Runs runs = osaRuns();
  ASSERT_EQ(runs.size(), 1u);
  // The path is the last argument. Made absolute, it no longer begins with a dash that the tool
  // could take for an option.
  EXPECT_EQ(runs[0].back(), cwd + "/-rel dir");
}

TEST_F(FileManagerBridgeTest, OpenAutomationSettings) {
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::openAutomationSettings(d); });
  EXPECT_EQ(xdgRuns(), (Runs{{"x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"}}));
}

TEST_F(FileManagerBridgeTest, HungToolIsEndedAndTheFallbackFollows) {
  // Prints, then waits for a child that keeps the pipes open.
  setScriptTool("printf '/seen/'\nsleep 60\n");
  // Set to true so that a time-out which cleared the mark would be noticed.
  FileManagerBridge::automationDenied = true;
  bool frontDone = false, goDone = false;
  // Starts with a text, so the nullopt checked below can only have come from the callback.
  std::optional<std::string> front = "unset";
  auto start = Clock::now();
  FileManagerBridge::frontFolder([&](std::optional<std::string> f) {
    front = f;
    frontDone = true;
  });
  FileManagerBridge::go("/srv/hung", true, [&](bool) { goDone = true; });
  // Both calls returned at once; the main loop goes on while the tool hangs.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  bool ranMeanwhile = false;
  // Posted while both calls are pending; it gives true only if the loop reaches it before either
  // of them has finished.
  loop().post([&] { ranMeanwhile = !frontDone && !goDone; });
  ASSERT_TRUE(loop().runUntil([&] { return frontDone && goDone; }));
  auto took = Clock::now() - start;
  EXPECT_TRUE(ranMeanwhile);
  EXPECT_EQ(front, std::nullopt);
  // Only go() falls back to the opener; the front folder has no second source here and ends as
  // nullopt.
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/hung"}}));
  EXPECT_TRUE(FileManagerBridge::automationDenied);  // a time-out is no answer about the refusal
  // The lower bound shows that the tool got its time and wasn't given up at once; the upper one
  // that nobody waited for the sleeping child.
  EXPECT_GE(took, std::chrono::milliseconds(3900));
  EXPECT_LT(took, std::chrono::seconds(15));
}

// ---- Without the script tool: the file manager over the session bus ------------------------

using Windows = test::FileManagerStandIn::Windows;

// Builds the value the way the file manager publishes it: an array of dictionary entries, each
// from a window's key to the list of its locations.
DBusValue windowsValue(const Windows& windows) {
  std::vector<DBusValue> entries;
  for (const auto& [key, locations] : windows)
    entries.push_back(DBusValue::dictEntry(DBusValue::string(key), DBusValue::strings(locations)));
  return DBusValue::array("{sas}", std::move(entries));
}

// The title is that of the active window, or nullopt when it isn't known; the folder is the
// expected choice.
struct WindowCase {
  const char* name;
  Windows windows;
  std::optional<std::string> title;
  std::optional<std::string> folder;
};

class FrontWindowFolder : public ::testing::TestWithParam<WindowCase> {};

// Calls the choice directly on a built value, so these cases need neither a bus nor the main loop.
TEST_P(FrontWindowFolder, ChoosesTheActiveOrTheOnlyWindow) {
  const WindowCase& c = GetParam();
  EXPECT_EQ(FileManagerBridge::frontWindowFolder(windowsValue(c.windows), c.title), c.folder);
}

// A single window is taken whatever the title. With several, the title must equal the last part of
// a window's folder, and all windows that match must agree: "src" with /a/src and /b/src gives
// nullopt, but with /a/src and /a/src/ it gives /a/src, as the final slash is dropped first. Only
// a window's first location counts. Locations that aren't absolute file URLs on this machine, or
// that have a cut, bad or zero escape, give no folder and don't compete with others.
INSTANTIATE_TEST_SUITE_P(
    Table, FrontWindowFolder,
    ::testing::Values(
        WindowCase{"NoWindow", {}, std::nullopt, std::nullopt},
        WindowCase{"OnlyWindow", {{"/w/1", {"file:///srv/Docs/"}}}, std::nullopt, "/srv/Docs"},
        WindowCase{"OnlyWindowWhateverItsTitle", {{"/w/1", {"file:///srv/Docs"}}}, "Terminal", "/srv/Docs"},
        WindowCase{"Root", {{"/w/1", {"file:///"}}}, std::nullopt, "/"},
        WindowCase{"PercentDecoded", {{"/w/1", {"file:///srv/My%20Files/%C3%A9t%C3%A9%23"}}}, std::nullopt,
                   "/srv/My Files/\xC3\xA9t\xC3\xA9#"},
        WindowCase{"LocalHost", {{"/w/1", {"file://localhost/srv/x"}}}, std::nullopt, "/srv/x"},
        WindowCase{"FirstLocationIsTheWindows", {{"/w/1", {"file:///a", "file:///b"}}}, std::nullopt, "/a"},
        WindowCase{"ActiveWindowByTitle",
                   {{"/w/1", {"file:///srv/alpha"}}, {"/w/2", {"file:///srv/beta"}}, {"/w/3", {"trash:///"}}},
                   "beta", "/srv/beta"},
        WindowCase{"TitleOfNoWindow", {{"/w/1", {"file:///srv/alpha"}}, {"/w/2", {"file:///srv/beta"}}}, "gamma",
                   std::nullopt},
        WindowCase{"NoTitleAndSeveralWindows", {{"/w/1", {"file:///srv/alpha"}}, {"/w/2", {"file:///srv/beta"}}},
                   std::nullopt, std::nullopt},
        WindowCase{"TwoFoldersOfThatName", {{"/w/1", {"file:///a/src"}}, {"/w/2", {"file:///b/src"}}}, "src",
                   std::nullopt},
        WindowCase{"TwoWindowsOnOneFolder", {{"/w/1", {"file:///a/src"}}, {"/w/2", {"file:///a/src/"}}}, "src",
                   "/a/src"},
        WindowCase{"OnlyWindowInTheTrash", {{"/w/1", {"trash:///"}}}, std::nullopt, std::nullopt},
        WindowCase{"OnlyWindowWithoutLocation", {{"/w/1", {}}}, std::nullopt, std::nullopt},
        WindowCase{"OtherHost", {{"/w/1", {"file://elsewhere/srv/x"}}}, std::nullopt, std::nullopt},
        WindowCase{"NotAbsolute", {{"/w/1", {"file:relative/x"}}}, std::nullopt, std::nullopt},
        WindowCase{"NoSlashes", {{"/w/1", {"file:/srv/x"}}}, std::nullopt, std::nullopt},
        WindowCase{"CutEscape", {{"/w/1", {"file:///srv/x%2"}}}, std::nullopt, std::nullopt},
        WindowCase{"BadEscape", {{"/w/1", {"file:///srv/x%zz"}}}, std::nullopt, std::nullopt},
        WindowCase{"NulEscape", {{"/w/1", {"file:///srv/x%00y"}}}, std::nullopt, std::nullopt},
        WindowCase{"SftpShare", {{"/w/1", {"sftp://host/srv"}}}, std::nullopt, std::nullopt},
        WindowCase{"TitleMatchesOnlyAFileFolder", {{"/w/1", {"file:///srv/Trash"}}, {"/w/2", {"trash:///"}}},
                   "Trash", "/srv/Trash"}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// The home folder goes by "Home" as well as by its last path part: for /home/me the title "Home"
// matches although the folder is called "me". The second window is there because a single one
// would be taken without looking at the title.
TEST(FrontWindowFolderHome, HomeMatchesItsShownName) {
  const std::string home = std::getenv("HOME");
  Windows windows = {{"/w/1", {Workspace::fileUrl(home)}}, {"/w/2", {"file:///srv/x"}}};
  EXPECT_EQ(FileManagerBridge::frontWindowFolder(windowsValue(windows), std::string("Home")), home);
}

// Any type other than a map from text to lists of texts is turned down, even if a usable URL is
// inside: a plain list, a plain text, a map to single texts and a map whose lists are wrapped in
// variants.
TEST(FrontWindowFolderTypes, ValueOfAnotherTypeGivesNil) {
  EXPECT_EQ(FileManagerBridge::frontWindowFolder(DBusValue::strings({"file:///srv"}), std::nullopt), std::nullopt);
  EXPECT_EQ(FileManagerBridge::frontWindowFolder(DBusValue::string("file:///srv"), std::nullopt), std::nullopt);
  EXPECT_EQ(FileManagerBridge::frontWindowFolder(
                DBusValue::array("{ss}", {DBusValue::dictEntry(DBusValue::string("w"), DBusValue::string("file:///srv"))}),
                std::nullopt),
            std::nullopt);
  EXPECT_EQ(FileManagerBridge::frontWindowFolder(DBusValue::vardict({{"w", DBusValue::strings({"file:///srv"})}}),
                                            std::nullopt),
            std::nullopt);
}

TEST_F(FileManagerBridgeTest, FrontFolderFromThePublishedWindows) {
  REQUIRE_FILE_MANAGER();
  noScriptTool();
  std::optional<std::string> title;
  // Captured by reference, so a change of the local variable changes what the bridge is told at
  // its next call.
  FileManagerBridge::setTitleSource([&title] { return title; });
  // Two locations in the only window: the first is used, without its final slash.
  fileManager_->setWindows({{"/org/gnome/Nautilus/window/1", {"file:///srv/Pictures/", "file:///srv/other"}}});
  EXPECT_EQ(frontFolder(), "/srv/Pictures");
  fileManager_->setWindows({{"/w/1", {"file:///srv/Pictures"}}, {"/w/2", {"file:///srv/Music"}}});
  title = "Music";
  EXPECT_EQ(frontFolder(), "/srv/Music");
  // Two windows are still open, and without a title there is no telling which is active.
  title.reset();
  EXPECT_EQ(frontFolder(), std::nullopt);
  fileManager_->setWindows({});
  EXPECT_EQ(frontFolder(), std::nullopt);
  // One read for each of the four calls: the windows are asked for anew and no earlier answer is
  // reused.
  EXPECT_EQ(fileManager_->propertyReads(), 4);
  EXPECT_TRUE(osaRuns().empty());
  EXPECT_TRUE(fileManagerCalls().empty());
}

TEST_F(FileManagerBridgeTest, TenThousandWindows) {
  REQUIRE_FILE_MANAGER();
  noScriptTool();
  Windows windows;
  for (int i = 0; i < 10000; ++i)
    windows.push_back({"/w/" + std::to_string(i), {"file:///data/folder-" + std::to_string(i) + "/"}});
  fileManager_->setWindows(windows);
  // Room for building, sending and reading the large answer, so the test measures the choice and
  // not the time-out.
  FileManagerBridge::setBusTimeout(30);
  FileManagerBridge::setTitleSource([] { return std::optional<std::string>("folder-9876"); });
  // The title matches one window in ten thousand, and it must match the whole name, not just the
  // beginning.
  EXPECT_EQ(frontFolder(), "/data/folder-9876");
  FileManagerBridge::setTitleSource([] { return std::optional<std::string>(); });
  EXPECT_EQ(frontFolder(), std::nullopt);
}

struct BadFileManagerCase {
  const char* name;
  test::FileManagerStandIn::Mode mode;
};

class FileManagerBridgeBadFileManager : public FileManagerBridgeTest,
                                   public ::testing::WithParamInterface<BadFileManagerCase> {};

TEST_P(FileManagerBridgeBadFileManager, FrontFolderIsNil) {
  REQUIRE_FILE_MANAGER();
  noScriptTool();
  // Keeps the case that never answers short; the others don't need to wait for it.
  FileManagerBridge::setBusTimeout(0.3);
  // This window would give a folder, so a nullopt below is due to the faulty answer and not to a
  // lack of windows.
  fileManager_->setWindows({{"/w/1", {"file:///srv/a"}}});
  fileManager_->setMode(GetParam().mode);
  EXPECT_EQ(frontFolder(), std::nullopt);
  // One read: a bad answer isn't asked for a second time.
  EXPECT_EQ(fileManager_->propertyReads(), 1);
  // The bridge goes on working once the file manager behaves.
  fileManager_->setMode(test::FileManagerStandIn::Mode::answer);
  EXPECT_EQ(frontFolder(), "/srv/a");
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileManagerBridgeBadFileManager,
    ::testing::Values(BadFileManagerCase{"WrongType", test::FileManagerStandIn::Mode::wrongType},
                      BadFileManagerCase{"NotInAVariant", test::FileManagerStandIn::Mode::notVariant},
                      BadFileManagerCase{"Error", test::FileManagerStandIn::Mode::error},
                      BadFileManagerCase{"NeverAnswers", test::FileManagerStandIn::Mode::silent}),
    [](const ::testing::TestParamInfo<BadFileManagerCase>& info) { return std::string(info.param.name); });

TEST_F(FileManagerBridgeTest, FrontFolderWithoutFileManagerOrBusIsNil) {
  noScriptTool();
  EXPECT_EQ(frontFolder(), std::nullopt);  // no bus
  // Returns instead of skipping, because the part without a bus has already been checked.
  if (!test::BusDaemon::available()) return;
  test::BusDaemon bus;  // a bus where no file manager runs
  ASSERT_TRUE(bus.valid());
  EXPECT_EQ(frontFolder(), std::nullopt);
}

TEST_F(FileManagerBridgeTest, BusGoingAwayWhileTheFileManagerThinks) {
  REQUIRE_FILE_MANAGER();
  noScriptTool();
  // Both time-outs are far above the 30 seconds allowed below, so finishing in time means that the
  // loss of the bus ended the calls.
  FileManagerBridge::setBusTimeout(60);
  Workspace::setBusTimeout(60);
  fileManager_->setWindows({{"/w/1", {"file:///srv/a"}}});
  fileManager_->setMode(test::FileManagerStandIn::Mode::silent);
  auto start = Clock::now();
  bool got = false, shown = false;
  std::optional<std::string> answer = "unset";
  FileManagerBridge::frontFolder([&](std::optional<std::string> a) {
    answer = std::move(a);
    got = true;
  });
  FileManagerBridge::go("/srv/b", true, [&](bool) { shown = true; });
  // Both requests must have arrived before the bus is killed; otherwise they might fail while
  // being sent, which is another case.
  ASSERT_TRUE(fileManager_->service().waitForCalls(2));
  bus_->kill();
  ASSERT_TRUE(loop().runUntil([&] { return got && shown; }));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(answer, std::nullopt);
  // Opening falls back to the opener, while the front folder has nothing to fall back on.
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/b"}}));
}

TEST_F(FileManagerBridgeTest, WithoutTheToolShowingGoesToTheFileManager) {
  REQUIRE_FILE_MANAGER();
  noScriptTool();
  // Without the script tool the wish to be in front changes nothing: both rounds must make the
  // same two calls.
  for (bool inFront : {true, false}) {
    wait([&](FileManagerBridge::Done d) { FileManagerBridge::go("/srv/my data", inFront, d); });
    wait([&](FileManagerBridge::Done d) { FileManagerBridge::reveal("/srv/my data/a.txt", inFront, d); });
  }
  const FmCall show{"ShowFolders", {"file:///srv/my%20data"}, ""};
  const FmCall select{"ShowItems", {"file:///srv/my%20data/a.txt"}, ""};
  EXPECT_EQ(fileManagerCalls(), (FmCalls{show, select, show, select}));
  EXPECT_TRUE(xdgRuns().empty());
  EXPECT_TRUE(osaRuns().empty());

  // A file manager that fails: the folder opens with the desktop's opener.
  fileManager_->setMode(test::FileManagerStandIn::Mode::error);
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::go("/srv/my data", true, d); });
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::reveal("/srv/my data/a.txt", true, d); });
  // Two equal entries from different calls: go() opens the folder itself, reveal() the one that
  // contains a.txt.
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/my%20data"}, {"file:///srv/my%20data"}}));
  // A failing file manager is no refusal; the mark belongs to the script tool.
  EXPECT_FALSE(FileManagerBridge::automationDenied);
}

TEST_F(FileManagerBridgeTest, ReadingTheWindowsNeverStartsTheFileManager) {
  if (!test::BusDaemon::available()) GTEST_SKIP() << "dbus-daemon is missing";
  noScriptTool();
  // The bus can start a file manager on demand; this one only notes that it was started.
  const std::string started = dir_ / "started";
  // Leaves a trace and ends without ever taking the name on the bus, so the request that started
  // it can't be answered.
  tool("file-manager", "echo started >> '" + started + "'\n");
  test::BusDaemon bus({{"org.freedesktop.FileManager1", dir_ / "file-manager"}});
  ASSERT_TRUE(bus.valid());
  // With nobody owning the name the read must fail by itself: asking for the front folder may not
  // launch a program.
  EXPECT_EQ(frontFolder(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(started));
  // Showing a folder does start it; this one never answers, so the folder opens in the opener.
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::go("/srv/x", true, d); });
  EXPECT_TRUE(std::filesystem::exists(started));
  EXPECT_EQ(xdgRuns(), (Runs{{"file:///srv/x"}}));
}

TEST_F(FileManagerBridgeTest, WithoutTheToolThereAreNoAutomationSettings) {
  noScriptTool();
  // The callback has to come even though nothing is opened; otherwise the wait would fail.
  wait([&](FileManagerBridge::Done d) { FileManagerBridge::openAutomationSettings(d); });
  EXPECT_TRUE(xdgRuns().empty());
  EXPECT_TRUE(osaRuns().empty());
}

}  // namespace
}  // namespace qvn

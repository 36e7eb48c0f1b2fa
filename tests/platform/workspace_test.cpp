#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/MainLoop.h"
#include "platform/Workspace.h"
#include "tests/support/BusDaemon.h"
#include "tests/support/FileManagerStandIn.h"
#include "tests/support/MuteBus.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ParamName.h"
#include "tests/support/StandIn.h"
#include "tests/support/WaitLoop.h"

namespace qvn {
namespace {

struct UrlCase {
  const char* path;
  const char* url;
};

class FileUrls : public ::testing::TestWithParam<UrlCase> {};

TEST_P(FileUrls, EscapeEverythingButPlainCharacters) {
  EXPECT_EQ(Workspace::fileUrl(GetParam().path), GetParam().url);
}

// Escaping works byte by byte: the two UTF-8 bytes C3 A9 of one letter become %C3%A9. The percent
// sign itself becomes %25, as otherwise a file named c%25 and one named c% could not be told
// apart. Slashes stay because they separate the parts of the path.
INSTANTIATE_TEST_SUITE_P(Table, FileUrls,
                         ::testing::Values(UrlCase{"/", "file:///"},
                                           UrlCase{"/a/b.txt", "file:///a/b.txt"},
                                           UrlCase{"/a b/c%d", "file:///a%20b/c%25d"},
                                           UrlCase{"/q'\"[]", "file:///q%27%22%5B%5D"},
                                           UrlCase{"/x?y#z", "file:///x%3Fy%23z"},
                                           UrlCase{"/line\nfeed", "file:///line%0Afeed"},
                                           UrlCase{"/caf\xC3\xA9", "file:///caf%C3%A9"},
                                           UrlCase{"/-_.~", "file:///-_.~"}),
    [](const auto& info) { return test::paramName(info.index, {info.param.path}); });

TEST(Workspace, PathsAndUrls) {
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(Workspace::absolutePath("/x"), "/x");
  // The root folder already ends in a slash, so no separator is expected when the tests run there.
  // Anywhere else one is added: /w and "x y" give "/w/x y".
  EXPECT_EQ(Workspace::absolutePath("x y"), cwd + (cwd == "/" ? "" : "/") + "x y");
  EXPECT_EQ(Workspace::absolutePath(""), cwd);

  EXPECT_EQ(Workspace::containingFolder("/a/b/c.txt"), "/a/b");
  // A trailing slash does not count as an empty last part: /a/b/ names the folder b, so its
  // container is /a.
  EXPECT_EQ(Workspace::containingFolder("/a/b/"), "/a");
  EXPECT_EQ(Workspace::containingFolder("/top"), "/");
  // The root is its own container, so the result is a usable folder even at the top.
  EXPECT_EQ(Workspace::containingFolder("/"), "/");

  EXPECT_TRUE(Workspace::isUrl("x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"));
  EXPECT_TRUE(Workspace::isUrl("file:///x"));
  EXPECT_TRUE(Workspace::isUrl("mailto:a@b"));
  // The rejected texts show the rule: a scheme has to be there and begin with a letter, something
  // has to follow the colon, and neither a space on either side of the colon nor a line feed after
  // it is accepted. The two slashes are not required, as mailto:a@b above shows.
  EXPECT_FALSE(Workspace::isUrl(""));
  EXPECT_FALSE(Workspace::isUrl("no scheme"));
  EXPECT_FALSE(Workspace::isUrl(":x"));
  EXPECT_FALSE(Workspace::isUrl("1x:y"));
  EXPECT_FALSE(Workspace::isUrl("a b:c"));
  EXPECT_FALSE(Workspace::isUrl("x:"));
  EXPECT_FALSE(Workspace::isUrl("x:a b"));
  EXPECT_FALSE(Workspace::isUrl("x:a\nb"));
  EXPECT_FALSE(Workspace::isUrl("/path/only"));
}

using test::WaitLoop;

class WorkspaceTools : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = &WaitLoop::shared();
    ASSERT_TRUE(test::writeExecutable(dir_ / "xdg-open", "#!/bin/sh\n" + test::logArgsLine(xdgLog_) + "exit 4\n"));
    Workspace::setXdgOpenPath(dir_ / "xdg-open");
  }
  void TearDown() override {
    // The file manager is connected to the private bus, so it goes before the bus does.
    fileManager_.reset();
    bus_.reset();
    // No file is made under this name, so a later test that sets no opener of its own cannot start
    // the desktop's real one.
    Workspace::setXdgOpenPath(dir_ / "gone");
    Workspace::setBusTimeout(Workspace::kBusTimeout);
    Workspace::setOpenTimeout(Workspace::kOpenTimeout);
  }
  // A private session bus, with a stand-in file manager on it when `withFileManager`; false
  // without dbus-daemon.
  bool startBus(bool withFileManager = true) {
    if (!test::BusDaemon::available()) return false;
    bus_ = std::make_unique<test::BusDaemon>();
    EXPECT_TRUE(bus_->valid());
    if (withFileManager) {
      fileManager_ = std::make_unique<test::FileManagerStandIn>(bus_->address());
      EXPECT_TRUE(fileManager_->ok());
    }
    return bus_->valid();
  }
  // Starts a request and runs the loop until its callback has fired. The callback stores through a
  // reference to a local, so it has to fire before this returns. An empty result means the loop
  // gave up first, which has already failed the test.
  std::optional<bool> wait(const std::function<void(Workspace::Done)>& start) {
    std::optional<bool> result;
    start([&](bool ok) { result = ok; });
    EXPECT_TRUE(loop_->runUntil([&] { return result.has_value(); }));
    return result;
  }
  std::vector<test::FileManagerStandIn::Call> calls() {
    if (!fileManager_) return {};
    return fileManager_->calls();
  }

  WaitLoop* loop_ = nullptr;
  // Declared before xdgLog_, whose initializer builds a path from it; members are initialized in
  // the order of their declaration.
  test::TempDir dir_;
  std::string xdgLog_ = dir_ / "xdg.log";
  std::unique_ptr<test::BusDaemon> bus_;
  std::unique_ptr<test::FileManagerStandIn> fileManager_;
};

using Calls = std::vector<test::FileManagerStandIn::Call>;
using Runs = std::vector<std::vector<std::string>>;

TEST_F(WorkspaceTools, ShowFoldersAndItsFallback) {
  if (!startBus()) GTEST_SKIP() << "dbus-daemon is missing";
  // Both folders travel in one ShowFolders call, each as an escaped URL. The file manager
  // answered, so the opener's log has to stay empty.
  EXPECT_EQ(wait([](Workspace::Done d) { Workspace::showFolders({"/srv/a", "/srv/b c"}, d); }), true);
  EXPECT_EQ(calls(), (Calls{{"ShowFolders", {"file:///srv/a", "file:///srv/b%20c"}, ""}}));
  EXPECT_TRUE(test::readArgLog(xdgLog_).empty());

  fileManager_->setMode(test::FileManagerStandIn::Mode::error);
  // The fallback opens the first folder itself; the handler's failure is reported.
  EXPECT_EQ(wait([](Workspace::Done d) { Workspace::showFolders({"/srv/a"}, d); }), false);
  EXPECT_EQ(test::readArgLog(xdgLog_), (Runs{{"file:///srv/a"}}));
}

struct SelectCase {
  const char* name;
  bool bus;
  bool fileManager;
  test::FileManagerStandIn::Mode mode;
  bool shown;  // no fallback
};

// WithParamInterface adds the parameter to a fixture that already is a Test. TestWithParam would
// bring in a second Test base and make the class ambiguous.
class WorkspaceSelect : public WorkspaceTools, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(WorkspaceSelect, FileManagerOrTheContainingFolder) {
  const SelectCase& c = GetParam();
  // Only the cases that need a bus are skipped without dbus-daemon; NoBus runs everywhere.
  if (c.bus && !startBus(c.fileManager)) GTEST_SKIP() << "dbus-daemon is missing";
  if (fileManager_) fileManager_->setMode(c.mode);
  // Kept short because the silent case waits out the whole limit before it falls back.
  Workspace::setBusTimeout(0.3);
  std::optional<bool> result = wait([](Workspace::Done d) { Workspace::selectItems({"/srv/docs/a b.txt", "/x/y"}, d); });
  // The file manager is asked first even in the cases that end at the opener: its call is recorded
  // whether it answers, fails or stays silent.
  if (c.fileManager) {
    EXPECT_EQ(calls(), (Calls{{"ShowItems", {"file:///srv/docs/a%20b.txt", "file:///x/y"}, ""}}));
  }
  if (c.shown) {
    EXPECT_EQ(result, true);
    EXPECT_TRUE(test::readArgLog(xdgLog_).empty());
  } else {
    EXPECT_EQ(result, false);  // the stand-in opener fails
    // The call names both files, but the fallback opens a single folder, the one that holds the
    // first item. For /srv/docs/a b.txt that is /srv/docs, and nothing is opened for /x/y.
    EXPECT_EQ(test::readArgLog(xdgLog_), (Runs{{"file:///srv/docs"}}));
  }
}

using Mode = test::FileManagerStandIn::Mode;
// A reply in the wrongType mode counts as shown just like a plain answer. Only an error, silence
// or a missing receiver leads to the fallback.
INSTANTIATE_TEST_SUITE_P(Table, WorkspaceSelect,
                         ::testing::Values(SelectCase{"Answers", true, true, Mode::answer, true},
                                           SelectCase{"AnswersWithAValue", true, true, Mode::wrongType, true},
                                           SelectCase{"Fails", true, true, Mode::error, false},
                                           SelectCase{"NeverAnswers", true, true, Mode::silent, false},
                                           SelectCase{"NoFileManager", true, false, Mode::answer, false},
                                           SelectCase{"NoBus", false, false, Mode::answer, false}),
                         [](const ::testing::TestParamInfo<SelectCase>& info) { return std::string(info.param.name); });

TEST_F(WorkspaceTools, BusGoingAwayMidCallFallsBack) {
  if (!startBus()) GTEST_SKIP() << "dbus-daemon is missing";
  fileManager_->setMode(test::FileManagerStandIn::Mode::silent);
  // The limit is twice the 30 seconds allowed below, so a pass shows that the lost connection
  // ended the call and not the time limit.
  Workspace::setBusTimeout(60);
  std::optional<bool> result;
  auto start = std::chrono::steady_clock::now();
  Workspace::showFolders({"/srv/a"}, [&](bool ok) { result = ok; });
  // The call has to reach the file manager before the bus dies; otherwise this would test a call
  // that could not be sent instead of one cut off midway.
  ASSERT_TRUE(fileManager_->service().waitForCalls(1));
  bus_->kill();
  ASSERT_TRUE(loop_->runUntil([&] { return result.has_value(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(test::readArgLog(xdgLog_), (Runs{{"file:///srv/a"}}));
}

TEST_F(WorkspaceTools, NothingToShowOrNoUrlRunsNothing) {
  if (!startBus()) GTEST_SKIP() << "dbus-daemon is missing";
  // Both kinds of useless request still answer through the callback, with false, so a caller
  // waiting for it is not left hanging.
  EXPECT_EQ(wait([](Workspace::Done d) { Workspace::selectItems({}, d); }), false);
  EXPECT_EQ(wait([](Workspace::Done d) { Workspace::openUrl("not a url", d); }), false);
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(test::readArgLog(xdgLog_).empty());
}

TEST(Workspace, DesktopEntriesByName) {
  struct Case {
    const char* path;
    bool entry;
  };
  // The extension is compared without regard to case, has to end the name, and needs something
  // before it: x.DESKTOP counts, x.desktop.txt does not, and .desktop is a hidden file without an
  // extension.
  for (const Case& c : {Case{"/usr/share/applications/org.gnome.Nautilus.desktop", true},
                        Case{"/home/a/x.DESKTOP", true}, Case{"x.desktop", true},
                        Case{"/home/a/.desktop", false}, Case{".desktop", false}, Case{"/home/a/desktop", false},
                        Case{"/home/a/x.desktop.txt", false}, Case{"/home/a/Desktop", false}})
    EXPECT_EQ(Workspace::isDesktopEntry(c.path), c.entry) << c.path;
}

// A desktop entry is an application: it is launched, not opened as a text. The opener takes
// it only when the launcher fails or is missing; any other file goes to the opener alone.
struct LaunchCase {
  const char* name;
  const char* file;
  int launcherStatus;  // -1: no launcher
  bool launched;
  bool opened;
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it a failing
// case would be shown as the raw bytes of the struct.
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class WorkspaceLaunch : public WorkspaceTools, public ::testing::WithParamInterface<LaunchCase> {
 protected:
  void TearDown() override {
    // The launcher path is shared by the whole process as well, and the one set by the test points
    // into this fixture's temporary folder.
    Workspace::setLauncherPath("gio");
    WorkspaceTools::TearDown();
  }
};

TEST_P(WorkspaceLaunch, DesktopEntriesAreLaunched) {
  const LaunchCase& c = GetParam();
  const std::string launchLog = dir_ / "launch.log";
  // With status -1 no script is written, so the launcher path set below names a file that does not
  // exist.
  if (c.launcherStatus >= 0) {
    ASSERT_TRUE(test::writeExecutable(dir_ / "gio", "#!/bin/sh\n" + test::logArgsLine(launchLog) + "exit " +
                                                        std::to_string(c.launcherStatus) + "\n"));
  }
  Workspace::setLauncherPath(dir_ / "gio");
  const std::string file = dir_ / c.file;
  std::optional<bool> ok = wait([&](Workspace::Done d) { Workspace::openPath(file, d); });
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, c.launched) << "the opener stand-in fails";
  // A launcher that exists is expected in the log even when it fails, since it ran before the
  // opener took over. For notes.txt it exists too, but must not be run.
  const Runs launches = c.launcherStatus >= 0 && Workspace::isDesktopEntry(file) ? Runs{{"launch", file}} : Runs{};
  EXPECT_EQ(test::readArgLog(launchLog), launches);
  EXPECT_EQ(test::readArgLog(xdgLog_), c.opened ? Runs{{Workspace::fileUrl(file)}} : Runs{});
}

// In LauncherFailsSoItIsOpened the script logs "launch" and the file, then exits with 1. The
// opener gets the file's URL next and exits with 4, so both logs have one run and the request
// reports false.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkspaceLaunch,
    ::testing::Values(LaunchCase{"Launched", "org.example.Editor.desktop", 0, true, false},
                      LaunchCase{"LauncherFailsSoItIsOpened", "org.example.Editor.desktop", 1, false, true},
                      LaunchCase{"NoLauncherSoItIsOpened", "org.example.Editor.desktop", -1, false, true},
                      LaunchCase{"OtherFilesAreOpened", "notes.txt", 0, false, true}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

// The threads of this process.
std::size_t threadCount() {
  // Linux keeps one folder per thread under /proc/self/task, so the number of entries is the
  // number of threads.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Signal 0 delivers nothing and only asks whether the process exists. An ended process that was
// not reaped still exists, so false also shows that it was waited for. The check for a positive
// pid matters because kill takes 0 and negative values as process groups.
bool running(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

TEST_F(WorkspaceTools, BusThatNeverAnswersLeavesNoThreadAndNoOpenerBehind) {
  // The bus takes the call and never answers; the opener then runs a handler in its place and
  // waits for it, as xdg-open does on some desktops or when its tool is stuck on that bus.
  test::MuteBus mute;
  ASSERT_FALSE(mute.address().empty());
  test::ScopedEnv env;
  // D-Bus clients find the session bus through this variable, so it is set before the first
  // request.
  env.set("DBUS_SESSION_BUS_ADDRESS", mute.address().c_str());
  const std::string handlers = dir_ / "handlers";
  // Replaces the opener that SetUp wrote. $$ is the script's own pid and $! that of the sleep it
  // puts in the background; the final wait keeps the script running far beyond the open limit set
  // below.
  ASSERT_TRUE(test::writeExecutable(dir_ / "xdg-open", "#!/bin/sh\n" + test::logArgsLine(xdgLog_) +
                                                        "echo $$ >> '" + dir_ / "openers" + "'\n"
                                                        "sleep 300 &\necho $! >> '" + handlers + "'\nwait\n"));
  Workspace::setBusTimeout(0.3);
  Workspace::setOpenTimeout(0.5);

  // Taken before the first request, so the thread of the bus connection comes on top of it; hence
  // the before + 1 further down.
  const std::size_t before = threadCount();
  auto start = std::chrono::steady_clock::now();
  // An opener still running at its limit counts as a success, which is why true is expected. If
  // each request waits out both limits, 0.3 and 0.5 seconds, the three take about 2.4 seconds,
  // well inside the 20 allowed.
  for (const char* item : {"/srv/a/one.txt", "/srv/b/two.txt", "/srv/c/three.txt"})
    EXPECT_EQ(wait([item](Workspace::Done d) { Workspace::selectItems({item}, d); }), true) << item;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(test::readArgLog(xdgLog_), (Runs{{"file:///srv/a"}, {"file:///srv/b"}, {"file:///srv/c"}}));

  // Each opener was ended and reaped, and its waiting thread is gone (the program's bus
  // connection has one thread, which stays) ...
  std::ifstream openers(dir_ / "openers");
  for (long pid = 0; openers >> pid;) EXPECT_FALSE(running(static_cast<pid_t>(pid))) << pid;
  // A thread may end a little after its callback has fired, so the count is polled for up to ten
  // seconds and not checked at once.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (threadCount() > before + 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(threadCount(), before + 1);
  // ... while what it started for the user keeps running.
  std::ifstream started(handlers);
  int count = 0;
  // Each sleep would go on for 300 seconds, so it is killed once its survival is confirmed. The
  // count catches an empty file, with which this loop would pass without checking anything.
  for (long pid = 0; started >> pid; ++count) {
    EXPECT_TRUE(running(static_cast<pid_t>(pid))) << pid;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  EXPECT_EQ(count, 3);
}

TEST_F(WorkspaceTools, OpenerFailureIsReported) {
  // xdg-open's own exit statuses: no such file, no permission, no handler.
  for (int status : {2, 4, 3}) {
    // The script is rewritten under the path that SetUp has already set, so the next request runs
    // the new one.
    ASSERT_TRUE(test::writeExecutable(dir_ / "xdg-open", "#!/bin/sh\nexit " + std::to_string(status) + "\n"));
    EXPECT_EQ(wait([](Workspace::Done d) { Workspace::openPath("/srv/report.pdf", d); }), false) << status;
  }
  ASSERT_TRUE(test::writeExecutable(dir_ / "xdg-open", "#!/bin/sh\nexit 0\n"));
  EXPECT_EQ(wait([](Workspace::Done d) { Workspace::openPath("/srv/report.pdf", d); }), true);
}

TEST_F(WorkspaceTools, MissingOpenerReportsFailure) {
  // Nothing exists under this name, so the opener cannot even be started; the callback still has
  // to come, with false.
  Workspace::setXdgOpenPath(dir_ / "missing");
  EXPECT_EQ(wait([](Workspace::Done d) { Workspace::openPath("/srv", d); }), false);
}

}  // namespace
}  // namespace qvn

/*
 * Checks how paths become file URLs, how paths and URLs are told apart, and what happens when the
 * desktop's tools are run. For the tools, small shell scripts stand in the place of gdbus and
 * xdg-open; each logs its arguments and ends with a chosen exit code. A test starts a request,
 * turns the shared loop until the result arrives, then reads the logs to see which tool ran and
 * with what. The tool paths are static settings of Workspace, so the fixture sets them before each
 * test and points them at nothing afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/MainLoop.h"
#include "platform/Workspace.h"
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

// Escaping works on bytes: the two UTF-8 bytes of é become %C3%A9. Slashes and the characters - _
// . ~ stay as they are, and a percent sign turns into %25, so a name that already looks escaped is
// not misread.
TEST_P(FileUrls, EscapeEverythingButPlainCharacters) {
  EXPECT_EQ(Workspace::fileUrl(GetParam().path), GetParam().url);
}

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
  // In the root directory the path already ends in a slash, so none is added: "/" gives "/x y",
  // "/srv" gives "/srv/x y".
  EXPECT_EQ(Workspace::absolutePath("x y"), cwd + (cwd == "/" ? "" : "/") + "x y");
  EXPECT_EQ(Workspace::absolutePath(""), cwd);

  EXPECT_EQ(Workspace::containingFolder("/a/b/c.txt"), "/a/b");
  // A trailing slash does not count as a level, so the folder's parent is given; the root is its
  // own parent.
  EXPECT_EQ(Workspace::containingFolder("/a/b/"), "/a");
  EXPECT_EQ(Workspace::containingFolder("/top"), "/");
  EXPECT_EQ(Workspace::containingFolder("/"), "/");

  // The cases fix the rule: a scheme that begins with a letter, a colon, and something after it,
  // with no blank or line break anywhere. "x:" fails for its empty rest and "1x:y" for its leading
  // digit.
  EXPECT_TRUE(Workspace::isUrl("x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"));
  EXPECT_TRUE(Workspace::isUrl("file:///x"));
  EXPECT_TRUE(Workspace::isUrl("mailto:a@b"));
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
    // This opener logs its call and then fails with 4, so a result of false after it has run shows
    // that its exit code was passed on.
    ASSERT_TRUE(test::writeExecutable(dir_ / "xdg-open", "#!/bin/sh\n" + test::logArgsLine(xdgLog_) + "exit 4\n"));
    Workspace::setXdgOpenPath(dir_ / "xdg-open");
    // No file of this name exists until a test calls setGdbus().
    Workspace::setGdbusPath(dir_ / "gdbus");
  }
  void TearDown() override {
    Workspace::setXdgOpenPath(dir_ / "gone");
    Workspace::setGdbusPath(dir_ / "gone");
  }
  // The arguments are logged before `body` runs, so a call that exits with 1 is recorded as well.
  void setGdbus(const std::string& body) {
    ASSERT_TRUE(test::writeExecutable(dir_ / "gdbus", "#!/bin/sh\n" + test::logArgsLine(gdbusLog_) + body));
  }
  // Turns the loop until the callback has run. If it does not come in time the expectation fails
  // and nullopt is returned, which equals neither true nor false, so the caller's comparison fails
  // too.
  std::optional<bool> wait(const std::function<void(Workspace::Done)>& start) {
    std::optional<bool> result;
    start([&](bool ok) { result = ok; });
    EXPECT_TRUE(loop_->runUntil([&] { return result.has_value(); }));
    return result;
  }

  WaitLoop* loop_ = nullptr;
  test::TempDir dir_;
  // Uses dir_, so it must be declared after it: members are initialised in the order of their
  // declaration.
  std::string xdgLog_ = dir_ / "xdg.log";
  std::string gdbusLog_ = dir_ / "gdbus.log";
};

TEST_F(WorkspaceTools, ShowFoldersAndItsFallback) {
  setGdbus("exit 0\n");
  EXPECT_EQ(wait([](Workspace::Done d) { Workspace::showFolders({"/srv/a", "/srv/b c"}, d); }), true);
  auto runs = test::readArgLog(gdbusLog_);
  ASSERT_EQ(runs.size(), 1u);
  // The log holds the arguments without the program's name, so index 7 is the eighth argument, the
  // method, and index 8 is its list of folders.
  EXPECT_EQ(runs[0][7], "org.freedesktop.FileManager1.ShowFolders");
  EXPECT_EQ(runs[0][8], "['file:///srv/a', 'file:///srv/b%20c']");
  EXPECT_TRUE(test::readArgLog(xdgLog_).empty());

  setGdbus("exit 1\n");
  // The fallback opens the first folder itself; the handler's failure is reported.
  EXPECT_EQ(wait([](Workspace::Done d) { Workspace::showFolders({"/srv/a"}, d); }), false);
  // One run in all, which also shows that the first, successful call did not reach the opener.
  EXPECT_EQ(test::readArgLog(xdgLog_), (std::vector<std::vector<std::string>>{{"file:///srv/a"}}));
}

TEST_F(WorkspaceTools, NothingToShowOrNoUrlRunsNothing) {
  setGdbus("exit 0\n");
  EXPECT_EQ(wait([](Workspace::Done d) { Workspace::selectItems({}, d); }), false);
  EXPECT_EQ(wait([](Workspace::Done d) { Workspace::openUrl("not a url", d); }), false);
  EXPECT_TRUE(test::readArgLog(gdbusLog_).empty());
  EXPECT_TRUE(test::readArgLog(xdgLog_).empty());
}

// Even when the program cannot be started the callback must come, with false; otherwise wait()
// would run out of time.
TEST_F(WorkspaceTools, MissingOpenerReportsFailure) {
  Workspace::setXdgOpenPath(dir_ / "missing");
  EXPECT_EQ(wait([](Workspace::Done d) { Workspace::openPath("/srv", d); }), false);
}

}  // namespace
}  // namespace qvn

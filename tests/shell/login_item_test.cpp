/*
 * Checks the autostart entry of the program: where it lies, how its Exec value is quoted, which
 * executables count as installed, and when the entry is written, rewritten or removed. The fixture
 * points XDG_CONFIG_HOME and HOME at a new temporary folder and reloads the defaults, so entry and
 * defaults stay out of the real home. The tests on it call applyDefault, as a launch does, or set,
 * as the user's switch does, then look at the entry on disk, the stored decision and stderr. The
 * two table tests need no such state and pass plain strings.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Defaults.h"
#include "platform/Paths.h"
#include "shell/LoginItem.h"
#include "tests/support/ScopedEnv.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing entry fails the text checks
// instead of throwing.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh config folder and home for each test, and the user defaults read from there.
class LoginItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and tmpl holds the real
    // folder name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "qvn-login-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "home");
    env_.set("XDG_CONFIG_HOME", (root_ / "config").c_str());
    env_.set("HOME", (root_ / "home").c_str());
    // Comes after both variables are set: an earlier reload would read the values of the previous
    // folder.
    Defaults::reload();
  }
  void TearDown() override {
    // With an error code a failed removal does not throw. env_ is destroyed only after TearDown,
    // so the reload below still looks into the removed folder and drops this test's values.
    std::error_code ec;
    fs::remove_all(root_, ec);
    Defaults::reload();
  }
  std::string home() const { return (root_ / "home").string(); }
  // No test puts a program there: the path alone makes the copy count as installed.
  std::string installed() const { return home() + "/.local/bin/quarvelin"; }
  // A value that was never stored reads the same as a stored false.
  bool decided() { return Defaults::boolean("loginItemDecided").value_or(false); }

  fs::path root_;
  test::ScopedEnv env_;
};

TEST_F(LoginItemTest, EntryLiesInTheAutostartFolderNamedAfterTheApplication) {
  EXPECT_EQ(LoginItem::entryPath(), (root_ / "config" / "autostart" / "org.quarvelin.Quarvelin.desktop").string());
}

struct ExecCase {
  const char* name;
  std::string executable;
  std::string exec;
};

class ExecQuoting : public ::testing::TestWithParam<ExecCase> {};

// The switch stands outside the quotes, so it stays a separate argument even when the path holds
// spaces.
TEST_P(ExecQuoting, OneQuotedArgumentThenBackground) {
  EXPECT_EQ(LoginItem::execValue(GetParam().executable), GetParam().exec);
}

// The raw strings show the value as it stands in the file. One backslash in the path becomes two
// by quoting and four by the value's escaping. A percent sign is doubled, because a single one
// starts a field code in Exec. Newline and tab get the value's escape alone: a backslash and a
// letter.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExecQuoting,
    ::testing::Values(
        ExecCase{"plain", "/usr/bin/quarvelin", R"("/usr/bin/quarvelin" --background)"},
        ExecCase{"space", "/opt/My Apps/quarvelin", R"("/opt/My Apps/quarvelin" --background)"},
        // Inside quotes " ` $ \ take a backslash; the value's own escaping then doubles it.
        ExecCase{"double_quote", "/opt/a\"b/quarvelin", R"("/opt/a\\"b/quarvelin" --background)"},
        ExecCase{"dollar", "/opt/$HOME/quarvelin", R"("/opt/\\$HOME/quarvelin" --background)"},
        ExecCase{"backtick", "/opt/a`b/quarvelin", R"("/opt/a\\`b/quarvelin" --background)"},
        ExecCase{"backslash", "/opt/a\\b/quarvelin", R"("/opt/a\\\\b/quarvelin" --background)"},
        ExecCase{"percent", "/opt/100%/quarvelin", R"("/opt/100%%/quarvelin" --background)"},
        ExecCase{"newline", "/opt/a\nb/quarvelin", R"("/opt/a\nb/quarvelin" --background)"},
        ExecCase{"tab", "/opt/a\tb/quarvelin", R"("/opt/a\tb/quarvelin" --background)"},
        ExecCase{"single_quote_and_semicolon", "/opt/it's;x/quarvelin", R"("/opt/it's;x/quarvelin" --background)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct InstalledCase {
  const char* name;
  std::string executable;
  bool installed;
};

class InstalledCopy : public ::testing::TestWithParam<InstalledCase> {};

TEST_P(InstalledCopy, UnderUsrOptOrTheUsersLocalFolder) {
  EXPECT_EQ(LoginItem::isInstalled(GetParam().executable, "/home/me"), GetParam().installed);
}

// The prefix rows show that a match has to end at a folder boundary: comparing only the first
// characters would take /usrx for /usr and /home/me2 for /home/me.
INSTANTIATE_TEST_SUITE_P(
    Paths, InstalledCopy,
    ::testing::Values(InstalledCase{"usr_bin", "/usr/bin/quarvelin", true},
                      InstalledCase{"usr_local", "/usr/local/bin/quarvelin", true},
                      InstalledCase{"opt", "/opt/quarvelin/bin/quarvelin", true},
                      InstalledCase{"home_local", "/home/me/.local/bin/quarvelin", true},
                      InstalledCase{"build_tree", "/home/me/src/quarvelin/build/quarvelin", false},
                      InstalledCase{"usr_prefix_only", "/usrx/bin/quarvelin", false},
                      InstalledCase{"other_users_local", "/home/you/.local/bin/quarvelin", false},
                      InstalledCase{"home_prefix_only", "/home/me2/.local/bin/quarvelin", false},
                      InstalledCase{"tmp", "/tmp/quarvelin", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginItemTest, FirstLaunchOfAnInstalledCopyTurnsItOn) {
  LoginItem::applyDefault(installed());
  std::string text = readAll(LoginItem::entryPath());
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  // The newlines on both sides pin the whole line. The path is compared unescaped, which holds as
  // long as the temporary folder's name has no character that execValue changes.
  EXPECT_NE(text.find("\nExec=\"" + installed() + "\" --background\n"), std::string::npos) << text;
  EXPECT_TRUE(decided());
  EXPECT_TRUE(LoginItem::isOn());
}

TEST_F(LoginItemTest, ACopyRunFromElsewhereNeverWritesTheEntry) {
  LoginItem::applyDefault(home() + "/src/build/quarvelin");
  EXPECT_FALSE(fs::exists(LoginItem::entryPath()));
  // With no decision stored, a later launch of an installed copy can still turn the entry on.
  EXPECT_FALSE(decided());
  LoginItem::applyDefault(std::nullopt);
  EXPECT_FALSE(fs::exists(LoginItem::entryPath()));
  EXPECT_FALSE(decided());
}

TEST_F(LoginItemTest, EachLaunchWhileOnRewritesTheEntryWithTheCurrentPath) {
  LoginItem::applyDefault("/opt/old/quarvelin");
  // Both paths count as installed. The second call finds the decision made and the entry present,
  // and replaces the file as a whole, so nothing of the old path is left.
  LoginItem::applyDefault("/usr/bin/quarvelin");
  std::string text = readAll(LoginItem::entryPath());
  EXPECT_NE(text.find("Exec=\"/usr/bin/quarvelin\" --background\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("/opt/old"), std::string::npos);
}

TEST_F(LoginItemTest, SwitchedOffStaysOffAtLaterLaunches) {
  LoginItem::applyDefault(installed());
  LoginItem::set(false, installed());
  EXPECT_FALSE(fs::exists(LoginItem::entryPath()));
  // The decision is stored but the entry is gone: applyDefault takes that as switched off and does
  // not write it again.
  LoginItem::applyDefault(installed());
  EXPECT_FALSE(fs::exists(LoginItem::entryPath()));
  EXPECT_FALSE(LoginItem::isOn());
  EXPECT_TRUE(decided());
}

TEST_F(LoginItemTest, RemovingAMissingEntryStillRecordsTheDecision) {
  testing::internal::CaptureStderr();
  // No entry was written before, so there is nothing to remove; that is no error and prints
  // nothing.
  LoginItem::set(false, installed());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(decided());
}

TEST_F(LoginItemTest, NoExecutablePathWritesAndRecordsNothing) {
  LoginItem::set(true, std::nullopt);
  EXPECT_FALSE(fs::exists(LoginItem::entryPath()));
  EXPECT_FALSE(decided());
}

TEST_F(LoginItemTest, AnAutostartFolderThatIsAFileIsLeftAloneAndReported) {
  fs::path autostart = root_ / "config" / "autostart";
  { std::ofstream(autostart) << "user's own file"; }
  testing::internal::CaptureStderr();
  LoginItem::applyDefault(installed());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("could not write the autostart entry"), std::string::npos) << err;
  EXPECT_NE(err.find(autostart.string() + " is not a folder"), std::string::npos) << err;
  EXPECT_EQ(readAll(autostart.string()), "user's own file");
  // The decision is stored although the write failed.
  EXPECT_TRUE(decided());
  // Switching off finds no entry there and says nothing.
  testing::internal::CaptureStderr();
  LoginItem::set(false, installed());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(readAll(autostart.string()), "user's own file");
}

TEST_F(LoginItemTest, AConfigFolderThatIsAFileLosesNothing) {
  fs::path config = root_ / "config-file";
  { std::ofstream(config) << "not a folder"; }
  env_.set("XDG_CONFIG_HOME", config.c_str());
  // From here on the defaults, too, are looked for below a path that is a file.
  Defaults::reload();
  testing::internal::CaptureStderr();
  LoginItem::applyDefault(installed());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(config.string() + " is not a folder"), std::string::npos) << err;
  EXPECT_EQ(readAll(config.string()), "not a folder");
}

TEST_F(LoginItemTest, APathThatIsNoTextIsNotWritten) {
  testing::internal::CaptureStderr();
  // The literal is split because the a after \xff would be read as one more hex digit. The byte
  // 0xff occurs in no valid UTF-8 text.
  LoginItem::set(true, std::string("/usr/bin/qu\xff" "arvelin"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be written"), std::string::npos);
  EXPECT_FALSE(fs::exists(LoginItem::entryPath()));
}

TEST_F(LoginItemTest, TheRunningProgramHasAnAbsoluteExecutablePath) {
  std::optional<std::string> exe = LoginItem::executablePath();
  ASSERT_TRUE(exe);
  EXPECT_EQ((*exe)[0], '/');
  // Ties the test to the name of its own executable: renaming the build target breaks this check.
  EXPECT_NE(exe->find("test_login_item"), std::string::npos);
}

}  // namespace
}  // namespace qvn

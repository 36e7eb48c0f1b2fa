/*
 * Checks how the command line decides what the program does, on two levels. chooseMode() is called
 * directly with argument lists, which covers the order of precedence between flags; the built
 * program is then run as a child process, where exit status, both output streams and the files
 * left behind are compared. The last test searches the help and usage texts for key signs and
 * names from another platform.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/ProcessEntry.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"

namespace qvn {
namespace {

// The argv here includes the program name. What args should hold depends on the mode: the words
// after the flag for selfTest and snapshot, the first argument that was not accepted for
// usageError, and nothing for the rest.
struct ModeCase {
  const char* name;
  std::vector<std::string> argv;
  RunMode mode;
  std::vector<std::string> args;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ChooseModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ChooseModeTest, PicksModeAndArguments) {
  const ModeCase& c = GetParam();
  ModeChoice got = chooseMode(c.argv);
  EXPECT_EQ(got.mode, c.mode);
  EXPECT_EQ(got.args, c.args);
}

// A --selftest anywhere wins, then a --snapshot anywhere, whatever stands before them. Without
// either, arguments are taken from the left, --background is passed over, and the first other one
// decides: "-x --help" is an error about "-x", and "--version --help" gives the version. Flags
// must match as whole words, so "--selftest=1" is just an unknown option. An argv without even a
// program name counts as a normal start.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseModeTest,
    ::testing::Values(
        ModeCase{"NoArguments", {"/usr/bin/quarvelin"}, RunMode::normal, {}},
        ModeCase{"EmptyArgv", {}, RunMode::normal, {}},
        ModeCase{"SelfTestTakesTheRest", {"q", "--selftest", "logo", "/tmp"}, RunMode::selfTest, {"logo", "/tmp"}},
        ModeCase{"SelfTestWinsOverEarlierSnapshot", {"q", "--snapshot", "a", "--selftest", "b"}, RunMode::selfTest, {"b"}},
        ModeCase{"FirstSelfTestCounts", {"q", "--selftest", "--selftest", "x"}, RunMode::selfTest, {"--selftest", "x"}},
        ModeCase{"SnapshotWithoutSelfTest", {"q", "--background", "--snapshot", "out.png", "--snapshot"}, RunMode::snapshot, {"out.png", "--snapshot"}},
        ModeCase{"SelfTestLastHasNoArguments", {"q", "--selftest"}, RunMode::selfTest, {}},
        ModeCase{"BackgroundIsNormal", {"q", "--background"}, RunMode::normal, {}},
        ModeCase{"FlagsAreExactWords", {"q", "--selftest=1", "-selftest", "--SNAPSHOT"}, RunMode::usageError, {"--selftest=1"}},
        ModeCase{"Help", {"q", "--help"}, RunMode::help, {}},
        ModeCase{"ShortHelp", {"q", "-h"}, RunMode::help, {}},
        ModeCase{"HelpAfterBackground", {"q", "--background", "--help"}, RunMode::help, {}},
        ModeCase{"Version", {"q", "--version"}, RunMode::version, {}},
        ModeCase{"FirstOfHelpAndVersionDecides", {"q", "--version", "--help"}, RunMode::version, {}},
        ModeCase{"UnknownOption", {"q", "--bogus"}, RunMode::usageError, {"--bogus"}},
        ModeCase{"UnknownBeforeHelp", {"q", "-x", "--help"}, RunMode::usageError, {"-x"}},
        ModeCase{"UnknownAfterBackground", {"q", "--background", "--backgrounds"}, RunMode::usageError, {"--backgrounds"}},
        ModeCase{"StrayArgument", {"q", "notes.txt"}, RunMode::usageError, {"notes.txt"}},
        ModeCase{"EmptyArgument", {"q", ""}, RunMode::usageError, {""}},
        ModeCase{"SelfTestWinsOverUnknown", {"q", "--bogus", "--selftest", "a"}, RunMode::selfTest, {"a"}},
        ModeCase{"SnapshotWinsOverHelp", {"q", "--help", "--snapshot", "o.png"}, RunMode::snapshot, {"o.png"}}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(ProcessEntryBinary, SelfTestWithoutArgumentsPrintsUsageAndSucceeds) {
  test::ProcessOutput r = test::runProcess({test::binaryPath(), "--selftest"});
  EXPECT_EQ(r.status, 0);
  // Compared as a whole and not by parts, so a change to the wording, spacing or line end of this
  // usage text has to be made here too.
  EXPECT_EQ(r.out,
            "usage: Quarvelin --selftest \"<query>\" <folder>... [--chip vector|raster|pdf|logos|folders] "
            "[--sort modified|created|added|name]\n");
}

// The built program on the command line, in a home of its own where a start would leave its
// files (settings, index, autostart entry) and on a platform where it could start: what a case
// must not start, it must not write either.
struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  // 0 for help and version, 2 for arguments that are not accepted.
  int status;
  std::vector<std::string> inOut;  // each printed on standard output
  std::vector<std::string> inErr;  // each printed on standard error
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, PrintsWhereItShouldEndsWithItsStatusAndWritesNothing) {
  const CommandCase& c = GetParam();
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "qvn-cli-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path root = tmpl;
  for (const char* d : {"home", "config", "data", "runtime"}) fs::create_directories(root / d);
  // The mode from create_directories() depends on the umask, while a runtime directory is meant to
  // be open to its owner only. Qt may warn about looser permissions on standard error, which has
  // to stay empty in the help and version cases.
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  test::ScopedEnv env;
  env.set("HOME", (root / "home").c_str());
  env.set("XDG_CONFIG_HOME", (root / "config").c_str());
  env.set("XDG_DATA_HOME", (root / "data").c_str());
  env.set("XDG_RUNTIME_DIR", (root / "runtime").c_str());
  // Cleared so that a value set in the shell that runs the tests does not reach the child.
  env.unset("QVN_SUPPORT");
  // This Qt platform plugin needs no display, so the cases also run on a machine without a screen.
  env.set("QT_QPA_PLATFORM", "offscreen");

  std::vector<std::string> argv{test::binaryPath()};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  test::ProcessOutput r = test::runProcess(argv);
  EXPECT_EQ(r.status, c.status) << r.err;
  for (const std::string& s : c.inOut) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
  for (const std::string& s : c.inErr) EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;
  // An empty list is a demand too: nothing at all may be printed on that stream. An error that
  // also wrote to standard output would fail here.
  if (c.inOut.empty()) {
    EXPECT_EQ(r.out, "");
  }
  if (c.inErr.empty()) {
    EXPECT_EQ(r.err, "");
  }

  // Folders are skipped, since the four made above are always found; a new empty folder therefore
  // passes. Paths are collected instead of counted so that a failure names the files that were
  // written. The scan has to come before the removal.
  std::vector<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) written.push_back(e.path().string());
  EXPECT_EQ(written, std::vector<std::string>{});
  // Reached after failed checks as well, because EXPECT, unlike ASSERT, does not leave the
  // function.
  fs::remove_all(root);
}

// Help and version print on standard output only, errors on standard error only. An argument with
// a leading dash is reported as an unknown option, any other as an unexpected argument, and both
// messages are followed by the usage text.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        CommandCase{"Help", {"--help"}, 0,
                    {"Usage: quarvelin [--background]", "--selftest QUERY FOLDER", "--snapshot OUT.png",
                     "--background", "--version", "Shift+Ctrl+Space", "Ctrl+Y", "Ctrl+F",
                     "Quarvelin/defaults.json", "Index/*.qvnindex", "folders.json",
                     "autostart/org.quarvelin.Quarvelin.desktop"},
                    {}},
        CommandCase{"ShortHelpAfterBackground", {"--background", "-h"}, 0, {"Usage: quarvelin"}, {}},
        CommandCase{"Version", {"--version"}, 0, {"Quarvelin 0.1\n"}, {}},
        CommandCase{"UnknownOption", {"--bogus"}, 2, {},
                    {"quarvelin: unknown option '--bogus'\n", "Usage: quarvelin [--background]", "--help"}},
        CommandCase{"UnknownAfterBackground", {"--background", "--verbose"}, 2, {},
                    {"unknown option '--verbose'", "Usage: quarvelin"}},
        CommandCase{"StrayArgument", {"report.pdf"}, 2, {}, {"unexpected argument 'report.pdf'", "Usage:"}},
        CommandCase{"UnknownBeforeHelp", {"--nope", "--help"}, 2, {}, {"unknown option '--nope'"}}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// The error text is built with a sample argument so that its fixed wording is searched too. The
// search is by exact bytes and case, so "Mac" would be found inside a longer word, but "machine"
// in lower case passes.
TEST(ProcessEntryText, HelpNamesKeysAsLinuxWritesThem) {
  for (const std::string& text : {helpText(), usageText(), usageErrorText("--x")})
    for (const char* glyph : {"⌘", "⌥", "⌃", "⇧", "↩", "Finder", "Mac"})
      EXPECT_EQ(text.find(glyph), std::string::npos) << glyph;
}

}  // namespace
}  // namespace qvn

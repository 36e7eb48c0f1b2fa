/*
 * Checks which run mode a command line selects and which arguments that mode receives. A table of
 * argument lists goes straight to chooseMode; a last test starts the built program and compares
 * its exit status and usage text.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/ProcessEntry.h"
#include "tests/support/RunProcess.h"

namespace qvn {
namespace {

struct ModeCase {
  const char* name;
  // Holds the program name first, except in EmptyArgv, which passes nothing at all.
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

// A self test wins over a snapshot wherever the two flags stand, and a mode gets the words after
// the first occurrence of its flag. So "q --snapshot a --selftest b" gives the self test with just
// b, and a repeated flag is passed on as an ordinary argument.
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
        ModeCase{"FlagsAreExactWords", {"q", "--selftest=1", "-selftest", "--SNAPSHOT"}, RunMode::normal, {}}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(ProcessEntryBinary, SelfTestWithoutArgumentsPrintsUsageAndSucceeds) {
  test::ProcessOutput r = test::runProcess({test::binaryPath(), "--selftest"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "usage: Quarvelin --selftest \"<query>\" <folder>... [--chip vector|raster|pdf|logos|folders] "
            "[--sort modified|created|added|name]\n");
}

}  // namespace
}  // namespace qvn

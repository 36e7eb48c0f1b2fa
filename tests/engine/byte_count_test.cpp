// The size texts of files: units of a thousand, the digits each unit keeps, the turn to the
// next unit where rounding would reach a thousand, the user's number locale, and Arabic with
// Latin digits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/ByteCount.h"
#include "engine/Lang.h"
#include "tests/support/ParamName.h"
#include "tests/support/ScopedEnv.h"

namespace qvn {
namespace {

struct SizeCase {
  std::int64_t bytes;
  const char* locale;
  bool arabic;
  const char* text;
};

class ByteCountTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ByteCountTest, TextOfTheSize) {
  test::ScopedEnv env;
  env.set("LC_ALL", GetParam().locale);
  Lang::setNoSave(true);
  Lang::shared().setAr(GetParam().arabic);
  EXPECT_EQ(ByteCount::fileText(GetParam().bytes), GetParam().text);
  Lang::shared().setAr(false);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ByteCountTest,
    ::testing::Values(SizeCase{0, "en_US.UTF-8", false, "0 bytes"}, SizeCase{1, "en_US.UTF-8", false, "1 byte"},
                      SizeCase{999, "en_US.UTF-8", false, "999 bytes"},
                      SizeCase{1000, "en_US.UTF-8", false, "1 kB"},
                      SizeCase{12345, "en_US.UTF-8", false, "12 kB"},
                      SizeCase{999499, "en_US.UTF-8", false, "999 kB"},
                      // 999.5 kB would round to "1000 kB": it is shown as megabytes.
                      SizeCase{999500, "en_US.UTF-8", false, "1 MB"},
                      SizeCase{1500000, "en_US.UTF-8", false, "1.5 MB"},
                      SizeCase{1000000, "en_US.UTF-8", false, "1 MB"},
                      SizeCase{2345678901, "en_US.UTF-8", false, "2.35 GB"},
                      SizeCase{7000000000000, "en_US.UTF-8", false, "7 TB"},
                      SizeCase{1500000, "de_DE.UTF-8", false, "1,5 MB"},
                      SizeCase{1500000, "en_US.UTF-8", true, "1.5 م.ب"},
                      SizeCase{12345, "ar_EG.UTF-8", true, "12 كيلوبايت"},
                      SizeCase{532, "en_US.UTF-8", true, "532 بايت"}),
    [](const auto& info) {
      return test::paramName(info.index, {std::to_string(info.param.bytes), info.param.locale,
                                          info.param.arabic ? "ar" : "en"});
    });

}  // namespace
}  // namespace qvn

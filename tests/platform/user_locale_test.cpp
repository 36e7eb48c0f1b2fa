// The user's formats from the environment: which variable decides dates and which numbers,
// empty and "C" values, and the texts the date and count formatting give for each setting.
#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <ctime>
#include <string>

#include "engine/DateText.h"
#include "engine/Lang.h"
#include "platform/UserLocale.h"
#include "tests/support/ScopedEnv.h"

namespace qvn {
namespace {

// Seconds since 1970 of a UTC date at noon.
double noonUtc(int year, int month, int day) {
  // Fields not set below stay zero. tm_year counts from 1900 and tm_mon from 0, so 5 March 2020 is
  // stored as 120, 2 and 5; only the day is used as given.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  // timegm reads the fields as UTC. mktime would apply the machine's own time zone and shift the
  // result by its offset.
  return static_cast<double>(timegm(&tm));
}

// ---- POSIX names to ICU ids ----

struct IdCase {
  const char* name;
  const char* posix;
  const char* icu;
};

class IcuIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(IcuIdTest, Converts) { EXPECT_EQ(UserLocale::icuId(GetParam().posix), GetParam().icu); }

// A codeset is cut off, and of the modifiers only the script ones count: "@latin" turns sr_RS into
// sr_Latn_RS, while "@euro" vanishes. Whatever is not a well-formed language name ends as
// en_US_POSIX, the same id that "C" gets. The row's name becomes part of the test name, so it must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, IcuIdTest,
    ::testing::Values(IdCase{"Utf8Codeset", "de_DE.UTF-8", "de_DE"},
                      IdCase{"LowerCaseCodeset", "en_US.utf8", "en_US"},
                      IdCase{"NoCodeset", "en_GB", "en_GB"},
                      IdCase{"LanguageOnly", "ar", "ar"},
                      IdCase{"NumericRegion", "es_419.UTF-8", "es_419"},
                      IdCase{"LatinModifier", "sr_RS@latin", "sr_Latn_RS"},
                      IdCase{"CodesetAndCyrillicModifier", "uz_UZ.UTF-8@cyrillic", "uz_Cyrl_UZ"},
                      IdCase{"CurrencyModifierDropped", "de_DE@euro", "de_DE"},
                      IdCase{"C", "C", "en_US_POSIX"},
                      IdCase{"CUtf8", "C.UTF-8", "en_US_POSIX"},
                      IdCase{"Posix", "POSIX", "en_US_POSIX"},
                      IdCase{"Empty", "", "en_US_POSIX"},
                      IdCase{"PathIsNoName", "/usr/lib/locale/custom", "en_US_POSIX"},
                      IdCase{"OneLetter", "x", "en_US_POSIX"},
                      IdCase{"MissingTerritory", "en_.UTF-8", "en_US_POSIX"},
                      IdCase{"StrayCharacters", "en US", "en_US_POSIX"}),
    [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

// ---- Which variable decides ----

// nullptr: unset; "": set to the empty text.
struct EnvCase {
  const char* name;
  const char* lcAll;
  const char* lcTime;
  const char* lcNumeric;
  const char* lang;
  const char* dates;    // ICU id of the date locale
  const char* numbers;  // ICU id of the number locale
  const char* dateText;   // DateText::shortText of 5 March 2020, seen in 2024
  const char* countText;  // countText(1234567)
};

class UserLocaleEnvTest : public ::testing::TestWithParam<EnvCase> {
 protected:
  // adoptDefault takes ownership of the zone, so nothing is deleted here. With UTC fixed, noon on
  // 5 March stays on the 5th; in a zone 13 hours ahead it would already be the 6th and the
  // expected texts would not match.
  static void SetUpTestSuite() { icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC")); }
  // Detects the zone from the host again instead of keeping the earlier default, so that later
  // suites do not inherit UTC.
  static void TearDownTestSuite() { icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone()); }
  // Each of the four variables is given a state for every case, so the settings of the machine
  // running the tests cannot decide a result.
  void SetUp() override {
    const EnvCase& c = GetParam();
    env_.set("LC_ALL", c.lcAll);
    env_.set("LC_TIME", c.lcTime);
    env_.set("LC_NUMERIC", c.lcNumeric);
    env_.set("LANG", c.lang);
  }

  // A member, because it has to live through the test body; a local in SetUp would be destroyed
  // before the first check.
  test::ScopedEnv env_;
};

TEST_P(UserLocaleEnvTest, ResolvesDatesAndNumbers) {
  const EnvCase& c = GetParam();
  // getName() returns a C string, so the check must compare text; EXPECT_EQ would compare two
  // addresses.
  EXPECT_STREQ(UserLocale::dates().getName(), c.dates);
  EXPECT_STREQ(UserLocale::numbers().getName(), c.numbers);
  // The expected texts hold only while isAr() is false, so the case stops here otherwise.
  ASSERT_FALSE(Lang::isAr());
  EXPECT_EQ(DateText::shortText(noonUtc(2020, 3, 5), noonUtc(2024, 6, 1)), c.dateText);
  EXPECT_EQ(countText(1234567), c.countText);
  // The number put in for "%@" must have the same grouping as countText: under en_US the result is
  // "1,234,567 visits".
  EXPECT_EQ(trn(1234567, "1 visit", "%@ visits"), std::string(c.countText) + " visits");
}

// The first non-empty value wins, in the order LC_ALL, the category's own variable, LANG. In
// LcTimeCOverLang the empty LC_ALL is passed over, LC_TIME "C" decides the dates, and the empty
// LC_NUMERIC leaves the numbers to LANG, hence "Mar 5, 2020" beside "1.234.567". "C" counts as a
// value and stops the search; it gives digits without grouping.
INSTANTIATE_TEST_SUITE_P(
    Table, UserLocaleEnvTest,
    ::testing::Values(
        EnvCase{"NothingSet", nullptr, nullptr, nullptr, nullptr, "en_US_POSIX", "en_US_POSIX",
                "Mar 5, 2020", "1234567"},
        EnvCase{"EmptyLcAllFallsToLang", "", nullptr, nullptr, "en_US.UTF-8", "en_US", "en_US",
                "Mar 5, 2020", "1,234,567"},
        EnvCase{"EverythingEmpty", "", "", "", "", "en_US_POSIX", "en_US_POSIX", "Mar 5, 2020",
                "1234567"},
        EnvCase{"EmptyCategoriesFallToLang", "", "", "", "de_DE.UTF-8", "de_DE", "de_DE",
                "5. März 2020", "1.234.567"},
        EnvCase{"LangC", nullptr, nullptr, nullptr, "C", "en_US_POSIX", "en_US_POSIX",
                "Mar 5, 2020", "1234567"},
        EnvCase{"LcAllCUtf8OverLang", "C.UTF-8", nullptr, nullptr, "de_DE.UTF-8", "en_US_POSIX",
                "en_US_POSIX", "Mar 5, 2020", "1234567"},
        EnvCase{"LcAllOverEveryCategory", "en_GB.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8",
                "en_US.UTF-8", "en_GB", "en_GB", "5 Mar 2020", "1,234,567"},
        EnvCase{"LcTimeDiffersFromLang", nullptr, "de_DE.UTF-8", nullptr, "en_US.UTF-8", "de_DE",
                "en_US", "5. März 2020", "1,234,567"},
        EnvCase{"LcNumericDiffersFromLang", nullptr, nullptr, "de_DE.UTF-8", "en_GB.UTF-8",
                "en_GB", "de_DE", "5 Mar 2020", "1.234.567"},
        EnvCase{"LcTimeCOverLang", "", "C", "", "de_DE.UTF-8", "en_US_POSIX", "de_DE",
                "Mar 5, 2020", "1.234.567"},
        EnvCase{"LcNumericPosixOverLang", nullptr, nullptr, "POSIX", "en_GB.UTF-8", "en_GB",
                "en_US_POSIX", "5 Mar 2020", "1234567"}),
    [](const ::testing::TestParamInfo<EnvCase>& info) { return std::string(info.param.name); });

TEST(UserLocale, PosixNameSkipsEmptyValues) {
  test::ScopedEnv env;
  env.set("LC_ALL", "");
  env.set("LC_TIME", "");
  env.set("LANG", "fr_FR.UTF-8");
  // The name comes back as written, codeset included; turning it into an ICU id is the separate
  // step of icuId.
  EXPECT_EQ(UserLocale::posixName("LC_TIME"), "fr_FR.UTF-8");
  env.unset("LANG");
  EXPECT_EQ(UserLocale::posixName("LC_TIME"), "");
  env.set("LC_TIME", "ar_EG.UTF-8");
  EXPECT_EQ(UserLocale::posixName("LC_TIME"), "ar_EG.UTF-8");
  EXPECT_EQ(UserLocale::posixName("LC_NUMERIC"), "");
}

}  // namespace
}  // namespace qvn

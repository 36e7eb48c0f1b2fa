// Compact, relative and full date texts in a fixed time zone and locale.
#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "engine/DateText.h"
#include "engine/Lang.h"
#include "tests/support/ScopedEnv.h"

namespace qvn {
namespace {

// Checks the date texts against exact strings, which depend on the time zone, the locale in the
// environment, the interface language and the current moment. The fixture sets the first three
// before each test and puts the zone and language back afterwards, since they are shared by the
// whole process. Tests build moments with at(), which reads the default zone when called, so the
// zone must be chosen first. Most then pass their own "now", which keeps the expected text
// independent of the clock.
constexpr const char* kDash = "—";

// Sets the zone for the C library and for ICU, which keep separate defaults; changing one alone
// would let them disagree about the day. tzset() makes the C library read the new TZ, and
// adoptDefault() takes ownership of the zone it is given.
void useTimeZone(const char* id) {
  setenv("TZ", id, 1);
  tzset();
  icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(id));
}

// The user's formats come from the environment; LC_ALL decides over every other variable.
void useLocale(const char* id) { setenv("LC_ALL", id, 1); }

// Seconds since 1970 of a wall-clock time in the current default time zone.
double at(int year, int month, int day, int hour, int minute, int second = 0) {
  UErrorCode status = U_ZERO_ERROR;
  // createDefault() hands over a copy that the caller must free. The calendar clones the zone it
  // gets, so both can be destroyed independently.
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::GregorianCalendar cal(*zone, status);
  // A new calendar holds the current time, and set() leaves the milliseconds alone. Without
  // clear() they would leak into the result.
  cal.clear();
  // ICU counts months from 0, so January, 1 here, is passed as 0.
  cal.set(year, month - 1, day, hour, minute, second);
  double ms = cal.getTime(status);
  EXPECT_TRUE(U_SUCCESS(status));
  return ms / 1000.0;
}

// Both digit ranges take two bytes in UTF-8: U+0661 is D9 A1 and U+06F1 is DB B1. D9 and DB only
// ever start a character, so checking each neighbouring pair cannot match across two characters.
bool hasNonLatinDigit(const std::string& s) {
  // Arabic-Indic (U+0660..0669) and extended Arabic-Indic (U+06F0..06F9) digits.
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    // Plain char may be signed, in which case 0xD9 would be negative and never equal the constant.
    auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
    if ((a == 0xD9 && b >= 0xA0 && b <= 0xA9) || (a == 0xDB && b >= 0xB0 && b <= 0xB9))
      return true;
  }
  return false;
}

// Bytes of multi-byte UTF-8 characters are all 0x80 or above, so a plain byte scan finds ASCII
// digits only.
bool hasLatinDigit(const std::string& s) {
  for (char c : s)
    if (c >= '0' && c <= '9') return true;
  return false;
}

class DateTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied at once, because the setenv() that follows may invalidate the pointer from getenv().
    if (tz) savedTz_ = tz;
    useTimeZone("Europe/London");
    useLocale("en_GB");
    Lang::setNoSave(true);
    Lang::shared().setAr(false);
  }
  void TearDown() override {
    Lang::shared().setAr(false);
    Lang::setNoSave(false);
    if (savedTz_) {
      setenv("TZ", savedTz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Must follow the restored TZ, as must the host zone detection below; earlier, both would pick
    // up the test's zone.
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
  }

 private:
  test::ScopedEnv env_{"LC_ALL", "LC_TIME", "LANG"};
  // Empty means TZ was not set at all, which differs from set to an empty string, so TearDown
  // knows whether to unset it.
  std::optional<std::string> savedTz_;
};

// ---- Missing dates ----

TEST_F(DateTextTest, MissingDatesGiveADash) {
  const double now = at(2024, 1, 15, 10, 0);
  for (double missing : {0.0, -1.0, -86400.0 * 365, std::nan(""),
                         std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(DateText::shortText(missing, now), kDash) << missing;
    EXPECT_EQ(DateText::longText(missing), kDash) << missing;
    EXPECT_EQ(DateText::relative(missing, now), kDash) << missing;
    // The overload that takes no "now" must give the dash as well.
    EXPECT_EQ(DateText::shortText(missing), kDash) << missing;
  }
  // The first second after the epoch is a real date.
  EXPECT_NE(DateText::shortText(1, now), kDash);
  EXPECT_NE(DateText::longText(1), kDash);
}

// ---- Compact form ----

struct ShortCase {
  // Becomes part of the test name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  const char* locale;
  int date[5];  // year, month, day, hour, minute
  int now[5];
  const char* expected;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class ShortTextTest : public DateTextTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortTextTest, Formats) {
  const ShortCase& c = GetParam();
  useLocale(c.locale);
  double date = at(c.date[0], c.date[1], c.date[2], c.date[3], c.date[4]);
  double now = at(c.now[0], c.now[1], c.now[2], c.now[3], c.now[4]);
  EXPECT_EQ(DateText::shortText(date, now), c.expected);
}

// Days are counted by the calendar, not by elapsed hours: YesterdayEarly lies 47 h 59 min back and
// is still "Yesterday", while TwoDaysAgo lies only 34 h 1 min back and gets a date. The year
// appears once it differs from that of now, in either direction. In SummerTimeToday the clocks
// jump an hour between the two times. U+202F is the narrow no-break space before PM in the US
// format.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortTextTest,
    ::testing::Values(
        ShortCase{"EarlierToday", "en_GB", {2024, 1, 15, 9, 30}, {2024, 1, 15, 10, 0}, "Today 09:30"},
        ShortCase{"Midnight", "en_GB", {2024, 1, 15, 0, 0}, {2024, 1, 15, 10, 0}, "Today 00:00"},
        ShortCase{"LaterToday", "en_GB", {2024, 1, 15, 23, 59}, {2024, 1, 15, 10, 0}, "Today 23:59"},
        ShortCase{"TodayUS", "en_US", {2024, 1, 15, 14, 5}, {2024, 1, 15, 18, 0},
                  "Today 2:05\u202FPM"},
        ShortCase{"YesterdayLate", "en_GB", {2024, 1, 14, 23, 59}, {2024, 1, 15, 0, 1}, "Yesterday"},
        ShortCase{"YesterdayEarly", "en_GB", {2024, 1, 14, 0, 0}, {2024, 1, 15, 23, 59},
                  "Yesterday"},
        ShortCase{"TwoDaysAgo", "en_GB", {2024, 1, 13, 23, 59}, {2024, 1, 15, 10, 0}, "13 Jan"},
        ShortCase{"Tomorrow", "en_GB", {2024, 1, 16, 8, 0}, {2024, 1, 15, 10, 0}, "16 Jan"},
        ShortCase{"TomorrowUS", "en_US", {2024, 1, 16, 8, 0}, {2024, 1, 15, 10, 0}, "Jan 16"},
        ShortCase{"LastDecemberInJanuary", "en_GB", {2023, 12, 30, 12, 0}, {2024, 1, 2, 10, 0},
                  "30 Dec 2023"},
        ShortCase{"LastDecemberInJanuaryUS", "en_US", {2023, 12, 30, 12, 0}, {2024, 1, 2, 10, 0},
                  "Dec 30, 2023"},
        // Yesterday wins over the change of year.
        ShortCase{"NewYearsEveSeenOnNewYearsDay", "en_GB", {2023, 12, 31, 22, 0},
                  {2024, 1, 1, 9, 0}, "Yesterday"},
        ShortCase{"NextYear", "en_GB", {2025, 1, 1, 9, 0}, {2024, 12, 31, 9, 0}, "1 Jan 2025"},
        ShortCase{"SummerTimeToday", "en_GB", {2024, 3, 31, 0, 30}, {2024, 3, 31, 23, 0},
                  "Today 00:30"}),
    [](const ::testing::TestParamInfo<ShortCase>& info) { return std::string(info.param.name); });

// Both moments are fixed while the zone is UTC; later zone changes move only the calendar day they
// fall on, not the moments.
TEST_F(DateTextTest, DaysFollowTheCurrentTimeZone) {
  useTimeZone("UTC");
  const double date = at(2024, 1, 14, 23, 30);  // 23:30 UTC
  const double now = at(2024, 1, 15, 10, 0);
  EXPECT_EQ(DateText::shortText(date, now), "Yesterday");
  useTimeZone("Asia/Tokyo");  // the same moments are 08:30 and 19:00 on the 15th there
  EXPECT_EQ(DateText::shortText(date, now), "Today 08:30");
  useTimeZone("America/Los_Angeles");  // 15:30 on the 14th and 02:00 on the 15th
  EXPECT_EQ(DateText::shortText(date, now), "Yesterday");
  EXPECT_EQ(DateText::longText(date), "14 Jan 2024, 15:30");
}

TEST_F(DateTextTest, WithoutNowUsesTheClock) {
  double nowish = static_cast<double>(std::time(nullptr));
  EXPECT_EQ(DateText::relative(nowish - 5), "just now");
  std::string today = DateText::shortText(nowish);
  // The time of day is unknown here, so only the prefix is compared; rfind from position 0 is a
  // starts-with test.
  EXPECT_EQ(today.rfind("Today ", 0), 0u) << today;
}

// ---- Relative form ----

struct RelativeCase {
  const char* name;
  const char* locale;
  // Subtracted from now, so a negative value lies in the future.
  double secondsAgo;
  const char* expected;
};

class RelativeTest : public DateTextTest, public ::testing::WithParamInterface<RelativeCase> {};

TEST_P(RelativeTest, Formats) {
  const RelativeCase& c = GetParam();
  useLocale(c.locale);
  const double now = at(2024, 5, 15, 10, 0);
  EXPECT_EQ(DateText::relative(now - c.secondsAgo, now), c.expected);
}

// Units are cut down, not rounded: 119 s is 1 minute, 7500 s is 2 hours and 15 days are 2 weeks.
// Anything under a minute reads "just now", and so does any future time, however far ahead.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelativeTest,
    ::testing::Values(RelativeCase{"Now", "en_GB", 0, "just now"},
                      RelativeCase{"ThirtySecondsAgo", "en_GB", 30, "just now"},
                      RelativeCase{"JustUnderAMinute", "en_GB", 59.9, "just now"},
                      RelativeCase{"OneHourAhead", "en_GB", -3600, "just now"},
                      RelativeCase{"YearsAhead", "en_GB", -86400.0 * 800, "just now"},
                      RelativeCase{"SixtyOneSeconds", "en_GB", 61, "1 min ago"},
                      RelativeCase{"SixtyOneSecondsUS", "en_US", 61, "1 min. ago"},
                      RelativeCase{"AlmostTwoMinutes", "en_US", 119, "1 min. ago"},
                      RelativeCase{"TwoHours", "en_US", 2 * 3600 + 300, "2 hr. ago"},
                      RelativeCase{"ThreeDays", "en_US", 3 * 86400 + 60, "3 days ago"},
                      RelativeCase{"TwoWeeks", "en_US", 15 * 86400, "2 wk. ago"},
                      RelativeCase{"TwoMonths", "en_US", 65 * 86400, "2 mo. ago"},
                      RelativeCase{"OneYear", "en_US", 400 * 86400, "1 yr. ago"}),
    [](const ::testing::TestParamInfo<RelativeCase>& info) {
      return std::string(info.param.name);
    });

// ---- Full form ----

TEST_F(DateTextTest, LongTextUsesMediumDateAndShortTime) {
  EXPECT_EQ(DateText::longText(at(2024, 1, 5, 14, 5)), "5 Jan 2024, 14:05");
  // Switching the locale within one test shows that it is read again for each text.
  useLocale("en_US");
  EXPECT_EQ(DateText::longText(at(2024, 1, 5, 14, 5)), "Jan 5, 2024, 2:05\u202FPM");
}

// ---- Arabic ----

TEST_F(DateTextTest, ArabicHasArabicWordsAndLatinDigits) {
  Lang::shared().setAr(true);
  // With the system in English, and with the system in Arabic (whose own digits differ).
  for (const char* system : {"en_GB", "ar_EG", "en_US"}) {
    SCOPED_TRACE(system);
    useLocale(system);
    const double now = at(2024, 1, 15, 10, 0);
    struct Case {
      std::string text;
      std::string expected;
    };
    // Built inside the loop, after useLocale(), so each system locale formats afresh, yet all must
    // give the same strings. Two hours uses the Arabic dual and so has no digit. The full date
    // carries right-to-left marks, U+200F, that are invisible in most editors.
    const Case cases[] = {
        {DateText::shortText(at(2024, 1, 15, 9, 30), now), "اليوم 9:30 ص"},
        {DateText::shortText(at(2024, 1, 14, 9, 30), now), "أمس"},
        {DateText::shortText(at(2024, 1, 13, 9, 30), now), "13 يناير"},
        {DateText::shortText(at(2023, 12, 30, 9, 30), now), "30 ديسمبر 2023"},
        {DateText::relative(now - 30, now), "الآن"},
        {DateText::relative(now - 2 * 3600, now), "قبل ساعتين"},
        {DateText::relative(now - 3 * 86400, now), "قبل 3 أيام"},
        {DateText::longText(at(2024, 1, 5, 14, 5)), "05\u200F/01\u200F/2024، 2:05 م"},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(c.text, c.expected);
      EXPECT_FALSE(hasNonLatinDigit(c.text)) << c.text;
    }
  }
}

// With English chosen, dates still take month names and digits from the system locale; only the
// interface words are English.
TEST_F(DateTextTest, EnglishFollowsAnArabicSystemLocale) {
  useLocale("ar_EG");
  const double now = at(2024, 1, 15, 10, 0);
  std::string text = DateText::shortText(at(2024, 1, 13, 9, 30), now);
  EXPECT_EQ(text, "١٣ يناير");
  EXPECT_TRUE(hasNonLatinDigit(text));
  EXPECT_FALSE(hasLatinDigit(text));
  // The interface words stay English.
  EXPECT_EQ(DateText::shortText(at(2024, 1, 14, 9, 30), now), "Yesterday");
  EXPECT_EQ(DateText::relative(now - 10, now), "just now");
}

TEST_F(DateTextTest, SwitchingLanguageChangesTheTexts) {
  const double now = at(2024, 1, 15, 10, 0);
  const double date = at(2024, 1, 13, 9, 30);
  EXPECT_EQ(DateText::shortText(date, now), "13 Jan");
  Lang::shared().setAr(true);
  EXPECT_EQ(DateText::shortText(date, now), "13 يناير");
  // Going back to English catches a formatter kept from the Arabic round.
  Lang::shared().setAr(false);
  EXPECT_EQ(DateText::shortText(date, now), "13 Jan");
}

}  // namespace
}  // namespace qvn

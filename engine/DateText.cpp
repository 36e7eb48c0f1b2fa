#include "engine/DateText.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "engine/Lang.h"
#include "platform/UserLocale.h"

namespace qvn {
namespace {

constexpr const char* kMissing = "—";  // U+2014, shown for a missing date
// Arabic words and month names with Latin digits.
constexpr const char* kArabicLocale = "ar@numbers=latn";
// Fewer seconds than this in the past (or any time in the future) reads as "just now".
constexpr double kJustNowSeconds = 60;

double currentTime() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool missing(double seconds) { return !(seconds > 0) || !std::isfinite(seconds); }

UDate toUDate(double seconds) { return seconds * 1000.0; }

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// The formatters for one setting of language, the user's date locale and time zone. ICU formatters
// keep a working calendar inside, so each thread has its own set.
struct Formatters {
  std::string key;
  std::unique_ptr<icu::Calendar> calendar;  // the user's calendar in the current time zone
  std::unique_ptr<icu::DateFormat> time;        // short time style
  std::unique_ptr<icu::DateFormat> dayMonth;    // day and abbreviated month
  std::unique_ptr<icu::DateFormat> dayMonthYear;
  std::unique_ptr<icu::DateFormat> full;        // abbreviated date style, short time style
  std::unique_ptr<icu::RelativeDateTimeFormatter> relative;

  bool ready() const { return calendar && time && dayMonth && dayMonthYear && full && relative; }
};

bool build(Formatters& f, const icu::TimeZone& zone, const icu::Locale& user, bool arabic) {
  UErrorCode status = U_ZERO_ERROR;
  f.calendar.reset(icu::Calendar::createInstance(zone, user, status));
  if (U_FAILURE(status) || !f.calendar) return false;

  icu::Locale locale = user;
  if (arabic) {
    // The Arabic texts still follow the user's calendar.
    locale = icu::Locale(kArabicLocale);
    locale.setKeywordValue("calendar", f.calendar->getType(), status);
    if (U_FAILURE(status)) return false;
  }

  f.time.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  f.dayMonth.reset(icu::DateFormat::createInstanceForSkeleton("dMMM", locale, status));
  f.dayMonthYear.reset(icu::DateFormat::createInstanceForSkeleton("yMMMd", locale, status));
  f.full.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                       icu::DateFormat::kShort, locale));
  f.relative = std::make_unique<icu::RelativeDateTimeFormatter>(
      locale, nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
  if (U_FAILURE(status)) return false;
  for (icu::DateFormat* d : {f.time.get(), f.dayMonth.get(), f.dayMonthYear.get(), f.full.get()})
    if (d) d->setTimeZone(zone);
  return f.ready();
}

// This thread's formatters for the current language, locale and time zone, or null when ICU
// cannot make them.
Formatters* formatters() {
  thread_local Formatters cache;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  if (!zone) return nullptr;
  bool arabic = Lang::isAr();
  const icu::Locale user = UserLocale::dates();
  icu::UnicodeString zoneId;
  zone->getID(zoneId);
  std::string key = std::string(arabic ? "ar|" : "--|") + user.getName() + "|" + utf8(zoneId);
  if (cache.key != key || !cache.ready()) {
    cache = Formatters{};
    if (!build(cache, *zone, user, arabic)) {
      cache = Formatters{};
      return nullptr;
    }
    cache.key = std::move(key);
  }
  return &cache;
}

std::string format(const icu::DateFormat& f, double seconds) {
  icu::UnicodeString out;
  f.format(toUDate(seconds), out);
  return utf8(out);
}

// Local day number of a moment in the user's calendar and time zone.
bool dayNumber(icu::Calendar& cal, double seconds, int32_t& day, int32_t& era, int32_t& year) {
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(toUDate(seconds), status);
  day = cal.get(UCAL_JULIAN_DAY, status);
  era = cal.get(UCAL_ERA, status);
  year = cal.get(UCAL_YEAR, status);
  return U_SUCCESS(status);
}

}  // namespace

std::string DateText::shortText(double secondsSince1970) {
  return shortText(secondsSince1970, currentTime());
}

std::string DateText::relative(double secondsSince1970) {
  return relative(secondsSince1970, currentTime());
}

std::string DateText::shortText(double date, double now) {
  if (missing(date)) return kMissing;
  Formatters* f = formatters();
  if (!f) return kMissing;
  int32_t day, era, year, today, nowEra, nowYear;
  if (!dayNumber(*f->calendar, date, day, era, year) ||
      !dayNumber(*f->calendar, now, today, nowEra, nowYear))
    return kMissing;
  if (day == today) return tr("Today") + " " + format(*f->time, date);
  if (day == today - 1) return tr("Yesterday");
  if (era == nowEra && year == nowYear) return format(*f->dayMonth, date);
  return format(*f->dayMonthYear, date);
}

std::string DateText::relative(double date, double now) {
  if (missing(date)) return kMissing;
  if (now - date < kJustNowSeconds) return tr("just now");
  Formatters* f = formatters();
  if (!f) return kMissing;

  // The largest calendar unit in which the date lies a whole step or more back, counted in
  // whole steps of that unit.
  struct Step {
    UCalendarDateFields field;
    URelativeDateTimeUnit unit;
  };
  static constexpr Step kSteps[] = {
      {UCAL_YEAR, UDAT_REL_UNIT_YEAR},       {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
      {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
      {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR}, {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
      {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
  };
  UErrorCode status = U_ZERO_ERROR;
  icu::Calendar& cal = *f->calendar;
  int32_t amount = 0;
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_MINUTE;
  for (const Step& step : kSteps) {
    cal.setTime(toUDate(now), status);
    int32_t diff = cal.fieldDifference(toUDate(date), step.field, status);
    if (U_FAILURE(status)) return kMissing;
    if (diff != 0) {
      amount = diff;
      unit = step.unit;
      break;
    }
  }
  icu::UnicodeString out;
  f->relative->formatNumeric(amount, unit, out, status);
  if (U_FAILURE(status)) return kMissing;
  return utf8(out);
}

std::string DateText::longText(double date) {
  if (missing(date)) return kMissing;
  Formatters* f = formatters();
  if (!f) return kMissing;
  return format(*f->full, date);
}

}  // namespace qvn

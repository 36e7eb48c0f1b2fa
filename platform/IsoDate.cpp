/*
 * Parses a date in one left-to-right pass: a cursor takes fixed-width digit runs and literal
 * characters, the fields are range-checked, and the day count and time of day are then summed,
 * less the zone offset. A mismatch at any step gives nothing, and so does text left over at the
 * end. A date alone means midnight UTC, and a time without a zone is read as UTC.
 */
#include "platform/IsoDate.h"

#include <cstdint>

namespace qvn {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the year before, so a leap day is the last day of its
  // shifted year.
  y -= m <= 2;
  // Rounds down for negative years too: -1 gives era -1 and year 399 within it, so yoe stays in 0
  // to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day within the year that starts on 1 March: for 6 May the shifted month is 2, and (153 * 2 +
  // 2) / 5 + 6 - 1 = 66.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

struct Cursor {
  std::string_view s;
  std::size_t p = 0;
  // Reads exactly `count` digits. A failure can leave some of them consumed, so callers give up
  // rather than try another form.
  bool digits(int count, int& out) {
    out = 0;
    for (int i = 0; i < count; ++i) {
      if (p >= s.size() || s[p] < '0' || s[p] > '9') return false;
      out = out * 10 + (s[p++] - '0');
    }
    return true;
  }
  bool lit(char c) {
    if (p < s.size() && s[p] == c) {
      ++p;
      return true;
    }
    return false;
  }
};

}  // namespace

std::optional<double> IsoDate::parse(std::string_view text) {
  // Surrounding white space is tolerated.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  Cursor c{text};
  int year, month, day, hour = 0, minute = 0, second = 0;
  bool negativeYear = c.lit('-');
  if (!c.digits(4, year) || !c.lit('-') || !c.digits(2, month) || !c.lit('-') || !c.digits(2, day))
    return std::nullopt;
  if (negativeYear) year = -year;
  double fraction = 0;
  int offset = 0;  // seconds east of UTC
  if (c.lit('T')) {
    if (!c.digits(2, hour) || !c.lit(':') || !c.digits(2, minute) || !c.lit(':') || !c.digits(2, second))
      return std::nullopt;
    if (c.lit('.') || c.lit(',')) {
      double scale = 0.1;
      bool any = false;
      while (c.p < text.size() && text[c.p] >= '0' && text[c.p] <= '9') {
        fraction += (text[c.p++] - '0') * scale;
        scale /= 10;
        any = true;
      }
      if (!any) return std::nullopt;
    }
    if (c.lit('Z')) {
    } else if (c.p < text.size() && (text[c.p] == '+' || text[c.p] == '-')) {
      int sign = text[c.p++] == '-' ? -1 : 1;
      int oh, om = 0;
      if (!c.digits(2, oh)) return std::nullopt;
      if (c.lit(':')) {
        if (!c.digits(2, om)) return std::nullopt;
      } else if (c.p < text.size()) {
        if (!c.digits(2, om)) return std::nullopt;
      }
      if (oh > 23 || om > 59) return std::nullopt;
      offset = sign * (oh * 3600 + om * 60);
    } else if (c.p != text.size()) {
      return std::nullopt;
    }
  }
  if (c.p != text.size()) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes kDays.
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  int maxDay = kDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
  // Second 60 admits a leap second, which gives the same result as second 0 of the next minute.
  if (day > maxDay || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  double secs = static_cast<double>(days) * 86400.0 + hour * 3600 + minute * 60 + second - offset;
  return secs + fraction;
}

}  // namespace qvn

#include "engine/ByteCount.h"

#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

#include <map>
#include <string>
#include <utility>

#include "engine/Lang.h"
#include "platform/UserLocale.h"

namespace qvn {
namespace {

// Arabic with Latin digits, as dates and counts are shown in Arabic.
constexpr const char* kArabicLocale = "ar@numbers=latn";
constexpr double kStep = 1000;

struct Unit {
  icu::MeasureUnit (*unit)();
  int fractionDigits;  // at most; trailing zeros are dropped
};

// From kilobytes up, each unit a thousand times the one before.
const Unit kUnits[] = {
    {&icu::MeasureUnit::getKilobyte, 0},
    {&icu::MeasureUnit::getMegabyte, 1},
    {&icu::MeasureUnit::getGigabyte, 2},
    {&icu::MeasureUnit::getTerabyte, 2},
    {&icu::MeasureUnit::getPetabyte, 2},
};


// Made once per thread, locale and unit (-1: whole bytes): making a formatter reads the locale's
// data, which costs many times what formatting with it does.
const icu::number::LocalizedNumberFormatter& formatter(const icu::Locale& locale, int unit) {
  namespace num = icu::number;
  thread_local std::map<std::pair<std::string, int>, num::LocalizedNumberFormatter> made;
  auto key = std::make_pair(std::string(locale.getName()), unit);
  auto it = made.find(key);
  if (it == made.end()) {
    num::LocalizedNumberFormatter f =
        unit < 0 ? num::NumberFormatter::withLocale(locale)
                       .unit(icu::MeasureUnit::getByte())
                       .unitWidth(UNUM_UNIT_WIDTH_FULL_NAME)
                 : num::NumberFormatter::withLocale(locale)
                       .unit(kUnits[unit].unit())
                       .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                       .precision(num::Precision::maxFraction(kUnits[unit].fractionDigits));
    it = made.emplace(std::move(key), std::move(f)).first;
  }
  return it->second;
}

}  // namespace

std::string ByteCount::fileText(std::int64_t bytes) {
  const icu::Locale locale = Lang::isAr() ? icu::Locale(kArabicLocale) : UserLocale::numbers();
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text;
  if (bytes < kStep && bytes > -kStep) {
    // Bytes are counted whole, with the unit's full name ("1 byte", "532 bytes").
    text = formatter(locale, -1).formatInt(bytes, status).toString(status);
  } else {
    double value = static_cast<double>(bytes) / kStep;
    std::size_t i = 0;
    // A value that rounds up to the next unit ("1000 kB") is shown in that unit.
    while (i + 1 < std::size(kUnits) && (value >= kStep - 0.5 || value <= -(kStep - 0.5))) {
      value /= kStep;
      ++i;
    }
    text = formatter(locale, static_cast<int>(i)).formatDouble(value, status).toString(status);
  }
  if (U_FAILURE(status)) return std::to_string(bytes);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace qvn

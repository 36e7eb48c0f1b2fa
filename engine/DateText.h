#pragma once
// The three date texts of the interface. Dates are seconds since 1970 (UTC); 0 or less is a
// missing date. `short` and `long` are C++ keywords, hence shortText and longText. With English
// on, the texts are in the user's date locale (UserLocale::dates), in the user's time zone.

#include <string>

namespace qvn {

struct DateText {
  static std::string shortText(double secondsSince1970);
  static std::string relative(double secondsSince1970);
  static std::string longText(double secondsSince1970);
  // Same, with "now" given, for tests and for callers holding one clock reading.
  static std::string shortText(double secondsSince1970, double now);
  static std::string relative(double secondsSince1970, double now);
};

}  // namespace qvn

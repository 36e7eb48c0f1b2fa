#pragma once
// ISO 8601 date-times as property lists and the desktop's recent list write them:
// "2024-05-06T07:08:09Z", with optional fractional seconds and an optional "+hh:mm"/"-hh:mm"
// offset in place of "Z".

#include <optional>
#include <string_view>

namespace qvn {

struct IsoDate {
  // Seconds since 1970-01-01 00:00:00 UTC, or nothing when the text is not such a date.
  static std::optional<double> parse(std::string_view text);
  // Seconds between 1970-01-01 and 2001-01-01, both UTC.
  static constexpr double kSince1970To2001 = 978307200.0;
};

}  // namespace qvn

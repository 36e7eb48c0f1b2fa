#pragma once
// UTF-8 checking and repair of byte strings read from the file system or from files.
// Repair replaces each maximal invalid subsequence with U+FFFD (the usual substitution of
// maximal subparts), so valid text passes unchanged and ASCII bytes are never swallowed.

#include <cstdint>
#include <string>
#include <string_view>

namespace qvn {

struct Utf8 {
  // Whether `s` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
  static bool valid(std::string_view s);
  // `s` with invalid sequences replaced, written into `out` (replacing its contents).
  static void repairInto(std::string_view s, std::string& out);
  // Same, as a new string.
  static std::string repaired(std::string_view s);
  // `s` itself when valid, else its repair written into `scratch`; the view stays valid while
  // both `s` and `scratch` live unchanged. Plain ASCII costs one pass and no copy.
  static std::string_view view(std::string_view s, std::string& scratch);
  // Appends the UTF-8 encoding of one code point (at most U+10FFFF; callers check).
  static void append(std::string& out, std::uint32_t cp);
};

}  // namespace qvn

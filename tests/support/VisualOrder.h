#pragma once
// The order in which a text shows on screen: its characters from left to right as the Unicode
// bidirectional algorithm (ICU's) lays them out in a paragraph of the given direction, without
// the directional controls. For checking that a mixed Arabic and Latin text reads right.

#include <unicode/ubidi.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

namespace qvn::test {

inline std::string visualOrder(const std::string& text, bool rightToLeft = true) {
  const icu::UnicodeString logical = icu::UnicodeString::fromUTF8(text);
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(logical.length(), 0, &status);
  ubidi_setPara(bidi, logical.getBuffer(), logical.length(), rightToLeft ? UBIDI_RTL : UBIDI_LTR, nullptr, &status);
  std::vector<UChar> shown(static_cast<std::size_t>(logical.length()) * 2 + 1);
  const int32_t n = ubidi_writeReordered(bidi, shown.data(), static_cast<int32_t>(shown.size()),
                                         UBIDI_REMOVE_BIDI_CONTROLS, &status);
  ubidi_close(bidi);
  if (U_FAILURE(status)) return {};
  std::string out;
  icu::UnicodeString(shown.data(), n).toUTF8String(out);
  return out;
}

}  // namespace qvn::test

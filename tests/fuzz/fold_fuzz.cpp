// Folds arbitrary bytes and checks what every caller relies on: no crash, well-formed UTF-8
// out, no upper-case ASCII or separators left by bytes(), bytesInto() equal to bytes(), a
// stable result when folded again, and hasLogoWord() agreeing with a plain search.
#include "engine/Fold.h"

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool wellFormedUtf8(std::string_view s) {
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  const std::string folded = qvn::Fold::bytes(in);
  check(wellFormedUtf8(folded));
  for (char c : folded) check(c != '-' && c != '_' && !(c >= 'A' && c <= 'Z'));
  if (in.empty()) check(folded.empty());

  std::string buf = "previous contents";
  qvn::Fold::bytesInto(in, buf);
  check(buf == folded);
  check(qvn::Fold::bytes(folded) == folded);

  const std::string text = qvn::Fold::string(in);
  check(wellFormedUtf8(text));
  check(qvn::Fold::string(text) == text);

  bool found = false;
  for (const std::string& word : qvn::Fold::logoWords())
    found = found || folded.find(word) != std::string::npos;
  check(qvn::Fold::hasLogoWord(folded) == found);
  (void)qvn::Fold::hasLogoWord(in);
  return 0;
}

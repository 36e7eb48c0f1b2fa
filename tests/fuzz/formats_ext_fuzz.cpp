// Extension of arbitrary name bytes and the application tags of arbitrary folded bytes: no
// crash on any input, ill-formed UTF-8 included, and the results keep their promises.
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/AppTag.h"
#include "engine/Formats.h"

namespace {

bool validUtf8(std::string_view s) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

bool wordByte(unsigned char b) { return (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'); }

// The word-start rule written the slow, obvious way.
bool referenceWordAtStart(std::string_view text, std::string_view word) {
  if (word.empty() || word.size() > text.size()) return false;
  for (std::size_t p = 0; p + word.size() <= text.size(); ++p)
    if (text.compare(p, word.size(), word) == 0 &&
        (p == 0 || !wordByte(static_cast<unsigned char>(text[p - 1]))))
      return true;
  return false;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string ext = qvn::Formats::ext(input);
  const std::size_t dot = input.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == input.size()) check(ext.empty());
  check(validUtf8(ext));
  check(ext.find('.') == std::string::npos);
  if (!ext.empty()) {
    // Lower-casing can lengthen a character only so far (at most three times, in UTF-8 bytes).
    check(ext.size() <= 3 * (input.size() - dot - 1) + 3);
    (void)qvn::Formats::kindOfExt(ext);
  }

  const std::uint8_t tags = qvn::AppTags::nameTags(input, ext);
  check((tags & ~0x3Fu) == 0);
  const std::uint8_t folderTags = qvn::AppTags::folderTags(input);
  check((folderTags & ~(4u | 16u | 32u)) == 0);

  // First byte splits the rest into a word and a text.
  if (size > 1) {
    const std::size_t cut = std::min<std::size_t>(data[0] % 16, size - 1);
    const std::string_view word = input.substr(1, cut);
    const std::string_view text = input.substr(1 + cut);
    check(qvn::AppTags::hasWordAtStart(text, word) == referenceWordAtStart(text, word));
  }
  return 0;
}

#pragma once
// Folding of names for matching: NFC, case, diacritics and width folded, Arabic letter variants
// unified; bytes() also turns "-" and "_" into spaces. Byte strings are std::string holding
// UTF-8 bytes.

#include <string>
#include <string_view>
#include <vector>

namespace qvn {

struct Fold {
  // The folded text (no separator rewriting).
  static std::string string(std::string_view s);
  // Same as string(), written into `out` (replacing its contents; `s` must not view `out`), so
  // a loop can reuse one buffer.
  static void stringInto(std::string_view s, std::string& out);
  // The folded UTF-8 bytes with "-" and "_" as spaces.
  static std::string bytes(std::string_view s);
  // Same as bytes(), written into `out` (replacing its contents) so a walk can reuse one
  // buffer: the ASCII path copies and rewrites bytes in place and allocates nothing once `out`
  // has grown.
  static void bytesInto(std::string_view s, std::string& out);
  // Whether folded bytes contain a logo word ("logo", "brand", "identity", Arabic "logo").
  static bool hasLogoWord(std::string_view folded);
  // The folded logo words, in order.
  static const std::vector<std::string>& logoWords();
};

}  // namespace qvn

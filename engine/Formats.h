#pragma once
// The static extension tables and the process-wide interning of extensions to 16-bit codes.
// Tables are built once on first use (thread-safe) and read-only afterwards; the interning is
// guarded by one mutex.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/Category.h"

namespace qvn {

struct Formats {
  // Lower-case extension (no dot) to kind; 368 keys.
  static const std::unordered_map<std::string, Category>& byExt();
  // Folder extensions the walks treat as single files; 27.
  static const std::unordered_set<std::string>& packageExts();
  // Extensions a bare query word names; 46.
  static const std::unordered_set<std::string>& queryExts();
  // Query words naming kinds ("photos" -> {raster} ...).
  static const std::unordered_map<std::string, std::set<Category>>& queryKinds();
  // Query words naming sets of extensions ("photoshop" -> {"psd","psb"}).
  static const std::unordered_map<std::string, std::set<std::string>>& queryExtWords();

  // The kind of a lower-case extension; `other` when it is not a key.
  static Category kindOfExt(std::string_view ext);

  // The extension of a file name: text after the last ".", lower-cased, when that dot is not the
  // first character and the text after it is 1 to 10 grapheme clusters; else "".
  static std::string ext(std::string_view name);

  // Interned code of ext(name). 0 is the empty extension; a new extension gets the next code
  // unless 65,535 codes exist already, in which case 0 and nothing is stored.
  static std::uint16_t extID(std::string_view name);
  // Same, for an extension already computed (lower case, no dot).
  static std::uint16_t internExt(std::string_view ext);
  // Code of an extension without adding it; nullopt-like 0xFFFF... use found flag.
  static bool lookupExt(std::string_view ext, std::uint16_t& code);
  // Extension text of a code; "" for a code out of range.
  static std::string extName(std::uint16_t code);
  // Number of interned extensions (including the empty one).
  static std::size_t extCount();
};

}  // namespace qvn

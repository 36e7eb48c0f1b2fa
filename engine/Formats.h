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
  // Lower-case extension (no dot) to kind; 371 keys: the 368 of the design's lists and this
  // platform's application files ("desktop", "appimage", "flatpakref").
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

  // The extension of a file name: text after the last "." byte, lower-cased, when that dot is
  // not the first byte and the text after it is 1 to 10 grapheme clusters; else "".
  // Lower-casing is the root locale's full mapping. Bytes after the dot that are not valid
  // UTF-8 come back as U+FFFD, one per ill-formed sequence, so the result is always valid UTF-8.
  // A name of plain ASCII is handled without ICU and without allocating beyond the result.
  static std::string ext(std::string_view name);

  // Whether a file with this extension is listed in an application place: an application
  // bundle ("app") or one of this platform's application files (a desktop entry, an AppImage,
  // a Flatpak reference).
  static bool isApplicationFile(std::string_view ext);

  // Whether a directory of this name is a bundle or document package, walked as one file. The
  // text after the last "." is compared without the 10-character limit of ext(), so that long
  // package extensions such as "photoslibrary" or "sparsebundle" are recognised too.
  static bool isPackageName(std::string_view name);

  // Most interned extensions at once, the empty one included: codes run from 0 to 65,534.
  static constexpr std::size_t kMaxExtCodes = 65535;

  // Interned code of ext(name) (note: takes the file name). 0 is the empty extension; a new
  // extension gets the next code, extCount(), unless kMaxExtCodes codes exist already, in which
  // case it gets 0 and nothing is stored. Codes are never reused or removed; they belong to
  // this process only. Thread-safe.
  static std::uint16_t extID(std::string_view name);
  // Same, for an extension already computed (lower case, no dot).
  static std::uint16_t internExt(std::string_view ext);
  // Code of an interned extension, without adding it: true and `code` set when it is interned;
  // false and `code` untouched otherwise. Thread-safe.
  static bool lookupExt(std::string_view ext, std::uint16_t& code);
  // Extension text of a code; "" for a code out of range. Thread-safe.
  static std::string extName(std::uint16_t code);
  // Number of interned extensions (including the empty one). Thread-safe.
  static std::size_t extCount();
};

}  // namespace qvn

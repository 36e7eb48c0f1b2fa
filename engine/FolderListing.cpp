/*
 * Rejects unwanted directory entries by name and gathers a folder's remaining ones into a reusable
 * batch. read() hands list() a callback, which sees a name only after skippedName() has passed it.
 * Names are packed into one string, with spans and statuses in parallel vectors sharing an index.
 */
#include "engine/FolderListing.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>

namespace qvn {

namespace {

constexpr std::string_view kSkippedLower[] = {"thumbs.db", "ehthumbs.db", "desktop.ini"};

// Only `name` is converted, so `lower` must already be lower case.
bool equalsAsciiLower(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Lower-casing of a non-ASCII name can still give one of the ASCII names (the Kelvin sign
// lower-cases to "k"), so such short names are lower-cased in full.
bool lowerIsSkippedUnicode(std::string_view name) {
  std::string lower;
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lower);
  for (std::string_view s : kSkippedLower)
    if (lower == s) return true;
  return false;
}

}  // namespace

bool FolderListing::skippedName(std::string_view name) {
  if (name.find('\r') != std::string_view::npos) return true;
  if (name.size() >= 2 && name[0] == '~' && name[1] == '$') return true;
  // The longest listed name has 12 bytes; "desktop.ini" spelled with the three-byte Kelvin sign
  // has 13, so longer names skip the conversion.
  if (name.size() <= 16) {
    bool ascii = true;
    for (unsigned char c : name)
      if (c >= 0x80) ascii = false;
    if (ascii) {
      for (std::string_view s : kSkippedLower)
        if (equalsAsciiLower(name, s)) return true;
    } else if (lowerIsSkippedUnicode(name)) {
      return true;
    }
  }
  constexpr std::string_view prefix = "AdobeFnt", suffix = ".lst";
  // The two parts cannot overlap, so the shortest match is "AdobeFnt.lst"; letter case counts
  // here.
  if (name.size() >= prefix.size() && name.substr(0, prefix.size()) == prefix &&
      name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
    return true;
  return false;
}

bool FolderListing::read(const char* path, Batch& batch) {
  batch.names_.clear();
  batch.spans_.clear();
  batch.status_.clear();
  return list(path, [&batch](std::string_view name, const EntryStatus& st) {
    // Taken before the append, so the size is this name's start: "a.txt" then "b" give (0,5) and
    // (5,1). Offsets survive reallocation of `names_`.
    batch.spans_.emplace_back(static_cast<std::uint32_t>(batch.names_.size()),
                              static_cast<std::uint32_t>(name.size()));
    batch.names_.append(name);
    batch.status_.push_back(st);
  });
}

}  // namespace qvn

/*
 * Turns a typed filter name into a chip, and a chip into a debugging text. named tries the logos
 * word, then the kinds, then the applications, and the first match wins. A short value can
 * therefore hide a later name: "te" gives Text & Code, and it takes "tea" to reach Teams.
 */
#include "engine/Chip.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "engine/SearchParts.h"

namespace qvn {
namespace {

std::string lower(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale gives the same result whatever the user's language; Turkish rules would turn
  // the "I" of "InDesign" into a dotless letter that "in" doesn't match.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Whether `text` begins with `prefix`, compared as text.
bool beginsWith(std::string_view text, std::string_view prefix) {
  std::string s1, s2;
  return search_parts::hasPrefixNfc(search_parts::nfcView(text, s1), search_parts::nfcView(prefix, s2));
}

}  // namespace

std::optional<Chip> Chip::named(std::string_view value) {
  if (value == "logos") return Chip::logos();
  const std::string v = lower(value);
  for (Category c : allCategories())
    if (beginsWith(lower(en(c)), v)) return Chip::cat(c);
  for (AppTag a : allAppTags())
    if (beginsWith(lower(title(a)), v)) return Chip::tag(a);
  return std::nullopt;
}

std::string Chip::debugText() const {
  switch (kind_) {
    case Case::recent: return "recent";
    case Case::logos: return "logos";
    case Case::cat: return "cat:" + std::to_string(raw(category_));
    case Case::tag: return "tag:" + std::to_string(static_cast<int>(appTag_));
  }
  return {};
}

}  // namespace qvn

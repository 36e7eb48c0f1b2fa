#pragma once
// The date that orders the items inside a result section.

#include <array>
#include <optional>
#include <string_view>

namespace qvn {

enum class SortKey {
  modified,  // modification time, newest first
  created,   // creation (birth) time, newest first
  added,     // added time, newest first
  name,      // no date: folded name only
};

// Every key in declared order (the sort menu's order).
inline constexpr std::array<SortKey, 4> kAllSortKeys = {SortKey::modified, SortKey::created,
                                                        SortKey::added, SortKey::name};

// "modified", "created", "added", "name"; also the key's identity.
constexpr std::string_view rawValue(SortKey k) {
  switch (k) {
    case SortKey::modified: return "modified";
    case SortKey::created: return "created";
    case SortKey::added: return "added";
    case SortKey::name: return "name";
  }
  return "modified";
}

// The key with exactly this raw value; nullopt for any other text (callers then use modified).
constexpr std::optional<SortKey> sortKeyFromRaw(std::string_view raw) {
  for (SortKey k : kAllSortKeys)
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

}  // namespace qvn

#pragma once
// What one search asks for. Built member-wise by its callers.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/Chip.h"
#include "engine/ParsedQuery.h"
#include "engine/RootFilter.h"
#include "engine/SortKey.h"

namespace qvn {

// Absolute folder path -> (visit count, score) from the folder history.
using FolderScores = std::unordered_map<std::string, std::pair<std::int64_t, double>>;

struct SearchRequest {
  ParsedQuery query;
  // The chips that are on.
  std::set<Chip> chips;
  // The date that orders the items inside a section.
  SortKey sort = SortKey::modified;
  // An absolute folder to search inside; only for the file-manager folder scope.
  std::optional<std::string> scope;
  // The folder history's scores; folders at 0.04 or more form the recent-folders section.
  FolderScores folderScores;
  // Absent: every place handed to the search is searched whole. Present: only the places with
  // an entry, each narrowed by its filter. Never set together with `scope`.
  std::optional<std::unordered_map<std::string, RootFilter>> roots;
};

}  // namespace qvn

#pragma once
// The answer to one search.

#include <cstdint>
#include <map>
#include <vector>

#include "engine/Chip.h"
#include "engine/ParsedQuery.h"
#include "engine/ResultSection.h"

namespace qvn {

struct SearchResult {
  // The recent-folders section first when it has items, then the kind sections in order.
  std::vector<ResultSection> sections;
  // Distinct hits per chip before any chip filters them; empty for a browse query.
  std::map<Chip, std::int64_t> counts;
  // Distinct hits after merging copies (before the chips filter the sections for a query with
  // text, after for a browse query).
  std::int64_t total = 0;
  // The request's query, unchanged.
  ParsedQuery query;
  // Elapsed time of the search, truncated to whole milliseconds.
  std::int64_t millis = 0;
  // A chip is on or there is exactly one section: sections hold up to 400 items, no show-all.
  bool expanded = false;
  // The query has no name tokens, kinds or extensions.
  bool browse = false;
};

}  // namespace qvn

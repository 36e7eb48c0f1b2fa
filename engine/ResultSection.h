#pragma once
// One section of a search result: the recent folders, or one kind.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Category.h"
#include "engine/ResultItem.h"

namespace qvn {

struct ResultSection {
  // The section's kind; absent for the recent-folders section.
  std::optional<Category> cat;
  // The sorted items, cut to the section's limit.
  std::vector<ResultItem> items;
  // Hits of the section before the cut.
  std::int64_t total = 0;

  // "recent" without a kind, else "c" and the kind's raw value ("c0" folders, "c14" apps).
  std::string id() const {
    if (!cat) return "recent";
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about `"c" + text` inlined.
    std::string s(1, 'c');
    s += std::to_string(static_cast<int>(raw(*cat)));
    return s;
  }
};

}  // namespace qvn

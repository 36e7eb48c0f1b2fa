/*
 * Translates between row numbers and rows for two kinds of list. For a result, the constructor
 * notes the row at which each section with rows begins; id and target find the section by binary
 * search and take the remainder as the place in it, and find goes the other way. Without a result,
 * the same methods read the rows added by append.
 */
#include "shell/NavRows.h"

#include <algorithm>
#include <utility>

namespace qvn {

NavRows::NavRows(std::shared_ptr<const SearchResult> result) : result_(std::move(result)) {
  sections_.reserve(result_->sections.size());
  for (std::size_t s = 0; s < result_->sections.size(); ++s) {
    const ResultSection& section = result_->sections[s];
    // With 5 items of a total of 12 the section takes 6 rows, the last being its show-all row.
    const bool cut = static_cast<std::int64_t>(section.items.size()) < section.total && !result_->expanded;
    const std::size_t rows = section.items.size() + (cut ? 1 : 0);
    // Skipping empty sections keeps the starts strictly increasing; index still remembers the
    // place in the result.
    if (rows == 0) continue;
    sections_.push_back({count_, static_cast<std::uint32_t>(s), cut ? std::string("all:").append(section.id()) : std::string()});
    count_ += rows;
  }
}

void NavRows::append(std::string id, NavTarget target) {
  owned_.push_back({std::move(id), std::move(target)});
  ++count_;
}

const NavRows::Section& NavRows::sectionOf(std::size_t row) const {
  auto after = std::upper_bound(sections_.begin(), sections_.end(), row,
                                [](std::size_t r, const Section& s) { return r < s.first; });
  // With starts 0 and 6, row 5 finds the second section and steps back to the first. The row must
  // be below size().
  return *(after - 1);
}

const std::string& NavRows::id(std::size_t row) const {
  if (!result_) return owned_[row].id;
  const Section& s = sectionOf(row);
  const std::vector<ResultItem>& items = result_->sections[s.index].items;
  const std::size_t at = row - s.first;
  return at < items.size() ? items[at].id : s.showAllID;
}

NavTarget NavRows::target(std::size_t row) const {
  if (!result_) return owned_[row].target;
  const Section& s = sectionOf(row);
  const ResultSection& section = result_->sections[s.index];
  const std::size_t at = row - s.first;
  // An item's target shares the result instead of holding a copy of the item.
  if (at < section.items.size()) return NavTarget::item(std::shared_ptr<const ResultItem>(result_, &section.items[at]));
  return NavTarget::showAll(section.cat ? Chip::cat(*section.cat) : Chip::recent());
}

std::optional<std::size_t> NavRows::find(std::string_view id) const {
  if (!result_) {
    for (std::size_t i = 0; i < owned_.size(); ++i)
      if (owned_[i].id == id) return i;
    return std::nullopt;
  }
  for (const Section& s : sections_) {
    const std::vector<ResultItem>& items = result_->sections[s.index].items;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].id == id) return s.first + i;
    // The emptiness test keeps an empty identifier from matching a section that has no show-all
    // row.
    if (!s.showAllID.empty() && s.showAllID == id) return s.first + items.size();
  }
  return std::nullopt;
}

}  // namespace qvn

#pragma once
// The keyboard rows of the panel, in order (see NavRow). The rows of a result are not stored
// one by one: the list shares the delivered result and finds the item of a row by its place,
// so a new result costs a pass over its sections, not a copy of every identifier. The rows of
// the home list (a few folders) are kept whole.
//
// A row read from the list refers into it: it stays valid until the list is replaced.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SearchResult.h"
#include "shell/NavRow.h"

namespace qvn {

class NavRows {
 public:
  NavRows() = default;
  // Per section of the result its items, then its show-all row when it was cut and the result
  // is not expanded.
  explicit NavRows(std::shared_ptr<const SearchResult> result);

  // Appends a row given whole (a folder of the home list).
  void append(std::string id, NavTarget target);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const std::string& id(std::size_t row) const;
  NavTarget target(std::size_t row) const;
  NavRow operator[](std::size_t row) const { return {id(row), target(row)}; }
  NavRow front() const { return (*this)[0]; }
  NavRow back() const { return (*this)[count_ - 1]; }
  // The place of the row with this identifier; nothing for none.
  std::optional<std::size_t> find(std::string_view id) const;

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = NavRow;
    using difference_type = std::ptrdiff_t;
    Iterator(const NavRows& rows, std::size_t row) : rows_(&rows), row_(row) {}
    NavRow operator*() const { return (*rows_)[row_]; }
    Iterator& operator++() {
      ++row_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return row_ == other.row_; }

   private:
    const NavRows* rows_;
    std::size_t row_;
  };
  Iterator begin() const { return {*this, 0}; }
  Iterator end() const { return {*this, count_}; }

  // The delivered result the rows refer to (nullptr for rows given whole).
  const std::shared_ptr<const SearchResult>& result() const { return result_; }

 private:
  // A section with rows: where its rows begin, and its show-all identifier (empty for none).
  struct Section {
    std::size_t first;
    std::uint32_t index;
    std::string showAllID;
  };
  // The section the row falls in.
  const Section& sectionOf(std::size_t row) const;

  std::shared_ptr<const SearchResult> result_;
  std::vector<Section> sections_;
  std::vector<NavRow::Owned> owned_;  // the rows given whole
  std::size_t count_ = 0;
};

}  // namespace qvn

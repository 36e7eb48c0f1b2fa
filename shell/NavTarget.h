#pragma once
// What one keyboard row of the panel stands for: a result entry, a folder of the home list, or
// the show-all row that ends a cut section (with the chip that shows the whole section).

#include <variant>

#include "engine/Chip.h"
#include "engine/ResultItem.h"
#include "history/FolderStat.h"

namespace qvn {

class NavTarget {
 public:
  enum class Case { item, folder, showAll };

  static NavTarget item(ResultItem value) { return NavTarget(std::move(value)); }
  static NavTarget folder(FolderStat value) { return NavTarget(std::move(value)); }
  static NavTarget showAll(Chip chip) { return NavTarget(chip); }

  Case kind() const { return static_cast<Case>(value_.index()); }
  // The payload of the case, or nullptr for the other cases.
  const ResultItem* asItem() const { return std::get_if<ResultItem>(&value_); }
  const FolderStat* asFolder() const { return std::get_if<FolderStat>(&value_); }
  const Chip* asShowAll() const { return std::get_if<Chip>(&value_); }

 private:
  template <typename T>
  explicit NavTarget(T value) : value_(std::move(value)) {}

  // In the order of Case.
  std::variant<ResultItem, FolderStat, Chip> value_;
};

}  // namespace qvn

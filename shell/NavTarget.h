#pragma once
// What one keyboard row of the panel stands for: a result entry, a folder of the home list, or
// the show-all row that ends a cut section (with the chip that shows the whole section).
//
// A result entry is not copied: the target shares the delivered result it belongs to, which
// stays alive (unchanged) as long as a target refers to one of its items.

#include <memory>
#include <variant>

#include "engine/Chip.h"
#include "engine/ResultItem.h"
#include "history/FolderStat.h"

namespace qvn {

class NavTarget {
 public:
  enum class Case { item, folder, showAll };

  // `value` points into a delivered result and shares its ownership (an aliasing pointer).
  static NavTarget item(std::shared_ptr<const ResultItem> value) { return NavTarget(std::move(value)); }
  static NavTarget folder(FolderStat value) { return NavTarget(std::move(value)); }
  static NavTarget showAll(Chip chip) { return NavTarget(chip); }

  Case kind() const { return static_cast<Case>(value_.index()); }
  // The payload of the case, or nullptr for the other cases.
  const ResultItem* asItem() const {
    const auto* item = std::get_if<std::shared_ptr<const ResultItem>>(&value_);
    return item ? item->get() : nullptr;
  }
  const FolderStat* asFolder() const { return std::get_if<FolderStat>(&value_); }
  const Chip* asShowAll() const { return std::get_if<Chip>(&value_); }

 private:
  template <typename T>
  explicit NavTarget(T value) : value_(std::move(value)) {}

  // In the order of Case.
  std::variant<std::shared_ptr<const ResultItem>, FolderStat, Chip> value_;
};

}  // namespace qvn

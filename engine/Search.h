#pragma once
// The engine's search operations and their constants.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Category.h"

namespace qvn {

struct Search {
  using KindOrder = std::array<Category, kCategoryCount>;

  // One matching entry.
  struct Hit {
    // Position of the entry's place in the list of indexes handed to the search.
    int root = 0;
    // The entry's index in that place's table.
    std::int32_t i = 0;
    // 0: every name token occurs in the name; 1: some token only in the folder's path.
    std::uint8_t tier = 0;
    // Closeness to a recently used folder; 0 when none.
    double recent = 0;
  };

  // The key under which copies are merged: files by folded name and size, folders by folded
  // relative path.
  struct Key {
    // A file's folded name bytes; empty for a folder.
    std::string name;
    // A file's size; -1 for a folder.
    std::int64_t size = -1;
    // A folder's folded relative path; "" for a file.
    std::string rel;

    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };

  // The kinds in the order the chip bar offers kind chips; also the default section order:
  // app, folder, vector, raster, pdf, indesign, design, word, powerpoint, excel, video, audio,
  // font, archive, text, model3d, ebook, email, other.
  static const KindOrder& chipOrder();

  // The order of the kind sections: the browse order for a browse query, else the logo order
  // when a logo word was typed or the logos chip is on, else the default order.
  static const KindOrder& sectionOrder(bool logos, bool browse);
};

}  // namespace qvn

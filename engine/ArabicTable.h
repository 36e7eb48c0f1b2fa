#pragma once
// The interface's English texts paired with their Arabic translations, in a fixed order.
// Lang::map() is built from this list; English needs no table because the key is the text.

#include <span>

namespace qvn {

struct ArabicTable {
  struct Row {
    const char* english;
    const char* arabic;
  };
  // Every row, in the order the table lists them. The storage is static.
  static std::span<const Row> rows();
};

}  // namespace qvn

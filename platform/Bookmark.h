#pragma once
// Bookmark data as another system stores it in its preference files and recent-documents
// lists ("book" header, a table of contents, typed items). Only the path the bookmark
// records is read: the bookmark is not resolved and nothing is mounted. The bytes come from
// outside: every offset and length is checked, and damaged data gives no path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvn {

struct Bookmark {
  // The recorded path ("/" joined with its components; "/" itself for no components), or
  // nothing when the data holds no usable path.
  static std::optional<std::string> path(std::string_view data);
  static std::optional<std::string> path(const std::vector<std::uint8_t>& data);

  // Table-of-contents key of the path components.
  static constexpr std::uint32_t kPathKey = 0x1004;
};

}  // namespace qvn

#pragma once
// One item of a search result: an entry (with the copies merged into it) as the interface
// shows it. Equal and hashed by `id` alone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Category.h"

namespace qvn {

struct ResultItem {
  // The entry's absolute path; also its row identity. Paths here (id, folder, copies) are the
  // exact bytes that find the entry on disk and may not be valid UTF-8; whatever shows one
  // repairs it for display.
  std::string id;
  // The name as text to show: as stored in the index, invalid UTF-8 repaired.
  std::string name;
  // A folder (bundles count as files).
  bool isDir = false;
  Category cat = Category::other;
  // Lower case without the dot; "" for folders and unknown codes.
  std::string ext;
  // Bytes; 0 for folders.
  std::int64_t size = 0;
  // Seconds since 1970.
  double modified = 0;
  double created = 0;
  double added = 0;
  // Carries the index's logo mark.
  bool isLogo = false;
  // Display name of the entry's place.
  std::string location;
  // `location`, then each level of the containing folder inside the place, joined by " › "
  // (text to show, invalid UTF-8 repaired).
  std::string crumbs;
  // Absolute path of the containing folder.
  std::string folder;
  // The entry's place exists as a folder now.
  bool connected = false;
  // Absolute paths of the other copies merged into this item, in merge order.
  std::vector<std::string> copies;
  // For a folder, its visit count in the folder history; 0 otherwise.
  std::int64_t visits = 0;
  // The entry lies in or near a recently used folder.
  bool inRecent = false;

  // Identity only: items with the same id are equal whatever else they hold.
  bool operator==(const ResultItem& other) const { return id == other.id; }
};

}  // namespace qvn

template <>
struct std::hash<qvn::ResultItem> {
  std::size_t operator()(const qvn::ResultItem& item) const noexcept {
    return std::hash<std::string>{}(item.id);
  }
};

#pragma once
// The engine's search operations and their constants.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/Category.h"
#include "engine/SearchRequest.h"
#include "engine/SearchResult.h"

namespace qvn {

class RootIndex;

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

  // Place path -> display name.
  using PlaceNames = std::unordered_map<std::string, std::string>;
  // Paths of the places that exist as folders now.
  using Connected = std::unordered_set<std::string>;
  // True while the search is still the newest one.
  using IsCurrent = std::function<bool()>;
  // (absolute folder path, score) pairs of the recently used folders.
  using RecentList = std::vector<std::pair<std::string, double>>;

  // Answers one request over the tables of the places (in place-list order; a hit names its
  // place by its position here). Matches every live entry the request admits, merges copies,
  // counts the hits per chip, groups them into the recent-folders section and one section per
  // kind, sorts and cuts the sections and builds the items that survive the cut. Asks
  // `isCurrent` at the start of every place, after the last one and once per kind section
  // before the sections are built; the first false answer ends the search with nullopt. Never
  // changes a table; reads them without locks, so it must run where nothing changes them (the
  // index queue). Large tables are swept by several threads, with the same hits in the same
  // order as one thread would find them. Null pointers in `roots` count as places with no
  // entries. A one-byte token builds or extends its place's byte planes (see
  // RootIndex::bytePlanes).
  static std::optional<SearchResult> run(const SearchRequest& request,
                                         const std::vector<const RootIndex*>& roots,
                                         const PlaceNames& names, const Connected& connected,
                                         const IsCurrent& isCurrent);

  // Tables with at least `entries` entries are swept by several threads (default 262,144).
  // For tests and benchmarks; the hits are the same either way.
  static void setSplitThreshold(std::size_t entries);
  // At most this many threads sweep one table (default 8; 1: never split).
  static void setMaxWorkers(unsigned workers);

  // The instructions the sweeps for a one-byte token may use, each set adding to the one before.
  enum class Instructions : std::uint8_t {
    portable,  // plain C++
    sse2,      // 16-byte compares
    avx2,      // 32-byte compares
    avx512,    // 64-byte compares, and counts and date bounds of 64 hits at once
  };
  // Whether this processor can run the sweeps with `set`.
  static bool runs(Instructions set);
  // The sweeps use `set` (which this processor must run) from the next search on. The default is
  // the widest set it runs. For tests; the hits are the same with every set.
  static void setInstructions(Instructions set);
  static Instructions instructions();

  // The recent scores of one place's folders, one per folder row: `own` is the best score the
  // list gives the folder itself, `near` the best of the folder's own and its parent folder's.
  // Two empty lists when no pair names a folder of the place (every entry then scores 0).
  static std::pair<std::vector<double>, std::vector<double>> recentFolders(
      const RootIndex& root, const RecentList& recent);
};

}  // namespace qvn

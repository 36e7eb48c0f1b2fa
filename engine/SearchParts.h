#pragma once
// The two halves of Search::run and what they share. Private to Search.cpp, SearchMatch.cpp and
// SearchMerge.cpp.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/RootIndex.h"
#include "engine/Search.h"

namespace qvn::search_parts {

// The request's chips reduced to numbers once per search.
struct ChipDigest {
  bool any = false;        // at least one chip is on
  bool cats = false;       // at least one kind chip is on
  bool catOn[256] = {};    // kind chips by raw value
  bool logos = false;
  bool recent = false;
  std::uint8_t tagMask = 0;  // OR of the application chips' bits
};

ChipDigest digestChips(const std::set<Chip>& chips);

// The query has no name tokens, kinds or extensions.
bool isBrowse(const ParsedQuery& q);

// Seconds since 1970 now.
double nowSeconds();

// The last component of a path, as a place's fallback display name: "/a/b/" gives "b", "/"
// gives "/", "" gives "".
std::string lastPathComponent(std::string_view path);

// ---- Text compared as text (canonical equivalence), not as bytes ----

// `s` when it is ASCII or already in NFC, else its NFC form written into `scratch`.
std::string_view nfcView(std::string_view s, std::string& scratch);
// Whether `s` begins with `prefix` (both NFC) at a character boundary: the byte prefix, and
// the character after it does not extend the prefix's last character.
bool hasPrefixNfc(std::string_view s, std::string_view prefix);

// ---- Byte-substring search ----

// Whether `needle` (at least 1 byte) occurs in h[0, n). For short names.
bool containsBytes(const char* h, std::size_t n, std::string_view needle);
// First occurrence of `needle` (at least 1 byte) in h[0, n), or nullptr. For long spans.
const char* findBytes(const char* h, std::size_t n, std::string_view needle);

// ---- Merge keys ----

// The key under which copies merge: files by folded name and size (rel ""), folders by folded
// relative path (name "", size -1).
struct MergeKey {
  std::string_view name;
  std::int64_t size = -1;
  std::string_view rel;
  bool operator==(const MergeKey&) const = default;
};

std::uint64_t mergeHash(const MergeKey& key);

// The `rel` of a folder's merge key: its relative path (exact bytes) folded. A path that is not
// valid UTF-8 is folded from its repaired text and followed by a NUL and its exact bytes, so
// that folders whose paths only repair to the same text stay apart.
std::string folderMergeKey(std::string_view rel);

// One hit with what the second half reads of it, gathered while matching so that the second
// half reads its hits one after another instead of from the tables.
struct Member {
  std::uint64_t hash;  // mergeHash of the hit's merge key
  double date;         // the request's sort date as stored; 0 for the name sort
  double recent;       // the recent score
  std::uint32_t meta;  // kind | flags << 8 | tags << 16 | tier << 24
  std::int32_t i;      // the entry's index in its place's table
  std::uint32_t root;  // the place's position in the search's list of tables

  std::uint8_t tier() const { return static_cast<std::uint8_t>(meta >> 24); }
  bool isFolder() const { return ((meta >> 8) & kEntryFolder) != 0; }
  Search::Hit hit() const { return Search::Hit{static_cast<int>(root), i, tier(), recent}; }
};

// The merge key of a hit; a folder's key text is kept in `scratch`.
MergeKey mergeKey(const Member& m, const std::vector<const RootIndex*>& roots, std::string& scratch);

// The hits one matching thread found over one range of entries, already sorted into the shards
// their merge keys hash to (every copy of a key lands in the same shard), each shard's in the
// order they were found. A search's hits are a list of these parts in range order.
struct HitPart {
  std::vector<std::vector<Member>> shards;

  explicit HitPart(std::size_t shardCount = 1) : shards(shardCount) {}
  static std::size_t shardOf(std::uint64_t hash, std::size_t shardCount) {
    return static_cast<std::size_t>(hash >> 32) & (shardCount - 1);
  }
  void add(const Member& m) { shards[shardOf(m.hash, shards.size())].push_back(m); }
  // Room for about `hits` hits spread over the shards, up to a bound per shard past which the
  // lists grow as needed.
  void reserve(std::size_t hits) {
    const std::size_t n = shards.size();
    const std::size_t each = std::min(n == 1 ? hits : hits / n + hits / (4 * n) + 16, kMaxReserve);
    for (auto& s : shards) s.reserve(each);
  }
  static constexpr std::size_t kMaxReserve = std::size_t{1} << 14;
  std::size_t size() const {
    std::size_t total = 0;
    for (const auto& s : shards) total += s.size();
    return total;
  }
};

// ---- Threads ----

// How many shards the hits of a search over tables of `entries` entries in all are sorted into:
// a power of two; 1 for small tables searched on one thread.
unsigned shardCount(std::size_t entries);

// How many threads share work over `items` items (entries of a table, hits of a search): 1
// below the split threshold (Search::setSplitThreshold), else up to the cores and the most
// workers allowed (Search::setMaxWorkers), each with a share of a fair size.
unsigned splitWorkers(std::size_t items);

// ---- The halves ----

// Matching: appends parts holding one hit per matching live entry of every admitted place,
// places in order, entries in index order, each part's hits sorted into shardCount() shards.
// False when `isCurrent` answered false.
bool matchAll(const SearchRequest& request, const ChipDigest& chips, bool browse,
              const std::vector<const RootIndex*>& roots, const Search::RecentList& recent,
              const Search::IsCurrent& isCurrent, std::vector<HitPart>& parts);

// Merging, counting, sections and items. nullopt when `isCurrent` answered false.
std::optional<SearchResult> assemble(const SearchRequest& request, const ChipDigest& chips,
                                     bool browse, const std::vector<const RootIndex*>& roots,
                                     const Search::PlaceNames& names,
                                     const Search::Connected& connected,
                                     const Search::IsCurrent& isCurrent,
                                     const std::vector<HitPart>& parts,
                                     std::chrono::steady_clock::time_point start);

}  // namespace qvn::search_parts

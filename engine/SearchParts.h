#pragma once
// The two halves of Search::run and what they share. Private to Search.cpp, SearchMatch.cpp and
// SearchMerge.cpp.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

inline constexpr std::uint32_t kNoFolderKey = 0xFFFFFFFFu;

// Hits found by one matching thread over one range of entries, and what the second half reads
// of each, gathered while matching so that the second half reads them in order instead of from
// the tables. All vectors are parallel to `hits`. A search's hits are a list of these parts,
// kept as the threads left them: the hits in part order, then in order inside each part.
struct HitList {
  std::vector<Search::Hit> hits;
  std::vector<std::uint64_t> hash;       // mergeHash of the hit's key
  std::vector<std::uint32_t> meta;       // kind | flags << 8 | tags << 16
  std::vector<double> date;              // the request's sort date as stored; 0 for the name sort
  std::vector<std::uint32_t> folderKey;  // folder hits: index in folderKeys; files: kNoFolderKey
  std::vector<std::string> folderKeys;   // folded relative paths of the folder hits

  std::size_t size() const { return hits.size(); }
  void reserve(std::size_t n);
  // The merge key of hit k.
  MergeKey key(std::size_t k, const std::vector<const RootIndex*>& roots) const;
};

// ---- Threads ----

// How many threads share work over `items` items (entries of a table, hits of a search): 1
// below the split threshold (Search::setSplitThreshold), else up to the cores and the most
// workers allowed (Search::setMaxWorkers), each with a share of a fair size.
unsigned splitWorkers(std::size_t items);

// ---- The halves ----

// Matching: appends parts holding one hit per matching live entry of every admitted place, places in order,
// entries in index order. False when `isCurrent` answered false.
bool matchAll(const SearchRequest& request, const ChipDigest& chips, bool browse,
              const std::vector<const RootIndex*>& roots, const Search::RecentList& recent,
              const Search::IsCurrent& isCurrent, std::vector<HitList>& parts);

// Merging, counting, sections and items. nullopt when `isCurrent` answered false.
std::optional<SearchResult> assemble(const SearchRequest& request, const ChipDigest& chips,
                                     bool browse, const std::vector<const RootIndex*>& roots,
                                     const Search::PlaceNames& names,
                                     const Search::Connected& connected,
                                     const Search::IsCurrent& isCurrent,
                                     const std::vector<HitList>& parts,
                                     std::chrono::steady_clock::time_point start);

}  // namespace qvn::search_parts

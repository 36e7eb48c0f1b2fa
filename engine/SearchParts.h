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
// that folders whose paths only repair to the same text stay apart. Written into `out`, which
// `rel` must not view.
void folderMergeKey(std::string_view rel, std::string& out);

// The merge key of entry i of a table; a folder's key text is kept in `scratch`.
MergeKey mergeKey(const RootIndex& table, std::int32_t i, std::string& scratch);

// One hit as the second half reads it: the hash of its merge key and its entry. Everything
// else the second half needs of a hit (kind, flags, tags, dates) it reads from the table, and
// only for the hits that stand for their keys; a hit is kept this small because a query that
// matches most names makes one per entry.
struct Member {
  std::uint32_t key;    // the merge key's hash (31 bits) << 1 | 1 when the hit has a recent score
  std::uint32_t entry;  // the entry's index in its place's table | tier << 31

  static Member of(std::uint64_t hash, std::int32_t i, std::uint8_t tier, bool recent) {
    return Member{static_cast<std::uint32_t>(hash >> 33) << 1 | (recent ? 1u : 0u),
                  static_cast<std::uint32_t>(i) | static_cast<std::uint32_t>(tier != 0) << 31};
  }
  // 31 bits of the merge key's hash: equal keys give equal values.
  std::uint32_t hash() const { return key >> 1; }
  bool hasRecent() const { return (key & 1) != 0; }
  std::int32_t i() const { return static_cast<std::int32_t>(entry & 0x7FFFFFFFu); }
  std::uint8_t tier() const { return static_cast<std::uint8_t>(entry >> 31); }
};

// The hits one matching thread found over one range of entries of one place, already sorted
// into the shards their merge keys hash to (every copy of a key lands in the same shard), each
// shard's in entry order. A search's hits are a list of these parts in place and range order.
struct HitPart {
  std::uint32_t root = 0;  // the place's position in the search's list of tables
  std::vector<std::vector<Member>> shards;
  // The recent scores above 0 of the part's hits, by entry, in entry order.
  std::vector<std::pair<std::int32_t, double>> recent;

  explicit HitPart(std::size_t shardCount = 1, std::uint32_t place = 0) : root(place), shards(shardCount) {}
  static std::size_t shardOf(std::uint32_t hash, std::size_t shardCount) {
    return static_cast<std::size_t>(hash) & (shardCount - 1);
  }
  void add(std::uint64_t hash, std::int32_t i, std::uint8_t tier, double recentScore) {
    const Member m = Member::of(hash, i, tier, recentScore > 0);
    shards[shardOf(m.hash(), shards.size())].push_back(m);
    if (recentScore > 0) recent.emplace_back(i, recentScore);
  }
  // The recent score of the part's hit at entry i (0 when it has none).
  double recentOf(const Member& m) const {
    if (!m.hasRecent()) return 0;
    auto it = std::lower_bound(recent.begin(), recent.end(), m.i(),
                               [](const std::pair<std::int32_t, double>& r, std::int32_t i) { return r.first < i; });
    return it != recent.end() && it->first == m.i() ? it->second : 0;
  }
  // Room for about `hits` hits spread over the shards, up to a bound per shard past which the
  // lists grow as needed.
  void reserve(std::size_t hits) {
    const std::size_t n = shards.size();
    const std::size_t each = std::min(n == 1 ? hits : hits / n + hits / (4 * n) + 16, kMaxReserve);
    for (auto& s : shards) s.reserve(each);
  }
  static constexpr std::size_t kMaxReserve = std::size_t{1} << 20;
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

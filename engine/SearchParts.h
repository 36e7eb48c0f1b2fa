#pragma once
// The two halves of Search::run and what they share. Private to Search.cpp, SearchMatch.cpp and
// SearchMerge.cpp.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AppTag.h"
#include "engine/Category.h"
#include "engine/Chip.h"
#include "engine/MergeKey.h"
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
// Where the byte `c` occurs in h[0, n): bit k of out[k / 64] is set when h[k] is `c`. `out`
// holds (n + 63) / 64 words; bits past n are clear.
void byteBits(const char* h, std::size_t n, char c, std::uint64_t* out);
// Which bytes of p[0, n) have the bits `mask` set to `want`: bit k of out[k / 64] is set when
// (p[k] & mask) == want. `out` holds (n + 63) / 64 words; bits past n are clear.
void byteTestBits(const std::uint8_t* p, std::size_t n, std::uint8_t mask, std::uint8_t want, std::uint64_t* out);

// ---- Merge keys ----

using qvn::MergeKey;
using qvn::folderMergeKey;
using qvn::mergeHash;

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

// ---- Counting and the best members of each group ----

// Groups: one per kind (by raw value), then the recent group.
inline constexpr std::size_t kRecentGroup = kCategoryCount;
inline constexpr std::size_t kGroupCount = kCategoryCount + 1;
// A row's `shard` when its hit has no copies among the hits.
inline constexpr std::uint16_t kNoShard = 0xFFFF;

// One distinct hit as the item orders see it. `first` is the order of the first hit of its key:
// distinct keys are met in that order, so it orders like the position in the list of distinct
// hits.
struct SortRow {
  std::uint8_t tier;
  std::uint16_t shard;  // the shard that merged its copies; kNoShard when it has none
  std::uint32_t root;
  std::int32_t i;
  std::uint32_t at;  // the hit's position in its shard
  std::uint64_t first;
  double recent;
  double date;  // the sort date, 0 past the cutoff
};

// The item order of a group as a strict test. Every order ends on the order the keys were found
// in, so this total order picks and sorts as a stable sort of the order's own steps would.
// Names are read only when everything before them ties.
struct ItemOrder {
  const std::vector<const RootIndex*>* roots;
  bool recentOrder;
  bool operator()(const SortRow& x, const SortRow& y) const {
    if (x.tier != y.tier) return x.tier < y.tier;
    if (recentOrder && x.recent != y.recent) return x.recent > y.recent;
    if (x.date != y.date) return x.date > y.date;
    if (x.first == y.first) return false;
    const std::string_view nx = (*roots)[x.root]->folds(static_cast<std::size_t>(x.i));
    const std::string_view ny = (*roots)[y.root]->folds(static_cast<std::size_t>(y.i));
    if (nx != ny) return nx < ny;
    return x.first < y.first;
  }
};

// What a tally needs of the search: the chips, whether it browses, and the two item orders.
struct TallyRules {
  const ChipDigest* chips;
  bool browse;
  ItemOrder kindOrder, recentOrder;
};

// Distinct hits counted per chip and per group, with each group's best members: up to the
// largest section limit while the result may still be expanded (the limits are known only once
// every hit is counted), up to the short limits once the tally has seen two groups without a
// chip on (the result then has two sections and is not expanded).
struct Tally {
  static constexpr std::size_t kKeep = 400;
  static constexpr std::size_t kKeepShort = 8;
  std::size_t distinct = 0;
  // Distinct hits by kind and by tags byte (read as chips by countInto()), and those with the
  // logo mark or a recent score.
  std::array<std::int64_t, kCategoryCount> perCat{};
  std::array<std::int64_t, 256> perTagsByte{};
  std::int64_t logos = 0, recent = 0;
  std::array<std::int64_t, kGroupCount> groupSize{};
  // Per group: the best members, while filling as a heap whose front is the last of them, then
  // (after finish()) in order.
  std::array<std::vector<SortRow>, kGroupCount> best;
  std::size_t groups = 0;  // groups with members
  std::size_t keep = kKeep;

  // One distinct hit with its stored kind number, flags, tags, tier, recent score and sort
  // date (already cut); makeRow() gives its SortRow, asked only when the row may be kept.
  template <class MakeRow>
  void add(const TallyRules& rules, std::uint8_t cat, std::uint8_t flags, std::uint8_t tags, std::uint8_t tier,
           double recentScore, double date, MakeRow&& makeRow) {
    ++distinct;
    const bool inRecent = recentScore > 0;
    const std::size_t c = raw(categoryFromRaw(cat));
    if (!rules.browse) {
      ++perCat[c];
      ++perTagsByte[tags];
      logos += (flags & kEntryLogo) != 0;
      recent += inRecent;
    }
    const ChipDigest& chips = *rules.chips;
    if (chips.any) {
      if (chips.cats && !chips.catOn[c]) return;
      if (chips.logos && !(flags & kEntryLogo)) return;
      if (chips.recent && !inRecent) return;
      if (chips.tagMask && !(tags & chips.tagMask)) return;
    }
    const std::size_t g = inRecent ? kRecentGroup : c;
    join(g, 1, rules);
    consider(g, tier, recentScore, date, makeRow, rules);
  }
  // `n` more members of group g, already counted per chip.
  void join(std::size_t g, std::int64_t n, const TallyRules& rules) {
    if (groupSize[g] == 0 && ++groups == 2 && !rules.chips->any) shorten(rules);
    groupSize[g] += n;
  }
  // Offers a member of group g, already counted and joined, unless it falls behind the last
  // kept one on the order's first steps.
  template <class MakeRow>
  void consider(std::size_t g, std::uint8_t tier, double recentScore, double date, MakeRow&& makeRow,
                const TallyRules& rules) {
    const Floor& last = floor_[g];
    if (last.full) {
      // Most rows fall behind the last kept one on the order's first steps alone.
      if (tier != last.tier) {
        if (tier > last.tier) return;
      } else if (recentScore > 0 && recentScore != last.recent) {
        if (recentScore < last.recent) return;
      } else if (date < last.date) {
        return;
      }
    }
    offer(g, makeRow(), rules);
  }
  // Per group, once it keeps all it may: the last kept row's first steps. A row behind them on
  // those steps can never be kept.
  struct Floor {
    bool full = false;
    std::uint8_t tier = 0;
    double recent = 0, date = 0;
  };
  const Floor& floor(std::size_t g) const { return floor_[g]; }
  // The kept members of each group in order.
  void finish(const TallyRules& rules);
  // Adds its counts per kind and per application to the two arrays.
  void countInto(std::array<std::int64_t, kCategoryCount>& perCatInto,
                 std::array<std::int64_t, kAppTagCount>& perTag) const;

 private:
  std::array<Floor, kGroupCount> floor_{};

  // Keeps `row` among the first `keep` rows of its group's order seen so far.
  void offer(std::size_t g, const SortRow& row, const TallyRules& rules);
  // From now on only the short limits' worth of members per group.
  void shorten(const TallyRules& rules);
};

// The column the request's sort reads its dates from; null for the name sort.
const NarrowColumn<double>* sortDates(const RootIndex& table, SortKey sort);

// Per place: the order of its first entry among the entries of all places. Hits come in place
// order and entry order, so this orders hits as they were found.
std::vector<std::uint64_t> placeBases(const std::vector<const RootIndex*>& roots);

// The hits one matching thread found over one range of entries of one place, already sorted
// into the shards their merge keys hash to (every copy of a key lands in the same shard), each
// shard's in entry order. A search's hits are a list of these parts in place and range order.
struct HitPart {
  std::uint32_t root = 0;  // the place's position in the search's list of tables
  std::vector<std::vector<Member>> shards;
  // The recent scores above 0 of the part's hits, by entry, in entry order.
  std::vector<std::pair<std::int32_t, double>> recent;
  // The hits of entries whose keys no other hit can share: counted and offered here at once,
  // never merged.
  Tally singles;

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
// Hits without copies are tallied in their parts under `rules`, their dates cut at `cutoff`.
bool matchAll(const SearchRequest& request, const ChipDigest& chips, bool browse,
              const std::vector<const RootIndex*>& roots, const Search::RecentList& recent,
              const Search::IsCurrent& isCurrent, const TallyRules& rules, double cutoff,
              std::vector<HitPart>& parts);

// Merging, counting, sections and items. nullopt when `isCurrent` answered false.
std::optional<SearchResult> assemble(const SearchRequest& request, const ChipDigest& chips,
                                     bool browse, const std::vector<const RootIndex*>& roots,
                                     const Search::PlaceNames& names,
                                     const Search::Connected& connected,
                                     const Search::IsCurrent& isCurrent,
                                     const std::vector<HitPart>& parts, const TallyRules& rules,
                                     double cutoff, std::chrono::steady_clock::time_point start);

// Dates later than now plus two days sort as if they were at 1970: the cutoff for this search.
double dateCutoff();

}  // namespace qvn::search_parts

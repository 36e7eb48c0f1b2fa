// The first half of Search::run: every live entry of every admitted place is tested, and the
// matching ones become hits, places in order, entries in index order.
//
// Everything that depends on a folder alone (place filter, scope, whether a token occurs in the
// folder's path, recent scores) is worked out once per folder row before the entries are
// visited. The entry loop then only reads the dense columns. A token that occurs in no folder
// path can only match through names, so its matches are found with one byte search over the
// whole fold arena and only those entries are visited; otherwise the loop visits every entry
// and learns from the same running search which names hold the token. Large tables are split
// into contiguous entry ranges swept by several threads; their hit lists are joined in range
// order, so the result is the one a single thread finds.

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/Fold.h"
#include "engine/Formats.h"
#include "engine/RootIndex.h"
#include "engine/SearchParts.h"
#include "engine/SearchWorkers.h"

namespace qvn {

namespace {

// Tables with at least this many entries are split over threads, e.g. a 300,000-entry home.
constexpr std::size_t kDefaultSplitThreshold = std::size_t{1} << 18;
// Each thread gets at least this many entries.
constexpr std::size_t kMinEntriesPerWorker = std::size_t{1} << 17;
// Room reserved for the hits of a table swept by one thread.
constexpr std::size_t kFirstReserve = 4096;
// Of the hits of marked entries about one in this many is merged (the others are tallied): room
// is reserved for that many.
constexpr std::size_t kMarkedShare = 16;
// Entry ranges per worker when a table is swept by several threads.
constexpr unsigned kRangesPerWorker = 4;
// Shards per worker when a search runs on several threads: more shards than threads even out
// their sizes.
constexpr unsigned kShardsPerWorker = 2;
// Hits are also sorted into a shard per this many entries searched, so that each shard's merge
// table stays small enough for the caches; at most kMaxShards.
constexpr std::size_t kEntriesPerShard = std::size_t{1} << 18;
constexpr unsigned kMaxShards = 16;
// Never more threads than this for one table.
constexpr unsigned kDefaultMaxWorkers = 8;
// A hit holds its entry index as a signed 32-bit value.
constexpr std::size_t kMaxEntries = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) + 1;

std::atomic<std::size_t> gSplitThreshold{kDefaultSplitThreshold};
std::atomic<unsigned> gMaxWorkers{kDefaultMaxWorkers};

// Folder mask values.
constexpr std::uint8_t kFolderOut = 0;
constexpr std::uint8_t kFolderIn = 1;
// The top folder under a place filter: its entries are judged by their own names.
constexpr std::uint8_t kFolderByName = 2;
// Entry loops ask whether the search is still current after about this many token tests, so a
// stale search stops within a fraction of a millisecond however long its query is.
constexpr std::size_t kWorkBetweenChecks = std::size_t{1} << 14;
// Entries whose names a one-byte token is looked for in at once.
constexpr std::size_t kByteBlockEntries = 512;
// Words of entry bits in such a block.
constexpr std::size_t kBlockWords = kByteBlockEntries / 64;
// Folder rows looked at at once for a one-byte token.
constexpr std::size_t kByteBlockRows = 4096;
// What looking for a byte in a folder path costs, in entry names.
constexpr std::size_t kRowWeight = 4;
// Preparing a token sweeps the place's folder paths once; staleness is asked after every this
// many tokens.
constexpr std::size_t kTokensBetweenChecks = 16;

// The staleness test shared by the threads of one search: asked by one thread at a time, and
// once it answered false every thread sees the search as stale.
class StaleCheck {
 public:
  explicit StaleCheck(const Search::IsCurrent& isCurrent) : isCurrent_(isCurrent) {}
  // Asks the test (unless an earlier answer was false); true when the search is stale.
  bool stale() {
    if (stale_.load(std::memory_order_relaxed)) return true;
    std::lock_guard lock(mutex_);
    if (!stale_.load(std::memory_order_relaxed) && !isCurrent_()) stale_.store(true);
    return stale_.load(std::memory_order_relaxed);
  }
  // The last answer, without asking again.
  bool known() const { return stale_.load(std::memory_order_relaxed); }

 private:
  const Search::IsCurrent& isCurrent_;
  std::mutex mutex_;
  std::atomic<bool> stale_{false};
};

// Finds, item after item in increasing order, the items whose bytes contain a needle, with one
// running byte search over the items' contiguous arena. `Off(k)` is the byte offset of item k
// (k up to `end`, where it gives the end of the last item); offsets never decrease.
template <class Off>
class Sweep {
 public:
  Sweep(const char* base, Off off, std::size_t begin, std::size_t end, std::string_view needle)
      : base_(base), off_(off), end_(end), needle_(needle), cur_(begin), known_(false) {}

  // The first item at index >= i holding the needle, or `end` when none does. Successive calls
  // must not decrease i.
  std::size_t next(std::size_t i) {
    if (known_ && i <= cur_) return cur_;
    known_ = true;
    const std::size_t m = needle_.size();
    const std::size_t limit = off_(end_);
    std::size_t p = i < end_ ? off_(i) : limit;
    std::size_t item = i;
    while (p + m <= limit) {
      const char* q = search_parts::findBytes(base_ + p, limit - p, needle_);
      if (!q) break;
      const std::size_t at = static_cast<std::size_t>(q - base_);
      item = locate(at, item);
      if (at + m <= off_(item + 1)) return cur_ = item;
      p = at + 1;  // the match runs into the next item: not inside one name
    }
    return cur_ = end_;
  }

 private:
  // The item whose bytes hold offset `at`, searching from item `lo` on (off(lo) <= at).
  std::size_t locate(std::size_t at, std::size_t lo) const {
    // Gallop, then bisect: largest k in [lo, end) with off(k) <= at.
    std::size_t step = 1, hi = lo + 1;
    while (hi < end_ && off_(hi) <= at) {
      lo = hi;
      step *= 2;
      hi = lo + step;
    }
    if (hi > end_) hi = end_;
    while (hi - lo > 1) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (off_(mid) <= at) lo = mid;
      else hi = mid;
    }
    return lo;
  }

  const char* base_;
  Off off_;
  std::size_t end_;
  std::string_view needle_;
  std::size_t cur_;
  bool known_;
};

// Finds where the byte `c` occurs in the bytes of items [from, to) of an arena, one bit per byte
// into `bits` (with a clear word after them); returns the offset of item `from`. `off(k)` is
// the byte offset of item k (k up to `to`, where it gives the end of the last item); offsets
// never decrease.
template <class Off>
std::size_t byteBitsOfItems(const char* arena, Off off, std::size_t from, std::size_t to, char c,
                            std::vector<std::uint64_t>& bits) {
  const std::size_t base = off(from), n = off(to) - base;
  const std::size_t words = (n + 63) / 64;
  bits.resize(words + 1);
  bits[words] = 0;
  search_parts::byteBits(arena + base, n, c, bits.data());
  return base;
}

// Whether each item [from, to) holds a set bit of `bits` (bit x for the byte at offset base + x,
// `words` words and a clear one after them): bit k of out[k / 64] for item from + k. An item
// holds one when the first set bit at or after its start, found in its start's word or else in
// `firstFrom` (per word, the first set bit from that word on), lies before its end: no branch
// on the data, and no loop over an item's bytes.
template <class Off>
void itemBitsFromFirst(Off off, std::size_t from, std::size_t to, std::size_t base, const std::uint64_t* bits,
                       std::size_t words, std::uint64_t* out, std::vector<std::uint32_t>& firstFrom) {
  std::uint32_t next = std::numeric_limits<std::uint32_t>::max();
  firstFrom.resize(words + 2);
  firstFrom[words + 1] = firstFrom[words] = next;
  for (std::size_t w = words; w-- > 0;) {
    if (bits[w]) next = static_cast<std::uint32_t>(64 * w + static_cast<std::size_t>(std::countr_zero(bits[w])));
    firstFrom[w] = next;
  }
  auto start = static_cast<std::uint32_t>(off(from) - base);
  for (std::size_t k = from, w = 0; k < to; ++w) {
    const std::size_t stop = std::min(to, k + 64);
    std::uint64_t word = 0;
    for (unsigned b = 0; k < stop; ++k, ++b) {
      const auto end = static_cast<std::uint32_t>(off(k + 1) - base);
      // 64 when no set bit is left in the start's word, which then gives no bit at all.
      const auto skip = static_cast<std::uint32_t>(std::countr_zero(bits[start >> 6] >> (start & 63)));
      const std::uint32_t inWord = (start + skip) | (0u - (skip >> 6));
      const std::uint32_t first = std::min(inWord, firstFrom[(start >> 6) + 1]);
      word |= static_cast<std::uint64_t>(first < end) << b;
      start = end;
    }
    out[w] = word;
  }
}

// Scratch of the byte sweeps over the items of an arena.
struct ByteScratch {
  std::vector<std::uint64_t> bits;
  std::vector<std::uint32_t> firstFrom;
  std::vector<std::uint64_t> held;
};

// Which items [from, to) of an arena hold the byte `c`, from one pass over their bytes: bit k of
// out[k / 64] is set when item from + k does ((to - from + 63) / 64 words). `off(k)` is the byte
// offset of item k (k up to `to`, where it gives the end of the last item); offsets never
// decrease.
template <class Off>
void itemBitsWithByte(const char* arena, Off off, std::size_t from, std::size_t to, char c, std::uint64_t* out,
                      ByteScratch& scratch) {
  const std::size_t base = off(from), n = off(to) - base;
  const std::size_t words = (n + 63) / 64;
  scratch.bits.resize(words + 1);
  scratch.bits[words] = 0;
  search_parts::byteBits(arena + base, n, c, scratch.bits.data());
  itemBitsFromFirst(off, from, to, base, scratch.bits.data(), words, out, scratch.firstFrom);
}

// out[k] is `yes` where bit k of `bits` is set, else `no`, for the first n bits.
void bytesFromBits(const std::uint64_t* bits, std::size_t n, std::uint8_t yes, std::uint8_t no, std::uint8_t* out) {
  for (std::size_t k = 0; k < n; ++k) out[k] = (bits[k >> 6] >> (k & 63)) & 1 ? yes : no;
}

// The same as bytes: out[k - from] is `yes` when item k holds the byte, else `no`.
template <class Off>
void itemsWithByte(const char* arena, Off off, std::size_t from, std::size_t to, char c, std::uint8_t yes,
                   std::uint8_t no, std::uint8_t* out, ByteScratch& scratch) {
  scratch.held.resize((to - from + 63) / 64);
  itemBitsWithByte(arena, off, from, to, c, scratch.held.data(), scratch);
  bytesFromBits(scratch.held.data(), to - from, yes, no, out);
}

using NameSet = std::unordered_set<std::string, RootIndex::StringHash, std::equal_to<>>;

// The fast road is taken only while the entries that may share keys with the main place's
// marked entries are few: at most this many, or this share of its entries. They are gathered
// for every search, whatever it matches.
constexpr std::size_t kMaxForeign = 4096;
constexpr std::size_t kMaxForeignShare = 64;
// Bits of the size filter per file it holds.
constexpr std::size_t kBitsPerForeignFile = 16;

// What could share a key with a marked entry of the search's main place (RootIndex::
// markSingles()): every live entry of the other places searched, and the main place's entries
// past its marks or changed since. Files are kept as a filter of their sizes (a file's key holds
// its size), folders only as the fact that there is one.
class ForeignKeys {
 public:
  explicit ForeignKeys(std::size_t entries) {
    std::size_t bits = 64;
    while (bits < entries * kBitsPerForeignFile) bits <<= 1;
    mask_ = bits - 1;
    bits_.assign(bits / 64, 0);
  }
  void add(const RootIndex& t, std::size_t i) {
    if (!t.alive(i)) return;
    if (t.isFolder(i)) {
      anyFolder_ = true;
      return;
    }
    const std::size_t b = bitOf(t.size()[i]);
    bits_[b >> 6] |= std::uint64_t{1} << (b & 63);
  }
  // Whether some foreign entry may have the key of entry i (flags f) of the main place.
  bool mayShare(std::uint8_t f, const NarrowColumn<std::int64_t>& size, std::size_t i) const {
    if (f & kEntryFolder) return anyFolder_;
    const std::size_t b = bitOf(size[i]);
    return (bits_[b >> 6] >> (b & 63)) & 1;
  }

 private:
  std::size_t bitOf(std::int64_t size) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(size) * 0x9E3779B97F4A7C15ULL) >> 20) & mask_;
  }
  bool anyFolder_ = false;
  std::size_t mask_ = 0;
  std::vector<std::uint64_t> bits_;
};

// One name token prepared for one place.
struct TokenPlan {
  std::string_view bytes;
  // Per folder row: the token occurs in the folder's folded relative path. Empty when it
  // occurs in none (anyFolder false).
  std::vector<std::uint8_t> inFolder;
  bool anyFolder = false;
};

// Everything one place's entry loop needs, prepared before it.
struct PlacePlan {
  const RootIndex* table = nullptr;
  int root = 0;
  std::size_t count = 0;  // entries visited: [0, count)

  // Columns.
  const std::uint8_t* flags = nullptr;
  const std::uint8_t* cat = nullptr;
  const std::uint8_t* tags = nullptr;
  const std::uint16_t* ext = nullptr;
  const NarrowColumn<std::int64_t>* size = nullptr;
  const std::int32_t* parent = nullptr;
  const char* folds = nullptr;
  const std::uint32_t* foldOff = nullptr;
  // Which names hold the common bytes; null when no token is one such byte.
  const BytePlanes* planes = nullptr;

  // Place filter and scope: per folder row kFolderOut / kFolderIn / kFolderByName; empty when
  // every folder is admitted.
  std::vector<std::uint8_t> mask;
  bool keep = false;
  const NameSet* filterNames = nullptr;  // NFC forms

  // Kinds test.
  bool kindsOn = false;
  std::array<std::uint8_t, 256> catOk{};
  std::vector<std::uint64_t> extBits;  // one bit per extension code

  // Browse-only chip tests.
  bool browse = false;
  const search_parts::ChipDigest* chips = nullptr;

  // Name tokens (empty ones left out: they always pass). `driver` is the token whose name
  // matches the running sweep reports; -1 without tokens.
  std::vector<TokenPlan> tokens;
  int driver = -1;

  // Hits of marked entries below `singlesUpTo` whose keys no foreign entry may share are
  // tallied at once, under `rules`, with their dates cut at `cutoff`; 0 when none is.
  std::size_t singlesUpTo = 0;
  const ForeignKeys* foreign = nullptr;
  const search_parts::TallyRules* rules = nullptr;
  const NarrowColumn<double>* dates = nullptr;
  double cutoff = 0;
  std::uint64_t placeBase = 0;

  // Recent scores; near empty: every entry scores 0.
  std::vector<double> near, own;
  // Relative path -> own score, of the folders that have one.
  std::unordered_map<std::string_view, double> ownByRel;
};

bool topNameAdmitted(const PlacePlan& plan, std::string_view name) {
  std::string scratch;
  std::string_view key = search_parts::nfcView(name, scratch);
  return (plan.filterNames->find(key) != plan.filterNames->end()) == plan.keep;
}

// Text buffers one matching thread reuses from entry to entry.
struct Scratch {
  std::string path, key;
};

// Entry i's path relative to its place, built in `out`.
const std::string& entryRelPath(const PlacePlan& plan, std::size_t i, std::string& out) {
  std::string_view dir = plan.table->dirs(plan.parent[i]);
  out.assign(dir);
  if (!dir.empty()) out.push_back('/');
  out.append(plan.table->names(i));
  return out;
}

// Adds a hit with its merge key's hash.
void addHit(const PlacePlan& plan, std::size_t i, std::uint8_t tier, double recent, Scratch& scratch,
            search_parts::HitPart& out) {
  using search_parts::MergeKey;
  std::uint64_t hash;
  if (plan.flags[i] & kEntryFolder) {
    search_parts::folderMergeKey(entryRelPath(plan, i, scratch.path), scratch.key);
    hash = search_parts::mergeHash(MergeKey{std::string_view(), -1, scratch.key});
  } else {
    const std::string_view name(plan.folds + plan.foldOff[i], plan.foldOff[i + 1] - plan.foldOff[i]);
    hash = search_parts::mergeHash(MergeKey{name, (*plan.size)[i], std::string_view()});
  }
  out.add(hash, static_cast<std::int32_t>(i), tier, recent);
}

// Keeps the hit of entry i (flags f): tallied at once when its key is no other hit's (no
// merging, no copies), else added for merging.
inline void keepHit(const PlacePlan& plan, std::size_t i, std::uint8_t f, std::uint8_t tier, double recent,
                    Scratch& scratch, search_parts::HitPart& out) {
  if (!(i < plan.singlesUpTo && (f & kEntrySingle) && !(plan.foreign && plan.foreign->mayShare(f, *plan.size, i)))) {
    addHit(plan, i, tier, recent, scratch, out);
    return;
  }
  double date = plan.dates ? (*plan.dates)[i] : 0.0;
  if (!(date <= plan.cutoff)) date = 0;
  out.singles.add(*plan.rules, plan.cat[i], f, plan.tags[i], tier, recent, date, [&] {
    return search_parts::SortRow{tier, search_parts::kNoShard, static_cast<std::uint32_t>(plan.root),
                                 static_cast<std::int32_t>(i), 0, plan.placeBase + i, recent, date};
  });
}

// Lanes of the per-kind counts of a block.
constexpr unsigned kCountLanes = 4;
// A threshold no date code reaches: every code lies below it.
constexpr std::uint64_t kBelowEveryCode = std::uint64_t{1} << 32;

#if defined(__x86_64__)
// Kind numbers as the wide tally reads them: the kinds, then one for every number past them.
constexpr std::size_t kWideKinds = 32;

// The count and date-bound part of keepPlain() for the 64 entries from `cat` on, 64 at a time:
// `single` holds the hits to tally, `tier1` those found only through the folder path. Counts
// each hit's kind into perCat (a number past the kinds as other) and appends the hits whose
// date code is not below their kind's bound (wideBelow[tier]) to `maybe` as (first + k) << 1 |
// tier. Reads only the entries of `single`.
__attribute__((target("avx512f,avx512bw,avx512vl,popcnt"))) void tallyWordWide(
    const std::uint8_t* cat, const std::uint32_t* codes, std::uint64_t single, std::uint64_t tier1,
    const std::array<std::array<std::uint32_t, kWideKinds>, 2>& wideBelow, std::uint32_t* perCat,
    std::uint16_t first, std::uint16_t* maybe, std::size_t& maybeCount) {
  const __m512i kinds = _mm512_min_epu8(_mm512_maskz_loadu_epi8(single, cat), _mm512_set1_epi8(kCategoryCount));
  for (int c = 0; c < kCategoryCount; ++c)
    perCat[c] += static_cast<std::uint32_t>(
        __builtin_popcountll(_mm512_mask_cmpeq_epi8_mask(single, kinds, _mm512_set1_epi8(static_cast<char>(c)))));
  perCat[raw(Category::other)] += static_cast<std::uint32_t>(__builtin_popcountll(
      _mm512_mask_cmpeq_epi8_mask(single, kinds, _mm512_set1_epi8(static_cast<char>(kCategoryCount)))));
  alignas(64) std::uint8_t kindBytes[64];
  _mm512_store_si512(kindBytes, kinds);
  const __m512i lo0 = _mm512_loadu_si512(wideBelow[0].data()), hi0 = _mm512_loadu_si512(wideBelow[0].data() + 16);
  const __m512i lo1 = _mm512_loadu_si512(wideBelow[1].data()), hi1 = _mm512_loadu_si512(wideBelow[1].data() + 16);
  for (unsigned q = 0; q < 4; ++q) {
    const auto in = static_cast<__mmask16>(single >> (16 * q));
    if (!in) continue;
    const __m512i idx =
        _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(kindBytes + 16 * q)));
    const __m512i bound = _mm512_mask_blend_epi32(static_cast<__mmask16>(tier1 >> (16 * q)),
                                                  _mm512_permutex2var_epi32(lo0, idx, hi0),
                                                  _mm512_permutex2var_epi32(lo1, idx, hi1));
    const __m512i code = codes ? _mm512_maskz_loadu_epi32(in, codes + 16 * q) : _mm512_setzero_si512();
    for (unsigned m = in & ~_mm512_mask_cmplt_epu32_mask(in, code, bound) & 0xFFFFu; m; m &= m - 1) {
      const unsigned k = 16 * q + static_cast<unsigned>(__builtin_ctz(m));
      maybe[maybeCount++] = static_cast<std::uint16_t>((first + k) << 1 | ((tier1 >> k) & 1));
    }
  }
}
#endif

// For a row of tier `tier` without a recent score in a group whose floor is `f`: the date codes
// below which the floor rejects the row whatever else it holds (0: no code is told apart so).
// Only codes of whole dates up to the cutoff count, whose order is the dates' order; any other
// code is left to the exact test.
std::uint64_t rejectedBelow(const search_parts::Tally::Floor& f, std::uint8_t tier, const NarrowColumn<double>* dates,
                            double cutoff) {
  if (!f.full || tier < f.tier) return 0;
  if (tier > f.tier) return kBelowEveryCode;
  if (!dates || !dates->codes()) return 0;
  const double base = static_cast<double>(dates->base());
  const double below = std::min({std::ceil(f.date - base), std::floor(cutoff - base) + 1,
                                 static_cast<double>(dates->codeLimit())});
  return below > 0 ? static_cast<std::uint64_t>(below) : 0;
}

// Hits to merge found by keepPlain(), added once kDeferredHits of them wait (or the range ends):
// each reads its folder's path from far apart in the table, so the paths are fetched for all
// of them before any is read. Entry index << 1 | tier, in entry order.
constexpr std::size_t kDeferredHits = 64;

void addDeferred(const PlacePlan& plan, std::vector<std::uint64_t>& later, Scratch& scratch,
                 search_parts::HitPart& out) {
  const RootIndex& t = *plan.table;
  for (std::uint64_t h : later) {
    const std::size_t i = static_cast<std::size_t>(h >> 1);
    __builtin_prefetch(plan.folds + plan.foldOff[i]);
    if (!(plan.flags[i] & kEntryFolder)) continue;
    t.prefetchDir(plan.parent[i]);
    t.prefetchName(i);
  }
  for (std::uint64_t h : later) {
    const std::size_t i = static_cast<std::size_t>(h >> 1);
    if (!(plan.flags[i] & kEntryFolder)) continue;
    __builtin_prefetch(t.dirs(plan.parent[i]).data());
    __builtin_prefetch(t.names(i).data());
  }
  for (std::uint64_t h : later) addHit(plan, static_cast<std::size_t>(h >> 1), static_cast<std::uint8_t>(h & 1), 0, scratch, out);
  later.clear();
}

// keepHit() for the entries [from, to) (at most kByteBlockEntries) when the one-byte token and
// the alive flag are the only tests: bit k of inName tells whether entry from + k holds the
// token in its name; inFolder (null when no folder path holds it) which folders' paths do. The
// block's hits of marked entries are counted together, and only those that may enter their
// group's best members are read further: the floor of each group turns into a bound on the
// date codes, read straight from the column.
void keepPlain(const PlacePlan& plan, std::size_t from, std::size_t to, const std::uint64_t* inName,
               const std::uint8_t* inFolder, std::vector<std::uint64_t>& later, Scratch& scratch,
               search_parts::HitPart& out) {
  using search_parts::Tally;
  const std::size_t n = to - from, words = (n + 63) / 64;
  const std::uint8_t* flags = plan.flags;
  std::array<std::uint64_t, kBlockWords> alive, marked, logo, untagged;
  search_parts::byteTestBits(flags + from, n, kEntryAlive, kEntryAlive, alive.data());
  search_parts::byteTestBits(flags + from, n, kEntryAlive | kEntrySingle, kEntryAlive | kEntrySingle, marked.data());
  search_parts::byteTestBits(flags + from, n, kEntryLogo, kEntryLogo, logo.data());
  search_parts::byteTestBits(plan.tags + from, n, 0xFF, 0, untagged.data());
  // Marks hold only below singlesUpTo.
  const std::size_t upTo = plan.singlesUpTo > from ? std::min(plan.singlesUpTo, to) - from : 0;
  for (std::size_t w = 0; w < words; ++w) {
    const std::size_t lo = w * 64;
    if (upTo <= lo) marked[w] = 0;
    else if (upTo < lo + 64) marked[w] &= (std::uint64_t{1} << (upTo - lo)) - 1;
  }

  const search_parts::TallyRules& rules = *plan.rules;
  Tally& tally = out.singles;
  const NarrowColumn<double>* dates = plan.dates;
  const std::uint32_t* codes = dates ? dates->codes() : nullptr;
  // Chips, or dates held as plain values: each hit goes through the tally on its own.
  const bool oneByOne = rules.chips->any || (dates && !codes);
  const auto other = static_cast<std::uint8_t>(raw(Category::other));
  std::array<std::array<std::uint64_t, kCategoryCount>, 2> below{};
  if (!oneByOne) {
    for (std::size_t c = 0; c < static_cast<std::size_t>(kCategoryCount); ++c)
      for (std::uint8_t t = 0; t < 2; ++t) below[t][c] = rejectedBelow(tally.floor(c), t, dates, plan.cutoff);
  }
#if defined(__x86_64__)
  const bool wide = Search::instructions() == Search::Instructions::avx512;
  // The same bounds in 32 bits by kind number, a number past the kinds reading as other (a
  // bound of every code leaves the one code 2^32 - 1 to the exact test).
  std::array<std::array<std::uint32_t, kWideKinds>, 2> wideBelow{};
  if (wide && !oneByOne) {
    for (std::size_t t = 0; t < 2; ++t)
      for (std::size_t c = 0; c < kWideKinds; ++c) {
        const std::uint64_t v = below[t][c < static_cast<std::size_t>(kCategoryCount) ? c : other];
        wideBelow[t][c] = static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
      }
  }
#endif
  const std::uint8_t* cat = plan.cat;
  const std::uint8_t* tags = plan.tags;
  // Counts per kind, in a few lanes taken in turn: a run of hits of one kind then adds to
  // several counters instead of waiting on one.
  std::array<std::array<std::uint32_t, kCategoryCount>, kCountLanes> perCat{};
  std::uint32_t counted = 0, logos = 0, plainTags = 0;
  // Hits that may enter their group's best members: entry offset << 1 | tier.
  std::array<std::uint16_t, kByteBlockEntries> maybe;
  std::size_t maybeCount = 0;
  const auto root = static_cast<std::uint32_t>(plan.root);
  auto rowOf = [&](std::size_t i, std::uint8_t tier, double date) {
    return search_parts::SortRow{tier, search_parts::kNoShard, root, static_cast<std::int32_t>(i), 0,
                                 plan.placeBase + i, 0.0, date};
  };
  auto dateOf = [&](std::size_t i) {
    const double d = dates ? (*dates)[i] : 0.0;
    return d <= plan.cutoff ? d : 0.0;
  };

  if (inFolder) {
    // The hits found only through their folders' paths read the folder of every name without
    // the token, a few in each stretch of the column: the next block's stretch is fetched now.
    const std::size_t ahead = std::min(plan.count, to + kByteBlockEntries);
    for (std::size_t i = to; i < ahead; i += 64 / sizeof(std::int32_t)) __builtin_prefetch(plan.parent + i);
  }
  for (std::size_t w = 0; w < words; ++w) {
    const std::size_t at = from + w * 64;
    std::uint64_t tier1 = 0;
    if (inFolder) {
      for (std::uint64_t m = alive[w] & ~inName[w]; m; m &= m - 1) {
        const auto b = static_cast<unsigned>(__builtin_ctzll(m));
        tier1 |= static_cast<std::uint64_t>(inFolder[static_cast<std::size_t>(plan.parent[at + b])] != 0) << b;
      }
    }
    const std::uint64_t hits = (inName[w] & alive[w]) | tier1;
    std::uint64_t single = hits & marked[w];
    if (plan.foreign) {
      for (std::uint64_t m = single; m; m &= m - 1) {
        const auto b = static_cast<unsigned>(__builtin_ctzll(m));
        if (plan.foreign->mayShare(flags[at + b], *plan.size, at + b)) single &= ~(std::uint64_t{1} << b);
      }
    }
    for (std::uint64_t m = hits & ~single; m; m &= m - 1) {
      const auto b = static_cast<unsigned>(__builtin_ctzll(m));
      later.push_back(static_cast<std::uint64_t>(at + b) << 1 | ((tier1 >> b) & 1));
      if (later.size() >= kDeferredHits) addDeferred(plan, later, scratch, out);
    }
    if (oneByOne) {
      for (std::uint64_t m = single; m; m &= m - 1) {
        const auto b = static_cast<unsigned>(__builtin_ctzll(m));
        const std::size_t i = at + b;
        const auto tier = static_cast<std::uint8_t>((tier1 >> b) & 1);
        const double date = dateOf(i);
        tally.add(rules, cat[i], flags[i], tags[i], tier, 0.0, date, [&] { return rowOf(i, tier, date); });
      }
      continue;
    }
    counted += static_cast<std::uint32_t>(__builtin_popcountll(single));
    logos += static_cast<std::uint32_t>(__builtin_popcountll(single & logo[w]));
    plainTags += static_cast<std::uint32_t>(__builtin_popcountll(single & untagged[w]));
    for (std::uint64_t m = single & ~untagged[w]; m; m &= m - 1) ++tally.perTagsByte[tags[at + __builtin_ctzll(m)]];
#if defined(__x86_64__)
    if (wide) {
      tallyWordWide(cat + at, codes ? codes + at : nullptr, single, tier1, wideBelow, perCat[0].data(),
                    static_cast<std::uint16_t>(at - from), maybe.data(), maybeCount);
      continue;
    }
#endif
    for (std::uint64_t m = single; m; m &= m - 1) {
      const auto b = static_cast<unsigned>(__builtin_ctzll(m));
      const std::size_t i = at + b;
      const std::uint8_t c = cat[i] < kCategoryCount ? cat[i] : other;
      ++perCat[b % kCountLanes][c];
      const auto tier = static_cast<unsigned>((tier1 >> b) & 1);
      if ((codes ? codes[i] : 0) < below[tier][c]) continue;
      maybe[maybeCount++] = static_cast<std::uint16_t>((i - from) << 1 | tier);
    }
  }
  if (oneByOne) return;
  tally.distinct += counted;
  tally.logos += logos;
  tally.perTagsByte[0] += plainTags;
  for (std::size_t c = 0; c < static_cast<std::size_t>(kCategoryCount); ++c) {
    std::uint32_t members = 0;
    for (const auto& lane : perCat) members += lane[c];
    if (!members) continue;
    tally.perCat[c] += members;
    tally.join(c, members, rules);
  }
  for (std::size_t k = 0; k < maybeCount; ++k) {
    const std::size_t i = from + (maybe[k] >> 1);
    const auto tier = static_cast<std::uint8_t>(maybe[k] & 1);
    const std::uint8_t c = cat[i] < kCategoryCount ? cat[i] : other;
    const double date = dateOf(i);
    tally.consider(c, tier, 0.0, date, [&] { return rowOf(i, tier, date); }, rules);
  }
}

// Entry tests 1 to 8 for entry i; appends the hit when all pass. `driverInName()` tells whether
// the driver token occurs in the name; it is asked at most once, and only when there is a
// driver.
// The tests of entry i that read only its own columns and its folder's mask: alive, place
// filter and scope, kinds, browsing chips.
inline bool passesColumns(const PlacePlan& plan, std::size_t i) {
  const std::uint8_t f = plan.flags[i];
  if (!(f & kEntryAlive)) return false;
  if (!plan.mask.empty()) {
    const std::uint8_t m = plan.mask[static_cast<std::size_t>(plan.parent[i])];
    if (m == kFolderOut) return false;
    if (m == kFolderByName && !topNameAdmitted(plan, plan.table->names(i))) return false;
  }
  if (plan.kindsOn) {
    const std::uint16_t e = plan.ext[i];
    if (!plan.catOk[plan.cat[i]] && !((plan.extBits[e >> 6] >> (e & 63)) & 1)) return false;
  }
  if (plan.browse) {
    const search_parts::ChipDigest& c = *plan.chips;
    if (c.cats && !c.catOn[plan.cat[i]]) return false;
    if (c.logos && !(f & kEntryLogo)) return false;
    if (c.tagMask && !(plan.tags[i] & c.tagMask)) return false;
  }
  return true;
}

template <class DriverInName>
inline void testEntry(const PlacePlan& plan, std::size_t i, DriverInName&& driverInName,
                      Scratch& scratch, std::size_t& work, search_parts::HitPart& out) {
  ++work;
  if (!passesColumns(plan, i)) return;
  const std::uint8_t f = plan.flags[i];
  const std::int32_t folder = plan.parent[i];
  std::uint8_t tier = 0;
  if (!plan.tokens.empty()) {
    const char* name = plan.folds + plan.foldOff[i];
    const std::size_t len = plan.foldOff[i + 1] - plan.foldOff[i];
    for (std::size_t k = 0; k < plan.tokens.size(); ++k) {
      const TokenPlan& t = plan.tokens[k];
      ++work;
      const bool inName = static_cast<int>(k) == plan.driver
                              ? driverInName()
                              : search_parts::containsBytes(name, len, t.bytes);
      if (inName) continue;
      if (!t.anyFolder || !t.inFolder[static_cast<std::size_t>(folder)]) return;
      tier = 1;
    }
  }
  double recent = 0;
  if (!plan.near.empty()) {
    recent = plan.near[static_cast<std::size_t>(folder)];
    if ((f & kEntryFolder) && !plan.ownByRel.empty()) {
      auto it = plan.ownByRel.find(entryRelPath(plan, i, scratch.path));
      if (it != plan.ownByRel.end()) recent = std::max(recent, it->second);
    }
  }
  if (plan.browse && plan.chips->recent && recent == 0) return;
  keepHit(plan, i, f, tier, recent, scratch, out);
}

// True when the search turned stale; asked between entries, after about kWorkBetweenChecks
// units of work.
bool stopNow(std::size_t& work, StaleCheck& check) {
  if (work < kWorkBetweenChecks) return false;
  work = 0;
  return check.stale();
}

// matchRange() for a one-byte driver token. Kept out of line: the other sweeps stay as lean as
// they are without it.
__attribute__((noinline)) void matchByteRange(const PlacePlan& plan, const TokenPlan& driver, std::size_t begin,
                                              std::size_t end, StaleCheck& check, Scratch& scratch,
                                              search_parts::HitPart& out) {
  std::size_t work = 0;
  auto stop = [&] { return stopNow(work, check); };
  // A one-byte token is in most names: every name of a block is tested from one pass over
  // the block's bytes.
  const char c = driver.bytes[0];
  const std::uint8_t* inFolder = driver.anyFolder ? driver.inFolder.data() : nullptr;
  const std::uint32_t* off = plan.foldOff;
  // With that token alone and nothing else to test (no place filter or scope, kinds,
  // browsing or recent scores), an entry needs only its alive flag and the token.
  const bool plain = plan.tokens.size() == 1 && plan.mask.empty() && !plan.kindsOn && !plan.browse &&
                     plan.near.empty();
  ByteScratch bytes;
  auto offset = [off](std::size_t k) -> std::size_t { return off[k]; };
  // Which names of [from, to) hold the token: read from its plane when it has one.
  const int plane = plan.planes ? BytePlanes::planeOf(c) : -1;
  auto nameBits = [&](std::size_t from, std::size_t to, std::uint64_t* out) {
    if (plane >= 0) plan.planes->bits(plane, from, to - from, out);
    else itemBitsWithByte(plan.folds, offset, from, to, c, out, bytes);
  };
  // Per entry of a block: 0 when the name holds the token, 1 when only the folder's path
  // does, 2 when neither.
  std::array<std::uint8_t, kByteBlockEntries> tierOf;
  // Per entry of a block, a bit: the name holds the token.
  std::array<std::uint64_t, kBlockWords> inName;
  std::vector<std::uint64_t> later;
  for (std::size_t from = begin; from < end;) {
    const std::size_t to = std::min(end, from + kByteBlockEntries);
    if (plain) {
      nameBits(from, to, inName.data());
      keepPlain(plan, from, to, inName.data(), inFolder, later, scratch, out);
      if (to == end) addDeferred(plan, later, scratch, out);
      work += to - from;
    } else {
      nameBits(from, to, inName.data());
      bytesFromBits(inName.data(), to - from, 0, 2, tierOf.data());
      if (inFolder) {
        for (std::size_t i = from; i < to; ++i)
          if (tierOf[i - from] && inFolder[static_cast<std::size_t>(plan.parent[i])]) tierOf[i - from] = 1;
      }
      for (std::size_t i = from; i < to; ++i) {
        const std::uint8_t tier = tierOf[i - from];
        if (tier != 2) testEntry(plan, i, [tier] { return tier == 0; }, scratch, work, out);
      }
    }
    if (stop()) return;
    from = to;
  }
}

// The first entry in [i, stop) that passes the tests of its own columns, else `stop`.
std::size_t nextPassing(const PlacePlan& plan, std::size_t i, std::size_t stop) {
  while (i < stop && !passesColumns(plan, i)) ++i;
  return i;
}

// The first entry in [i, stop) whose folder is marked in `inFolder`, else `stop`.
std::size_t nextInFolder(const std::int32_t* parent, const std::uint8_t* inFolder, std::size_t i, std::size_t stop) {
  while (i < stop && !inFolder[static_cast<std::size_t>(parent[i])]) ++i;
  return i;
}

// Visits entries [begin, end) of one place; stops early once `check` finds the search stale.
void matchRange(const PlacePlan& plan, std::size_t begin, std::size_t end, StaleCheck& check,
                search_parts::HitPart& out) {
  Scratch scratch;
  std::size_t work = 0;
  auto stop = [&] { return stopNow(work, check); };
  if (plan.driver < 0) {
    // Most entries fail on their own columns: they are passed over in a loop of their own, a
    // stretch between two staleness checks at a time.
    for (std::size_t i = begin; i < end;) {
      const std::size_t stretch = std::min(end, i + kWorkBetweenChecks);
      const std::size_t next = nextPassing(plan, i, stretch);
      work += next - i;
      i = next;
      if (i < stretch) testEntry(plan, i++, [] { return false; }, scratch, work, out);
      if (stop()) return;
    }
    return;
  }
  const TokenPlan& driver = plan.tokens[static_cast<std::size_t>(plan.driver)];
  if (driver.bytes.size() == 1) {
    matchByteRange(plan, driver, begin, end, check, scratch, out);
    return;
  }
  const std::uint32_t* off = plan.foldOff;
  auto offset = [off](std::size_t k) -> std::size_t { return off[k]; };
  Sweep<decltype(offset)> sweep(plan.folds, offset, begin, end,
                                plan.tokens[static_cast<std::size_t>(plan.driver)].bytes);
  if (!plan.tokens[static_cast<std::size_t>(plan.driver)].anyFolder) {
    // Only names can hold the driver token: visit just the entries whose names do.
    for (std::size_t i = sweep.next(begin); i < end; i = sweep.next(i + 1)) {
      testEntry(plan, i, [] { return true; }, scratch, work, out);
      if (stop()) return;
    }
    return;
  }
  // The driver token is in some folder paths too: an entry can match through its name (the
  // sweep, which passes over the arena once) or through its folder (one byte per folder).
  const std::uint8_t* inFolder = plan.tokens[static_cast<std::size_t>(plan.driver)].inFolder.data();
  const std::int32_t* parent = plan.parent;
  for (std::size_t i = begin, nextName = sweep.next(begin); i < end; ++i) {
    // The entries before the next name that holds the token match only through their folders.
    i = nextInFolder(parent, inFolder, i, nextName);
    if (i == nextName) {
      if (i == end) return;
      testEntry(plan, i, [] { return true; }, scratch, work, out);
      nextName = sweep.next(i + 1);
    } else {
      testEntry(plan, i, [] { return false; }, scratch, work, out);
    }
    if (stop()) return;
  }
}

// prepareTokenFolders() for a one-byte token, which is in most paths. Kept out of line: the
// sweep of longer tokens stays as lean as it is without it.
template <class Off>
__attribute__((noinline)) void prepareByteToken(const char* base, Off offset, std::size_t rows, TokenPlan& t) {
  // A one-byte token is in most paths.
  std::vector<std::uint8_t> in(rows);
  const auto blocks = static_cast<unsigned>((rows + kByteBlockRows - 1) / kByteBlockRows);
  auto block = [&](unsigned b) {
    thread_local ByteScratch bytes;
    const std::size_t from = std::size_t{b} * kByteBlockRows;
    itemsWithByte(base, offset, from, std::min(rows, from + kByteBlockRows), t.bytes[0], 1, 0, in.data() + from, bytes);
  };
  // A folder path is several names long: many rows are worth the workers.
  if (search_parts::splitWorkers(rows * kRowWeight) > 1) {
    SearchWorkers::shared().run(blocks, block);
  } else {
    for (unsigned b = 0; b < blocks; ++b) block(b);
  }
  if (std::find(in.begin(), in.end(), 1) == in.end()) return;
  t.inFolder = std::move(in);
  t.anyFolder = true;
}

// Whether token `t` occurs in each folder row's folded path.
void prepareTokenFolders(const RootIndex& table, TokenPlan& t) {
  const std::size_t rows = table.dirCount();
  t.inFolder.clear();
  t.anyFolder = false;
  if (rows == 0) return;
  // The folded folder paths lie one after another in one arena.
  const char* base = table.dirFold(0).data();
  auto offset = [&table, base, rows](std::size_t k) -> std::size_t {
    if (k < rows) return static_cast<std::size_t>(table.dirFold(static_cast<std::int32_t>(k)).data() - base);
    std::string_view last = table.dirFold(static_cast<std::int32_t>(rows - 1));
    return static_cast<std::size_t>(last.data() + last.size() - base);
  };
  if (offset(rows) == 0) return;
  if (t.bytes.size() == 1) {
    prepareByteToken(base, offset, rows, t);
    return;
  }
  Sweep<decltype(offset)> sweep(base, offset, 0, rows, t.bytes);
  for (std::size_t r = sweep.next(0); r < rows; r = sweep.next(r + 1)) {
    // Most tokens of a long query occur in no folder path: those keep no per-folder bytes.
    if (!t.anyFolder) t.inFolder.assign(rows, 0);
    t.inFolder[r] = 1;
    t.anyFolder = true;
  }
}

// The folder mask of an `only` / `except` filter: each folder but the top one by its first
// path component; the top folder's entries by their own names.
void buildFilterMask(const RootIndex& table, std::optional<std::int32_t> top, PlacePlan& plan) {
  const std::size_t rows = table.dirCount();
  plan.mask.assign(rows, kFolderOut);
  std::string scratch;
  for (std::size_t r = 0; r < rows; ++r) {
    if (top && static_cast<std::int32_t>(r) == *top) {
      plan.mask[r] = kFolderByName;
      continue;
    }
    std::string_view rel = table.dirs(static_cast<std::int32_t>(r));
    std::string_view first = rel.substr(0, rel.find('/'));
    std::string_view key = search_parts::nfcView(first, scratch);
    bool in = plan.filterNames->find(key) != plan.filterNames->end();
    plan.mask[r] = in == plan.keep ? kFolderIn : kFolderOut;
  }
}

// The folder mask of a scope folder R inside the place: R and every folder below it. When a
// place filter is set its top folder still judges its entries by name.
void buildScopeMask(const RootIndex& table, std::string_view scopeRel, std::optional<std::int32_t> top,
                    PlacePlan& plan) {
  const std::size_t rows = table.dirCount();
  const bool byName = plan.filterNames != nullptr;
  plan.mask.assign(rows, kFolderOut);
  std::string within(scopeRel);
  within.push_back('/');
  std::string scratch;
  for (std::size_t r = 0; r < rows; ++r) {
    if (byName && top && static_cast<std::int32_t>(r) == *top) {
      plan.mask[r] = kFolderByName;
      continue;
    }
    std::string_view rel = search_parts::nfcView(table.dirs(static_cast<std::int32_t>(r)), scratch);
    if (rel == scopeRel || search_parts::hasPrefixNfc(rel, within)) plan.mask[r] = kFolderIn;
  }
}

// How a scope folder F relates to a place P.
enum class ScopeFit { whole, inside, none };

ScopeFit fitScope(std::string_view scope, std::string_view place, std::string& rel) {
  std::string s1, s2;
  std::string f(search_parts::nfcView(scope, s1));
  std::string p(search_parts::nfcView(place, s2));
  if (f == p) return ScopeFit::whole;
  if (search_parts::hasPrefixNfc(f, p + "/")) {
    rel = f.substr(p.size() + 1);
    return rel.empty() ? ScopeFit::whole : ScopeFit::inside;
  }
  if (search_parts::hasPrefixNfc(p, f + "/")) return ScopeFit::whole;
  return ScopeFit::none;
}

// Whether the request searches the table at all (whatever part of it).
bool admitted(const SearchRequest& request, const RootIndex& table) {
  if (request.roots && request.roots->find(table.path) == request.roots->end()) return false;
  std::string rel;
  return !request.scope || fitScope(*request.scope, table.path, rel) != ScopeFit::none;
}

// The main place: the largest place searched whose entries are marked, when the entries that
// could share its marked entries' keys are few enough to be gathered; its foreign keys are
// gathered into `foreign`. -1 when there is none.
int mainPlace(const SearchRequest& request, const std::vector<const RootIndex*>& roots,
              std::unique_ptr<ForeignKeys>& foreign) {
  int main = -1;
  std::size_t searched = 0;
  for (std::size_t k = 0; k < roots.size(); ++k) {
    const RootIndex* t = roots[k];
    if (!t || t->count() == 0 || !admitted(request, *t)) continue;
    searched += t->count();
    if (t->singlesUpTo() > 0 && (main < 0 || t->count() > roots[static_cast<std::size_t>(main)]->count()))
      main = static_cast<int>(k);
  }
  if (main < 0) return -1;
  const RootIndex& m = *roots[static_cast<std::size_t>(main)];
  const std::size_t upTo = std::min(m.singlesUpTo(), m.count());
  const std::size_t others = searched - m.count() + (m.count() - upTo) + m.singlesChanged().size();
  if (others == 0) return main;
  if (others > std::max(kMaxForeign, m.count() / kMaxForeignShare)) return -1;
  foreign = std::make_unique<ForeignKeys>(others);
  for (std::size_t k = 0; k < roots.size(); ++k) {
    const RootIndex* t = roots[k];
    if (!t || static_cast<int>(k) == main || t->count() == 0 || !admitted(request, *t)) continue;
    for (std::size_t i = 0; i < t->count(); ++i) foreign->add(*t, i);
  }
  for (std::size_t i = upTo; i < m.count(); ++i) foreign->add(m, i);
  for (std::uint32_t i : m.singlesChanged()) foreign->add(m, i);
  return main;
}

// Visits the place's entries, on several threads when the table is large enough; each thread's
// hits become one part, the parts in range order.
void matchPlace(const PlacePlan& plan, unsigned shards, StaleCheck& check,
                std::vector<search_parts::HitPart>& parts) {
  const unsigned workers = search_parts::splitWorkers(plan.count);
  const auto root = static_cast<std::uint32_t>(plan.root);
  // Room for the hits of entries [b, e) to merge: most hits of marked entries are tallied.
  auto room = [&plan](std::size_t b, std::size_t e) {
    return e <= plan.singlesUpTo ? (e - b) / kMarkedShare : e - b;
  };
  if (workers <= 1) {
    parts.emplace_back(shards, root);
    parts.back().reserve(shards > 1 ? room(0, plan.count) : std::min(plan.count, kFirstReserve));
    matchRange(plan, 0, plan.count, check, parts.back());
    parts.back().singles.finish(*plan.rules);
    return;
  }
  // Contiguous ranges, a few per thread so that a thread that gets less time than the others
  // holds up no one. Each part reserves room for its whole range (or the share of it that a
  // range of marked entries may need): only the pages its hits fill are ever touched, and its
  // lists seldom move while they grow.
  const unsigned ranges = workers * kRangesPerWorker;
  const std::size_t first = parts.size();
  parts.resize(first + ranges, search_parts::HitPart(shards, root));
  const std::size_t chunk = plan.count / ranges;
  SearchWorkers::shared().run(ranges, [&](unsigned w) {
    const std::size_t b = chunk * w;
    const std::size_t e = w + 1 == ranges ? plan.count : b + chunk;
    search_parts::HitPart& part = parts[first + w];
    part.reserve(room(b, e));
    matchRange(plan, b, e, check, part);
    part.singles.finish(*plan.rules);
  });
}

}  // namespace

void Search::setSplitThreshold(std::size_t entries) {
  gSplitThreshold.store(entries, std::memory_order_relaxed);
}

void Search::setMaxWorkers(unsigned workers) { gMaxWorkers.store(workers, std::memory_order_relaxed); }

std::pair<std::vector<double>, std::vector<double>> Search::recentFolders(const RootIndex& root,
                                                                          const RecentList& recent) {
  const std::size_t rows = root.dirCount();
  std::vector<double> own(rows, 0.0);
  bool contributed = false;
  std::string s1, s2;
  std::string placeSlash = std::string(search_parts::nfcView(root.path, s1)) + "/";
  const std::string rawSlash = root.path + "/";
  for (const auto& [path, score] : recent) {
    std::string_view p = search_parts::nfcView(path, s2);
    if (!search_parts::hasPrefixNfc(p, placeSlash)) continue;
    std::optional<std::int32_t> id = root.dirID(p.substr(placeSlash.size()));
    // Folder paths are keyed by their bytes as read from the disk: a path that is not in NFC
    // is also looked up as written.
    if (!id && p.data() != path.data() && std::string_view(path).starts_with(rawSlash))
      id = root.dirID(std::string_view(path).substr(rawSlash.size()));
    if (!id) continue;
    double& o = own[static_cast<std::size_t>(*id)];
    o = std::max(o, score);
    contributed = true;
  }
  if (!contributed) return {};

  // Folders that have an own score, by relative path; and the lengths those paths come in, to
  // pass over most rows without a lookup.
  std::unordered_map<std::string_view, double> ownByRel;
  std::vector<bool> lengthSeen;
  for (std::size_t r = 0; r < rows; ++r) {
    if (own[r] <= 0) continue;
    std::string_view rel = root.dirs(static_cast<std::int32_t>(r));
    ownByRel[rel] = own[r];
    if (lengthSeen.size() <= rel.size()) lengthSeen.resize(rel.size() + 1, false);
    lengthSeen[rel.size()] = true;
  }
  std::vector<double> near = own;
  for (std::size_t r = 0; r < rows; ++r) {
    std::string_view rel = root.dirs(static_cast<std::int32_t>(r));
    std::size_t slash = rel.rfind('/');
    std::string_view parentRel = slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
    if (parentRel.size() >= lengthSeen.size() || !lengthSeen[parentRel.size()]) continue;
    auto it = ownByRel.find(parentRel);
    if (it != ownByRel.end() && it->second > near[r]) near[r] = it->second;
  }
  return {std::move(near), std::move(own)};
}

namespace search_parts {

unsigned splitWorkers(std::size_t items) {
  const std::size_t threshold = gSplitThreshold.load(std::memory_order_relaxed);
  const unsigned maxWorkers = gMaxWorkers.load(std::memory_order_relaxed);
  if (maxWorkers <= 1 || items < threshold || items < 2) return 1;
  // Asking for the cores reads a file of the system each time.
  static const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t perWorker = std::max<std::size_t>(1, std::min(kMinEntriesPerWorker, threshold));
  const std::size_t byChunk = std::max<std::size_t>(1, items / perWorker);
  return static_cast<unsigned>(std::min<std::size_t>({hw, maxWorkers, byChunk}));
}

unsigned shardCount(std::size_t entries) {
  const unsigned workers = splitWorkers(entries);
  unsigned count = 1;
  while (count < kMaxShards &&
         (count < workers * kShardsPerWorker || count * kEntriesPerShard < entries))
    count <<= 1;
  return workers > 1 || entries >= 2 * kEntriesPerShard ? count : 1;
}

bool matchAll(const SearchRequest& request, const ChipDigest& chips, bool browse,
              const std::vector<const RootIndex*>& roots, const Search::RecentList& recent,
              const Search::IsCurrent& isCurrent, const TallyRules& rules, double cutoff,
              std::vector<HitPart>& parts) {
  const ParsedQuery& query = request.query;
  std::size_t entries = 0;
  for (const RootIndex* table : roots)
    if (table) entries += table->count();
  const unsigned shards = shardCount(entries);

  // Hits without copies: only the main place's marked entries can be told to have none.
  std::unique_ptr<ForeignKeys> foreign;
  const int main = mainPlace(request, roots, foreign);
  const std::vector<std::uint64_t> bases = placeBases(roots);

  // The place filters' name sets, compared as text.
  std::unordered_map<const RootFilter*, NameSet> filterSets;
  StaleCheck check(isCurrent);

  // The name tokens to test, each once: a token typed again gives the same answer for every
  // entry, so a query that repeats a word costs what the word alone costs. Empty tokens always
  // pass and are left out.
  std::vector<std::string_view> distinct;
  {
    std::unordered_set<std::string_view> seen;
    for (const std::string& token : query.tokens)
      if (!token.empty() && seen.insert(token).second) distinct.push_back(token);
  }

  for (std::size_t k = 0; k < roots.size(); ++k) {
    if (check.stale()) return false;
    const RootIndex* table = roots[k];
    if (!table) continue;

    PlacePlan plan;
    plan.table = table;
    plan.root = static_cast<int>(k);
    plan.browse = browse;
    plan.chips = &chips;
    plan.rules = &rules;
    if (static_cast<int>(k) == main) {
      plan.singlesUpTo = table->singlesUpTo();
      plan.foreign = foreign.get();
      plan.dates = sortDates(*table, request.sort);
      plan.cutoff = cutoff;
      plan.placeBase = bases[k];
    }

    // Place filter.
    const RootFilter* filter = nullptr;
    if (request.roots) {
      auto it = request.roots->find(table->path);
      if (it == request.roots->end()) continue;
      if (it->second.kind() != RootFilter::Case::all) filter = &it->second;
    }
    // Scope.
    std::string scopeRel;
    ScopeFit fit = ScopeFit::whole;
    if (request.scope) {
      fit = fitScope(*request.scope, table->path, scopeRel);
      if (fit == ScopeFit::none) continue;
    }

    const std::optional<std::int32_t> top = table->dirID("");
    if (filter) {
      auto [it, made] = filterSets.try_emplace(filter);
      if (made) {
        std::string scratch;
        for (const std::string& name : filter->names())
          it->second.insert(std::string(nfcView(name, scratch)));
      }
      plan.filterNames = &it->second;
      plan.keep = filter->kind() == RootFilter::Case::only;
      buildFilterMask(*table, top, plan);
    }
    if (fit == ScopeFit::inside) {
      std::string scratch;
      std::string rel(nfcView(scopeRel, scratch));
      buildScopeMask(*table, rel, top, plan);
    }

    // Tokens. A long query takes a while here, so staleness is asked along the way.
    plan.tokens.reserve(distinct.size());
    for (std::string_view token : distinct) {
      TokenPlan t;
      t.bytes = token;
      prepareTokenFolders(*table, t);
      plan.tokens.push_back(std::move(t));
      if (plan.tokens.size() % kTokensBetweenChecks == 0 && check.stale()) return false;
    }
    // The driver: preferably a token no folder path holds (then only names can match it), the
    // longest such, whose byte search is the most selective.
    for (std::size_t t = 0; t < plan.tokens.size(); ++t) {
      if (plan.driver < 0) {
        plan.driver = static_cast<int>(t);
        continue;
      }
      const TokenPlan& best = plan.tokens[static_cast<std::size_t>(plan.driver)];
      const TokenPlan& cand = plan.tokens[t];
      if ((best.anyFolder && !cand.anyFolder) ||
          (best.anyFolder == cand.anyFolder && cand.bytes.size() > best.bytes.size()))
        plan.driver = static_cast<int>(t);
    }

    // Kinds and extensions.
    plan.kindsOn = !query.cats.empty() || !query.exts.empty();
    if (plan.kindsOn) {
      for (Category c : query.cats) plan.catOk[raw(c)] = 1;
      plan.extBits.assign((std::size_t{1} << 16) / 64, 0);
      for (const std::string& e : query.exts) {
        std::uint16_t code = 0;
        if (Formats::lookupExt(e, code)) plan.extBits[code >> 6] |= std::uint64_t{1} << (code & 63);
      }
    }

    // Recent scores.
    if (!recent.empty()) {
      auto [near, own] = Search::recentFolders(*table, recent);
      plan.near = std::move(near);
      plan.own = std::move(own);
      for (std::size_t r = 0; r < plan.own.size(); ++r)
        if (plan.own[r] > 0) plan.ownByRel[table->dirs(static_cast<std::int32_t>(r))] = plan.own[r];
    }

    plan.count = std::min(table->count(), kMaxEntries);
    plan.flags = table->flags().data();
    plan.cat = table->cat().data();
    plan.tags = table->tags().data();
    plan.ext = table->ext().data();
    plan.size = &table->size();
    plan.parent = table->parent().data();
    plan.folds = table->foldBytes().data();
    plan.foldOff = table->foldOffsets().data();
    for (const TokenPlan& t : plan.tokens) {
      if (t.bytes.size() != 1 || BytePlanes::planeOf(t.bytes[0]) < 0) continue;
      const BytePlanes& planes = table->bytePlanes();
      if (planes.count() >= plan.count) plan.planes = &planes;
      break;
    }
    if (plan.count == 0) continue;
    matchPlace(plan, shards, check, parts);
    if (check.known()) return false;
  }
  return !check.stale();
}

}  // namespace search_parts

}  // namespace qvn

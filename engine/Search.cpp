// Search::run: the request digested once, then matching (SearchMatch.cpp) and merging,
// sections and items (SearchMerge.cpp). Also the small text and byte helpers both halves use.

#include "engine/Search.h"

#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/bytestream.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/RootIndex.h"
#include "engine/SearchParts.h"

namespace qvn {

namespace search_parts {

namespace {

// Folder-history scores from this value up make a folder a recent folder.
constexpr double kRecentMinScore = 0.04;

// Empty text counts as ASCII. nfcView() relies on this test: ASCII text is already in NFC, so it
// needs no normalizer.
bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

// Turns the chip set into flags and masks, so the entry tests never walk the set. Several tag
// chips are ORed into one mask, and several kinds each set their own slot; an entry then passes
// when it matches one of the tags and one of the kinds.
ChipDigest digestChips(const std::set<Chip>& chips) {
  ChipDigest d;
  d.any = !chips.empty();
  for (const Chip& c : chips) {
    switch (c.kind()) {
      case Chip::Case::recent: d.recent = true; break;
      case Chip::Case::logos: d.logos = true; break;
      case Chip::Case::cat:
        d.cats = true;
        d.catOn[raw(c.category())] = true;
        break;
      case Chip::Case::tag: d.tagMask |= bit(c.appTag()); break;
    }
  }
  return d;
}

// The chips narrow the matches themselves only for such a query; with typed text they are left to
// the tally and the second half. A token that is an empty string still makes the query a
// non-browse one, although matchAll() later leaves that token out.
bool isBrowse(const ParsedQuery& q) { return q.tokens.empty() && q.cats.empty() && q.exts.empty(); }

// Wall-clock time in seconds with a fraction. It can jump when the system clock is set, which is
// why run() takes its start time from the steady clock instead.
double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The result points either into `s` or into `scratch`, so it lasts only while both stay unchanged,
// and `s` must not itself lie in `scratch`, which is cleared here. When ICU reports an error the
// text comes back as it was.
std::string_view nfcView(std::string_view s, std::string& scratch) {
  if (isAscii(s)) return s;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || !nfc) return s;
  icu::StringPiece piece(s.data(), static_cast<int32_t>(s.size()));
  // ICU takes 32-bit lengths, so longer text is returned as it is before the piece is read.
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) return s;
  if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return s;
  // An ICU call does nothing when it is handed a failed status, so an error left by the check
  // above must be cleared first.
  status = U_ZERO_ERROR;
  scratch.clear();
  icu::StringByteSink<std::string> sink(&scratch);
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return s;
  return scratch;
}

// Both texts are expected in NFC. A byte prefix is not enough: "x" followed by U+0301 starts with
// the byte of "x", yet its first character is an accented x, so the answer is false.
bool hasPrefixNfc(std::string_view s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  // An ASCII byte is never a combining mark, so ICU is asked only about other characters. The size
  // test comes first because there is no byte to read after a prefix that is the whole text.
  if (s.size() == prefix.size() || static_cast<unsigned char>(s[prefix.size()]) < 0x80) return true;
  // A combining mark (or joiner) right after the prefix belongs to the prefix's last character,
  // which then is not the same character.
  int32_t at = static_cast<int32_t>(prefix.size());
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), c);
  // U8_NEXT gives a negative value for malformed UTF-8; the byte comparison then decides alone.
  if (c < 0) return true;
  int gcb = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return gcb != U_GCB_EXTEND && gcb != U_GCB_ZWJ && gcb != U_GCB_SPACING_MARK;
}

// The needle must not be empty, since its first byte is read at once; matchAll() drops empty
// tokens. memchr jumps between candidate starts: for "nan" in "banana" the last start is 3, the
// first "n" is found at 2, and "an" after it completes the match.
bool containsBytes(const char* h, std::size_t n, std::string_view needle) {
  const std::size_t m = needle.size();
  if (m > n) return false;
  const char first = needle[0];
  if (m == 1) return std::memchr(h, first, n) != nullptr;
  const char* p = h;
  const char* last = h + (n - m);  // last possible start
  while (p <= last) {
    // The count ends at the last possible start, so the memcmp below never reads past the end of
    // the text.
    p = static_cast<const char*>(std::memchr(p, first, static_cast<std::size_t>(last - p) + 1));
    if (!p) return false;
    if (std::memcmp(p + 1, needle.data() + 1, m - 1) == 0) return true;
    ++p;
  }
  return false;
}

namespace {

// byteBits() for the whole 64-byte words of h[0, n); returns how many bytes it covered.
#if defined(__x86_64__)
__attribute__((target("avx512f,avx512bw"))) std::size_t byteBitsAvx512(const char* h, std::size_t n, char c,
                                                                       std::uint64_t* out) {
  const __m512i needle = _mm512_set1_epi8(c);
  std::size_t k = 0;
  // Only whole words are written: with n = 130 the loop covers 128 bytes, and maskedBitsFrom()
  // does the last two.
  for (; k + 64 <= n; k += 64)
    out[k >> 6] = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(reinterpret_cast<const void*>(h + k)), needle);
  return k;
}

__attribute__((target("avx2"))) std::size_t byteBitsAvx2(const char* h, std::size_t n, char c, std::uint64_t* out) {
  const __m256i needle = _mm256_set1_epi8(c);
  std::size_t k = 0;
  for (; k + 64 <= n; k += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + k));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + k + 32));
    // The mask arrives as a signed int. Without the cast to 32 unsigned bits, a match in byte 31
    // would make it negative, and widening it would set the whole upper half of the word.
    out[k >> 6] = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, needle)))) |
                  static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, needle))))
                      << 32;
  }
  return k;
}

// maskedBits() for the whole 64-byte words of p[0, n) with 16-byte compares; returns how many
// bytes it covered.
std::size_t maskedBitsSse2(const std::uint8_t* p, std::size_t n, std::uint8_t mask, std::uint8_t want,
                           std::uint64_t* out) {
  const __m128i m = _mm_set1_epi8(static_cast<char>(mask));
  const __m128i w = _mm_set1_epi8(static_cast<char>(want));
  std::size_t k = 0;
  for (; k + 64 <= n; k += 64) {
    std::uint64_t word = 0;
    for (unsigned q = 0; q < 4; ++q) {
      const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 16 * q)), m);
      // Each compare yields 16 bits, so four of them fill one word, with bit 16 * q + j standing
      // for byte k + 16 * q + j.
      word |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, w))))
              << (16 * q);
    }
    out[k >> 6] = word;
  }
  return k;
}
#endif

// The widest instructions this processor has.
Search::Instructions widest() {
  using I = Search::Instructions;
  // Widest first, so the first set that runs wins. On x86-64 the search ends at sse2 at the
  // latest.
  for (I set : {I::avx512, I::avx2, I::sse2})
    if (Search::runs(set)) return set;
  return I::portable;
}

// The processor is examined once, on the first call; a static local is initialized safely even
// when several threads arrive together.
std::atomic<Search::Instructions>& chosenInstructions() {
  static std::atomic<Search::Instructions> chosen{widest()};
  return chosen;
}

// Bits of the bytes of p[0, n) with (p[k] & mask) == want, from byte `k` on (a multiple of 64),
// one byte at a time.
void maskedBitsFrom(const std::uint8_t* p, std::size_t k, std::size_t n, std::uint8_t mask, std::uint8_t want,
                    std::uint64_t* out) {
  // `k` must be a multiple of 64 because it also picks the output word. In a short last word the
  // bits past n stay clear: for n = 70 and k = 64 only bits 0 to 5 of out[1] can be set.
  // itemBitsFromFirst() depends on that, as a stray bit would look like a match.
  for (; k < n; k += 64) {
    std::uint64_t word = 0;
    const std::size_t stop = std::min<std::size_t>(64, n - k);
    for (std::size_t j = 0; j < stop; ++j) word |= static_cast<std::uint64_t>((p[k + j] & mask) == want) << j;
    out[k >> 6] = word;
  }
}

}  // namespace

// `out` needs room for (n + 63) / 64 words. The chosen instructions do the whole words and report
// where they stopped; the byte loop finishes from there, or does all of it when k is still 0.
void byteBits(const char* h, std::size_t n, char c, std::uint64_t* out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(h);
  const auto want = static_cast<std::uint8_t>(c);
  std::size_t k = 0;
#if defined(__x86_64__)
  switch (Search::instructions()) {
    case Search::Instructions::portable: break;
    case Search::Instructions::sse2: k = maskedBitsSse2(p, n, 0xFF, want, out); break;
    case Search::Instructions::avx2: k = byteBitsAvx2(h, n, c, out); break;
    case Search::Instructions::avx512: k = byteBitsAvx512(h, n, c, out); break;
  }
#endif
  maskedBitsFrom(p, k, n, 0xFF, want, out);
}

// With `mask` equal to `want` all those flags must be set, as for alive and single together; a
// mask of 0xFF compares the whole byte. The 16-byte version serves the wider instruction sets too.
void byteTestBits(const std::uint8_t* p, std::size_t n, std::uint8_t mask, std::uint8_t want, std::uint64_t* out) {
  std::size_t k = 0;
#if defined(__x86_64__)
  if (Search::instructions() != Search::Instructions::portable) k = maskedBitsSse2(p, n, mask, want, out);
#endif
  maskedBitsFrom(p, k, n, mask, want, out);
}

namespace {

// Block search for needles of 2 bytes or more: compares a block of positions at once with the
// needle's first and last bytes and checks only the positions where both agree. Returns the
// first match, or `h + n` with `*rest` set to where the blocks stopped (the caller finishes
// the last few positions).
#if defined(__x86_64__)
__attribute__((target("avx2"))) const char* blockSearchAvx2(const char* h, std::size_t n,
                                                               std::string_view needle,
                                                               std::size_t* rest) {
  const std::size_t m = needle.size();
  const __m256i first = _mm256_set1_epi8(needle[0]);
  const __m256i last = _mm256_set1_epi8(needle[m - 1]);
  std::size_t i = 0;
  // The second load starts m - 1 bytes further on, so it is the one that must fit: a needle of 3
  // bytes needs i + 34 <= n.
  for (; i + m - 1 + 32 <= n; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + m - 1));
    auto mask = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
    while (mask) {
      // The lowest set bit is the leftmost position, so the first match that passes the check is
      // the first in the text.
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      // The first and last bytes already agree, which leaves m - 2 bytes between them to compare,
      // and none for a needle of two.
      if (m <= 2 || std::memcmp(h + i + bit + 1, needle.data() + 1, m - 2) == 0) return h + i + bit;
      mask &= mask - 1;
    }
  }
  *rest = i;
  // No match can start at the end of the text, so this value is free to mean that none was found.
  return h + n;
}

// The same search over 16 positions at a time, for processors without AVX2.
const char* blockSearchSse2(const char* h, std::size_t n, std::string_view needle, std::size_t* rest) {
  const std::size_t m = needle.size();
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[m - 1]);
  std::size_t i = 0;
  for (; i + m - 1 + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
    auto mask = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (m <= 2 || std::memcmp(h + i + bit + 1, needle.data() + 1, m - 2) == 0) return h + i + bit;
      mask &= mask - 1;
    }
  }
  *rest = i;
  return h + n;
}

using BlockSearch = const char* (*)(const char*, std::size_t, std::string_view, std::size_t*);

// This choice depends on the processor alone; Search::setInstructions() does not affect it.
BlockSearch pickBlockSearch() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? blockSearchAvx2 : blockSearchSse2;
}
#endif

}  // namespace

// Returns the first occurrence, or null. The needle must hold at least one byte. Sweep uses the
// position to find the item a match lies in, where containsBytes() only answers yes or no.
const char* findBytes(const char* h, std::size_t n, std::string_view needle) {
  const std::size_t m = needle.size();
  if (m > n) return nullptr;
  if (m == 1) return static_cast<const char*>(std::memchr(h, needle[0], n));
#if defined(__x86_64__)
  static const BlockSearch search = pickBlockSearch();
  std::size_t rest = 0;
  const char* found = search(h, n, needle, &rest);
  if (found != h + n) return found;
  // Starts before `rest` are already ruled out. With n = 40, m = 3 and 32-byte blocks, one block
  // covers starts 0 to 31 and memmem searches the last 8 bytes.
  return static_cast<const char*>(memmem(h + rest, n - rest, needle.data(), m));
#else
  return static_cast<const char*>(memmem(h, n, needle.data(), m));
#endif
}

}  // namespace search_parts

std::optional<SearchResult> Search::run(const SearchRequest& request,
                                        const std::vector<const RootIndex*>& roots,
                                        const PlaceNames& names, const Connected& connected,
                                        const IsCurrent& isCurrent) {
  using namespace search_parts;
  const auto start = std::chrono::steady_clock::now();

  std::vector<HitPart> parts;

  RecentList recent;
  // Folders below the threshold are dropped here, so their entries score 0. If none is left,
  // matchAll() skips the per-folder scores altogether.
  for (const auto& [path, visitsAndScore] : request.folderScores)
    if (visitsAndScore.second >= kRecentMinScore) recent.emplace_back(path, visitsAndScore.second);

  const ChipDigest chips = digestChips(request.chips);
  const bool browse = isBrowse(request.query);

  // An empty test counts as always current.
  const IsCurrent current = isCurrent ? isCurrent : IsCurrent([] { return true; });
  // The rules point to `chips` and `roots`, so both must outlive the matching and the assembling.
  const TallyRules rules{&chips, browse, ItemOrder{&roots, false}, ItemOrder{&roots, true}};
  // Taken once, so that hits tallied while matching and hits merged later have their dates cut at
  // the same point.
  const double cutoff = dateCutoff();
  // False means the search went stale; `parts` may then hold only some of the hits and is dropped.
  if (!matchAll(request, chips, browse, roots, recent, current, rules, cutoff, parts)) return std::nullopt;
  return assemble(request, chips, browse, roots, names, connected, current, parts, rules, cutoff, start);
}

bool Search::runs(Instructions set) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  switch (set) {
    case Instructions::portable:
    case Instructions::sse2: return true;
    case Instructions::avx2: return __builtin_cpu_supports("avx2");
    case Instructions::avx512:
      // The wide tally also uses the vl and popcnt instructions, so having avx512f and avx512bw
      // alone is not enough.
      return runs(Instructions::avx2) && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("popcnt");
  }
  return false;
#else
  return set == Instructions::portable;
#endif
}

// Relaxed order is enough: no other data is handed over with the value, and byteBits() gives the
// same bits whichever set it reads.
void Search::setInstructions(Instructions set) {
  search_parts::chosenInstructions().store(set, std::memory_order_relaxed);
}

Search::Instructions Search::instructions() {
  return search_parts::chosenInstructions().load(std::memory_order_relaxed);
}

}  // namespace qvn

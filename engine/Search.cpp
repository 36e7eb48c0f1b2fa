// Search::run: the request digested once, then matching (SearchMatch.cpp) and merging,
// sections and items (SearchMerge.cpp). Also the small text and byte helpers both halves use.

#include "engine/Search.h"

#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/bytestream.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstring>
#include <string.h>

#include "engine/SearchParts.h"

namespace qvn {

namespace search_parts {

namespace {

// Folder-history scores from this value up make a folder a recent folder.
constexpr double kRecentMinScore = 0.04;
// Room reserved in the hit list before the first place.
constexpr std::size_t kHitReserve = 4096;

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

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

bool isBrowse(const ParsedQuery& q) { return q.tokens.empty() && q.cats.empty() && q.exts.empty(); }

double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string_view nfcView(std::string_view s, std::string& scratch) {
  if (isAscii(s)) return s;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || !nfc) return s;
  icu::StringPiece piece(s.data(), static_cast<int32_t>(s.size()));
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) return s;
  if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return s;
  status = U_ZERO_ERROR;
  scratch.clear();
  icu::StringByteSink<std::string> sink(&scratch);
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return s;
  return scratch;
}

bool hasPrefixNfc(std::string_view s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  if (s.size() == prefix.size() || static_cast<unsigned char>(s[prefix.size()]) < 0x80) return true;
  // A combining mark (or joiner) right after the prefix belongs to the prefix's last character,
  // which then is not the same character.
  int32_t at = static_cast<int32_t>(prefix.size());
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), c);
  if (c < 0) return true;
  int gcb = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return gcb != U_GCB_EXTEND && gcb != U_GCB_ZWJ && gcb != U_GCB_SPACING_MARK;
}

bool containsBytes(const char* h, std::size_t n, std::string_view needle) {
  const std::size_t m = needle.size();
  if (m > n) return false;
  const char first = needle[0];
  if (m == 1) return std::memchr(h, first, n) != nullptr;
  const char* p = h;
  const char* last = h + (n - m);  // last possible start
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, first, static_cast<std::size_t>(last - p) + 1));
    if (!p) return false;
    if (std::memcmp(p + 1, needle.data() + 1, m - 1) == 0) return true;
    ++p;
  }
  return false;
}

const char* findBytes(const char* h, std::size_t n, std::string_view needle) {
  if (needle.size() > n) return nullptr;
  return static_cast<const char*>(memmem(h, n, needle.data(), needle.size()));
}

}  // namespace search_parts

std::optional<SearchResult> Search::run(const SearchRequest& request,
                                        const std::vector<const RootIndex*>& roots,
                                        const PlaceNames& names, const Connected& connected,
                                        const IsCurrent& isCurrent) {
  using namespace search_parts;
  const auto start = std::chrono::steady_clock::now();

  std::vector<Hit> hits;
  hits.reserve(kHitReserve);

  RecentList recent;
  for (const auto& [path, visitsAndScore] : request.folderScores)
    if (visitsAndScore.second >= kRecentMinScore) recent.emplace_back(path, visitsAndScore.second);

  const ChipDigest chips = digestChips(request.chips);
  const bool browse = isBrowse(request.query);

  // An empty test counts as always current.
  const IsCurrent current = isCurrent ? isCurrent : IsCurrent([] { return true; });
  if (!matchAll(request, chips, browse, roots, recent, current, hits)) return std::nullopt;
  return assemble(request, chips, browse, roots, names, connected, current, hits, start);
}

}  // namespace qvn

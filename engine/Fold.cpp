#include "engine/Fold.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string.h>

// Folding pipeline for a text with any byte of 0x80 or more, all in UTF-16:
//   UTF-8 -> UTF-16 (each ill-formed sequence becomes U+FFFD)
//   -> NFC
//   -> width: every character whose decomposition is tagged <wide> or <narrow> becomes its
//      normal-width counterpart (full-width Latin, half-width katakana and hangul, the
//      ideographic space). Other compatibility mappings (ligatures, superscripts, circled
//      letters) are not applied: they are not width variants.
//   -> full case folding without locale (ß -> ss, ﬁ -> fi, İ -> i + combining dot)
//   -> NFD, every nonspacing mark (general category Mn) dropped, NFC: diacritics go
//   -> Arabic letter variants unified, once the text holds a character of U+0600..U+06FF
//   -> UTF-8.

namespace qvn {
namespace {

// Input longer than this is folded piece by piece, cut before a UTF-8 lead byte, so that every
// length handed to ICU stays far inside int32_t. Names and query words are far shorter.
constexpr size_t kChunkBytes = size_t{1} << 20;
// First capacity of the per-thread UTF-16 buffers; they grow on demand and keep their size.
constexpr int32_t kInitialUnits = 256;

// Arabic letter variants and their common form, applied in this order. None of the targets is
// a later source, so one pass over the text gives the same result as one pass per pair.
struct ArabicPair {
  char16_t from;
  char16_t to;  // 0: removed
};
constexpr std::array<ArabicPair, 9> kArabic{{
    {0x0623, 0x0627},  // alef with hamza above -> alef
    {0x0625, 0x0627},  // alef with hamza below -> alef
    {0x0622, 0x0627},  // alef with madda -> alef
    {0x0671, 0x0627},  // alef wasla -> alef
    {0x0629, 0x0647},  // teh marbuta -> heh
    {0x0649, 0x064A},  // alef maksura -> yeh
    {0x0624, 0x0648},  // waw with hamza -> waw
    {0x0626, 0x064A},  // yeh with hamza -> yeh
    {0x0640, 0x0000},  // tatweel -> nothing
}};

// Width variants live in U+3000 (ideographic space) and the block U+FF00..U+FFEF. The table
// is filled from ICU's decomposition data once.
constexpr char16_t kWidthBlock = 0xFF00;
constexpr size_t kWidthBlockSize = 0xF0;
constexpr char16_t kIdeographicSpace = 0x3000;

struct WidthTable {
  std::array<char16_t, kWidthBlockSize> block{};  // 0: not a width variant
  char16_t ideographicSpace = 0;
};

char16_t widthTarget(const UNormalizer2* nfkd, UChar32 c) {
  int32_t type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
  if (type != U_DT_WIDE && type != U_DT_NARROW) return 0;
  UChar buf[4];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = unorm2_getRawDecomposition(nfkd, c, buf, 4, &err);
  if (U_FAILURE(err) || n != 1 || U16_IS_SURROGATE(buf[0])) return 0;
  return buf[0];
}

const WidthTable& widthTable() {
  static const WidthTable table = [] {
    WidthTable t;
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfkd = unorm2_getNFKDInstance(&err);
    if (U_FAILURE(err)) return t;
    for (size_t i = 0; i < kWidthBlockSize; ++i)
      t.block[i] = widthTarget(nfkd, static_cast<UChar32>(kWidthBlock + i));
    t.ideographicSpace = widthTarget(nfkd, kIdeographicSpace);
    return t;
  }();
  return table;
}

const UNormalizer2* nfcInstance() {
  static const UNormalizer2* n = [] {
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* p = unorm2_getNFCInstance(&err);
    return U_SUCCESS(err) ? p : nullptr;
  }();
  return n;
}

const UNormalizer2* nfdInstance() {
  static const UNormalizer2* n = [] {
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* p = unorm2_getNFDInstance(&err);
    return U_SUCCESS(err) ? p : nullptr;
  }();
  return n;
}

// A growable UTF-16 buffer: `mem` is the capacity, `len` the units in use.
struct Units {
  std::u16string mem;
  int32_t len = 0;
  UChar* data() { return mem.data(); }
  int32_t capacity() const { return static_cast<int32_t>(mem.size()); }
};

// Runs an ICU call of the shape f(dest, capacity, &err) -> length into `dst`, growing the
// buffer once when ICU asks for more. On failure `dst` is left empty.
template <class Call>
void produce(Units& dst, Call call) {
  if (dst.capacity() < kInitialUnits) dst.mem.resize(kInitialUnits);
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = call(dst.data(), dst.capacity(), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR || (U_SUCCESS(err) && n > dst.capacity())) {
    dst.mem.resize(static_cast<size_t>(n) + 1);
    err = U_ZERO_ERROR;
    n = call(dst.data(), dst.capacity(), &err);
  }
  dst.len = U_SUCCESS(err) ? n : 0;
}

// Per-thread scratch: the folding runs concurrently on the scan and index queues.
struct Scratch {
  Units a;
  Units b;
  std::string piece;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

void mapWidthInPlace(Units& u) {
  const WidthTable& t = widthTable();
  UChar* p = u.data();
  for (int32_t i = 0; i < u.len; ++i) {
    char16_t c = p[i];
    if (c >= kWidthBlock && c < kWidthBlock + kWidthBlockSize) {
      if (char16_t to = t.block[c - kWidthBlock]) p[i] = to;
    } else if (c == kIdeographicSpace && t.ideographicSpace) {
      p[i] = t.ideographicSpace;
    }
  }
}

void dropNonspacingMarksInPlace(Units& u) {
  UChar* p = u.data();
  int32_t out = 0;
  int32_t i = 0;
  while (i < u.len) {
    int32_t start = i;
    UChar32 c;
    U16_NEXT(p, i, u.len, c);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    while (start < i) p[out++] = p[start++];
  }
  u.len = out;
}

void unifyArabicInPlace(Units& u) {
  UChar* p = u.data();
  bool arabic = false;
  for (int32_t i = 0; i < u.len && !arabic; ++i) arabic = p[i] >= 0x0600 && p[i] <= 0x06FF;
  if (!arabic) return;
  int32_t out = 0;
  for (int32_t i = 0; i < u.len; ++i) {
    char16_t c = p[i];
    bool removed = false;
    for (const ArabicPair& pair : kArabic) {
      if (c == pair.from) {
        removed = pair.to == 0;
        c = pair.to;
        break;
      }
    }
    if (!removed) p[out++] = c;
  }
  u.len = out;
}

// Folds one piece of UTF-8 and appends the folded UTF-8 to `out`.
void foldPieceAppend(std::string_view s, std::string& out) {
  Scratch& w = scratch();
  const UNormalizer2* nfc = nfcInstance();
  const UNormalizer2* nfd = nfdInstance();
  const char* src = s.data();
  const int32_t srcLen = static_cast<int32_t>(s.size());

  produce(w.a, [&](UChar* d, int32_t cap, UErrorCode* e) {
    int32_t n = 0;
    u_strFromUTF8WithSub(d, cap, &n, src, srcLen, 0xFFFD, nullptr, e);
    return n;
  });
  if (nfc) {
    produce(w.b, [&](UChar* d, int32_t cap, UErrorCode* e) {
      return unorm2_normalize(nfc, w.a.data(), w.a.len, d, cap, e);
    });
  } else {
    std::swap(w.a, w.b);
  }
  mapWidthInPlace(w.b);
  produce(w.a, [&](UChar* d, int32_t cap, UErrorCode* e) {
    return u_strFoldCase(d, cap, w.b.data(), w.b.len, U_FOLD_CASE_DEFAULT, e);
  });
  if (nfd && nfc) {
    produce(w.b, [&](UChar* d, int32_t cap, UErrorCode* e) {
      return unorm2_normalize(nfd, w.a.data(), w.a.len, d, cap, e);
    });
    dropNonspacingMarksInPlace(w.b);
    produce(w.a, [&](UChar* d, int32_t cap, UErrorCode* e) {
      return unorm2_normalize(nfc, w.b.data(), w.b.len, d, cap, e);
    });
  }
  unifyArabicInPlace(w.a);

  std::string& piece = w.piece;
  if (piece.size() < static_cast<size_t>(w.a.len) * 3 + 1) piece.resize(static_cast<size_t>(w.a.len) * 3 + 1);
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = 0;
  u_strToUTF8WithSub(piece.data(), static_cast<int32_t>(piece.size()), &n, w.a.data(), w.a.len,
                     0xFFFD, nullptr, &err);
  if (U_SUCCESS(err)) out.append(piece.data(), static_cast<size_t>(n));
}

// Folds `s` (any bytes) and appends the folded UTF-8 to `out`. `s` must not overlap `out`.
void foldAppend(std::string_view s, std::string& out) {
  while (!s.empty()) {
    size_t cut = s.size();
    if (cut > kChunkBytes) {
      cut = kChunkBytes;
      // Step back to a byte that starts a sequence, so no valid character is split.
      for (int back = 0; back < 3 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    }
    foldPieceAppend(s.substr(0, cut), out);
    s.remove_prefix(cut);
  }
}

bool isAscii(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  uint64_t acc = 0;
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    acc |= w;
    p += 8;
    n -= 8;
  }
  while (n > 0) {
    acc |= static_cast<unsigned char>(*p++);
    --n;
  }
  return (acc & 0x8080808080808080ULL) == 0;
}

inline char asciiFoldByte(char c) {
  if (static_cast<unsigned char>(c - 'A') < 26) return static_cast<char>(c + ('a' - 'A'));
  if (c == '-' || c == '_') return ' ';
  return c;
}

void separatorsToSpaces(std::string& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (s[i] == '-' || s[i] == '_') s[i] = ' ';
}

}  // namespace

std::string Fold::string(std::string_view s) {
  std::string out;
  stringInto(s, out);
  return out;
}

void Fold::stringInto(std::string_view s, std::string& out) {
  if (isAscii(s)) {
    out.assign(s);
    for (char& c : out)
      if (static_cast<unsigned char>(c - 'A') < 26) c = static_cast<char>(c + ('a' - 'A'));
    return;
  }
  out.clear();
  foldAppend(s, out);
}

std::string Fold::bytes(std::string_view s) {
  std::string out;
  bytesInto(s, out);
  return out;
}

void Fold::bytesInto(std::string_view s, std::string& out) {
  if (isAscii(s)) {
    out.assign(s);  // safe when `s` views `out`
    for (char& c : out) c = asciiFoldByte(c);
    return;
  }
  // `s` may view `out`: fold into a separate buffer first.
  const bool overlaps = !out.empty() && s.data() >= out.data() && s.data() < out.data() + out.size();
  if (overlaps) {
    std::string folded;
    foldAppend(s, folded);
    out.swap(folded);
  } else {
    out.clear();
    foldAppend(s, out);
  }
  separatorsToSpaces(out, 0);
}

const std::vector<std::string>& Fold::logoWords() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    for (const char* word : {"logo", "brand", "identity", "\xD8\xB4\xD8\xB9\xD8\xA7\xD8\xB1"})
      w.push_back(bytes(word));
    return w;
  }();
  return words;
}

bool Fold::hasLogoWord(std::string_view folded) {
  for (const std::string& word : logoWords()) {
    if (word.empty()) return true;
    if (word.size() > folded.size()) continue;
    if (memmem(folded.data(), folded.size(), word.data(), word.size()) != nullptr) return true;
  }
  return false;
}

}  // namespace qvn

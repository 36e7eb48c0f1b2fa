// The merge key's hash and the folding of a folder's key.

#include "engine/MergeKey.h"

#include <cstring>

#include "engine/Fold.h"
#include "engine/RootIndex.h"
#include "platform/Utf8.h"

namespace qvn {

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

// Each step can be undone (a shift-xor, or a product with an odd number modulo 2^64), so different
// inputs keep different outputs while their bits spread over the whole word.
std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}

// memcpy allows any alignment; the caller must have 8 readable bytes at `p`.
std::uint64_t load64(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

std::uint64_t load32(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// The two halves of a 128-bit product folded together.
std::uint64_t fold128(std::uint64_t a, std::uint64_t b) {
  // One factor is widened first, or the high half would be lost. For 2^63 times 4 the low half is
  // 0 and the high half 2, giving 2.
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

// A quick hash of short byte strings, 16 bytes per step; the last 1 to 16 bytes are read as
// overlapping loads (the length is hashed first, so they stay apart).
std::uint64_t hashBytes(std::string_view s, std::uint64_t seed) {
  constexpr std::uint64_t kOther = 0xE7037ED1A0B428DBULL;
  const char* p = s.data();
  std::size_t n = s.size();
  // Without the length, "a" and "aa" would collide, as both load the bytes 61 61 61 below.
  seed ^= n * kGolden;
  std::uint64_t a = 0, b = 0;
  if (n > 16) {
    // Stops with 1 to 16 bytes left, so the two loads after it may reach back into bytes already
    // hashed. For 20 bytes, one step leaves 4, and the loads cover bytes 4 to 19.
    for (; n > 16; p += 16, n -= 16) seed = fold128(load64(p) ^ kOther, load64(p + 8) ^ seed);
    a = load64(p + n - 16);
    b = load64(p + n - 8);
  } else if (n >= 8) {
    a = load64(p);
    b = load64(p + n - 8);
  } else if (n >= 4) {
    a = load32(p);
    b = load32(p + n - 4);
  } else if (n > 0) {
    a = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
        static_cast<unsigned char>(p[n - 1]);
  }
  return fold128(a ^ kOther, b ^ seed ^ kGolden);
}

}  // namespace

// Folders share an empty name and size -1, so their first hash is the same and `rel` tells them
// apart.
std::uint64_t mergeHash(const MergeKey& key) {
  const std::uint64_t h = hashBytes(key.name, static_cast<std::uint64_t>(key.size));
  return mix(key.rel.empty() ? h : hashBytes(key.rel, h));
}

void folderMergeKey(std::string_view rel, std::string& out) {
  if (Utf8::valid(rel)) {
    Fold::stringInto(rel, out);
    return;
  }
  Fold::stringInto(Utf8::repaired(rel), out);
  // The exact bytes go in unfolded, so two invalid paths match only when they are byte for byte
  // equal, even if their folded texts agree.
  out.push_back('\0');
  out.append(rel);
}

// The key only views its text: a file's lies in the table, a folder's in `scratch`, and changing
// either ends its use.
MergeKey mergeKey(const RootIndex& t, std::int32_t entry, std::string& scratch) {
  const auto i = static_cast<std::size_t>(entry);
  if (!t.isFolder(i)) return MergeKey{t.folds(i), t.size()[i], std::string_view()};
  folderMergeKey(t.relPath(i), scratch);
  return MergeKey{std::string_view(), -1, scratch};
}

void prefetchMergeKey(const RootIndex& t, std::size_t i, int step) {
  switch (step) {
    case 0:
      __builtin_prefetch(t.flags().data() + i);
      __builtin_prefetch(t.parent().data() + i);
      __builtin_prefetch(t.foldOffsets().data() + i);
      t.prefetchName(i);
      t.size().prefetch(i);
      t.mtime().prefetch(i);
      break;
    case 1:
      // folds() and isFolder() really read the offsets and flags that step 0 fetched. A file is
      // done here; a folder also needs its name and its parent's directory text.
      __builtin_prefetch(t.folds(i).data());
      if (!t.isFolder(i)) break;
      __builtin_prefetch(t.names(i).data());
      t.prefetchDir(t.parent()[i]);
      break;
    default:
      if (t.isFolder(i)) __builtin_prefetch(t.dirs(t.parent()[i]).data());
      break;
  }
}

bool sameMergeKey(const RootIndex& a, std::int32_t i, const RootIndex& b, std::int32_t j, std::string& scratchA,
                  std::string& scratchB) {
  const auto x = static_cast<std::size_t>(i), y = static_cast<std::size_t>(j);
  const bool folder = a.isFolder(x);
  if (folder != b.isFolder(y)) return false;
  if (!folder) return a.size()[x] == b.size()[y] && a.folds(x) == b.folds(y);
  // Equal names under equal directories prove the same path. A mismatch proves nothing, since
  // different bytes may fold alike, so the full keys then decide, each with its own scratch
  // because both must live during the comparison.
  if (a.names(x) == b.names(y) && a.dirs(a.parent()[x]) == b.dirs(b.parent()[y])) return true;
  return mergeKey(a, i, scratchA) == mergeKey(b, j, scratchB);
}

}  // namespace qvn

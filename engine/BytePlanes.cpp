/*
 * Builds and reads one bitmap per common byte, telling which items hold it. extend lengthens the
 * planes first and then has fill set the bits of the new items, in one go below 65,536 of them and
 * otherwise in ranges over the workers. bits copies a run of items out of a plane, shifted so that
 * the first lands on bit 0.
 */
#include "engine/BytePlanes.h"

#include <algorithm>
#include <array>
#include <bit>

#include "engine/SearchWorkers.h"

namespace qvn {

namespace {

// Extensions of at least this many items are spread over the workers.
constexpr std::size_t kSplitItems = std::size_t{1} << 16;
// Ranges per worker thread of such an extension.
constexpr unsigned kRangesPerThread = 4;

// Letters take planes 0 to 25, digits 26 to 35, then space, ".", "-" and "_" 36 to 39. Upper case
// letters get -1, so names must come folded.
constexpr std::array<signed char, 256> planeTable() {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  int p = 0;
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<signed char>(p++);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<signed char>(p++);
  for (char c : {' ', '.', '-', '_'}) t[static_cast<unsigned char>(c)] = static_cast<signed char>(p++);
  return t;
}

constexpr std::array<signed char, 256> kPlaneOf = planeTable();
static_assert(kPlaneOf[static_cast<unsigned char>('_')] == BytePlanes::kPlanes - 1);

}  // namespace

int BytePlanes::planeOf(char c) { return kPlaneOf[static_cast<unsigned char>(c)]; }

void BytePlanes::fill(const char* arena, const std::uint32_t* off, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    // The mask gathers a name's bytes first, so "anna" writes to planes 0 and 13 once each.
    std::uint64_t held = 0;
    for (std::uint32_t k = off[i]; k < off[i + 1]; ++k) {
      const int p = kPlaneOf[static_cast<unsigned char>(arena[k])];
      if (p >= 0) held |= std::uint64_t{1} << p;
    }
    for (; held; held &= held - 1)
      planes_[static_cast<std::size_t>(std::countr_zero(held))][i >> 6] |= std::uint64_t{1} << (i & 63);
  }
}

void BytePlanes::extend(const char* arena, const std::uint32_t* off, std::size_t n) {
  if (n <= count_) return;
  // The extra word is the clear one that bits may read past the end: 65 items take 2 words and 1
  // more.
  const std::size_t words = (n + 63) / 64 + 1;
  for (auto& plane : planes_) plane.resize(words, 0);
  const std::size_t first = count_;
  if (n - first < kSplitItems) {
    fill(arena, off, first, n);
  } else {
    // Ranges start on whole words (but the first), so no two of them write one word.
    const unsigned ranges = kRangesPerThread * 8;
    const std::size_t span = ((n - first) / ranges + 63) & ~std::size_t{63};
    const std::size_t aligned = (first + 63) & ~std::size_t{63};
    SearchWorkers::shared().run(ranges + 1, [&](unsigned r) {
      const std::size_t b = r == 0 ? first : std::min(n, aligned + span * (r - 1));
      // Range 0 runs up to the next word boundary, since that word may already hold bits of older
      // items. The last range runs to n because the division drops a remainder: 65,567 items from
      // 0 give a span of 2,048, and 32 of those leave 31 items.
      const std::size_t e = r == 0 ? std::min(n, aligned) : r == ranges ? n : std::min(n, aligned + span * r);
      if (b < e) fill(arena, off, b, e);
    });
  }
  count_ = n;
}

void BytePlanes::bits(int plane, std::size_t from, std::size_t n, std::uint64_t* out) const {
  const std::uint64_t* w = planes_[static_cast<std::size_t>(plane)].data() + (from >> 6);
  const unsigned r = from & 63;
  const std::size_t words = (n + 63) / 64;
  // An aligned start is copied whole, as the other branch would shift by 64, which is undefined.
  if (r == 0) {
    std::copy(w, w + words, out);
  } else {
    // The plane ends on a clear word, so w[k + 1] is always there.
    for (std::size_t k = 0; k < words; ++k) out[k] = w[k] >> r | w[k + 1] << (64 - r);
  }
  if (n & 63) out[words - 1] &= (std::uint64_t{1} << (n & 63)) - 1;
}

std::size_t BytePlanes::memoryBytes() const {
  std::size_t total = 0;
  for (const auto& plane : planes_) total += plane.capacity() * sizeof(std::uint64_t);
  return total;
}

}  // namespace qvn

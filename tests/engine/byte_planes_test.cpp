// The byte planes: each bit says whether its item holds the plane's byte, over every item,
// through extensions small and large (spread over the workers) and windows that start and end
// anywhere in a word.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/BytePlanes.h"

namespace qvn {
namespace {

TEST(BytePlanesTest, EachCommonByteHasAPlaneOfItsOwn) {
  std::set<int> planes;
  for (char c : std::string("abcdefghijklmnopqrstuvwxyz0123456789 .-_")) {
    const int p = BytePlanes::planeOf(c);
    ASSERT_GE(p, 0) << c;
    ASSERT_LT(p, BytePlanes::kPlanes) << c;
    planes.insert(p);
  }
  EXPECT_EQ(planes.size(), static_cast<std::size_t>(BytePlanes::kPlanes));
  for (char c : {'A', 'Z', '/', '+', '(', '\0', '\x80', '\xD8', '\xFF'}) EXPECT_EQ(BytePlanes::planeOf(c), -1) << int(c);
}

TEST(BytePlanesTest, BitsAgreeWithTheItemsThroughEveryExtension) {
  std::mt19937 rng(5);
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const std::string alphabet = "abcrxz09 ._-+A\x80\xC3\xA9";
  std::string arena;
  std::vector<std::uint32_t> off = {0};
  auto grow = [&](std::size_t n) {
    while (off.size() - 1 < n) {
      // Mostly short items; some empty, some long.
      const std::size_t len = pick(20) == 0 ? 0 : pick(8) == 0 ? 1 + pick(120) : 1 + pick(12);
      for (std::size_t k = 0; k < len; ++k) arena.push_back(alphabet[pick(alphabet.size())]);
      off.push_back(static_cast<std::uint32_t>(arena.size()));
    }
  };
  auto holds = [&](std::size_t i, char c) { return std::memchr(arena.data() + off[i], c, off[i + 1] - off[i]) != nullptr; };
  BytePlanes planes;
  // Sizes that end inside a word, on one, just past one, and a large step split over workers.
  for (std::size_t n : {0u, 1u, 37u, 64u, 65u, 130u, 200000u, 200001u, 200100u}) {
    SCOPED_TRACE("items " + std::to_string(n));
    grow(n);
    planes.extend(arena.data(), off.data(), n);
    ASSERT_EQ(planes.count(), n);
    if (n == 0) continue;
    for (char c : std::string("abrz0 ._-")) {
      const int p = BytePlanes::planeOf(c);
      // The whole range, then windows from anywhere.
      std::vector<std::pair<std::size_t, std::size_t>> windows = {{0, n}};
      for (int w = 0; w < 40; ++w) {
        const std::size_t from = pick(n);
        windows.emplace_back(from, 1 + pick(std::min<std::size_t>(n - from, 700)));
      }
      for (const auto& [from, count] : windows) {
        std::vector<std::uint64_t> out((count + 63) / 64, ~std::uint64_t{0});
        planes.bits(p, from, count, out.data());
        for (std::size_t k = 0; k < out.size() * 64; ++k) {
          const bool bit = (out[k / 64] >> (k % 64)) & 1;
          const bool want = k < count && holds(from + k, c);
          ASSERT_EQ(bit, want) << "byte '" << c << "' from " << from << " count " << count << " at " << k;
        }
      }
    }
  }
  EXPECT_GE(planes.memoryBytes(), std::size_t{200100} / 8 * BytePlanes::kPlanes);
}

}  // namespace
}  // namespace qvn

// The growable column behind the index tables and the page mappings it lives in.

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "engine/Column.h"
#include "platform/PageMemory.h"

namespace qvn {
namespace {

TEST(Column, KeepsEveryValueAcrossGrowthPastTheMappingSize) {
  Column<std::uint32_t> c;
  constexpr std::uint32_t kCount = 200'000;  // 800 KB: heap first, then a mapping, remapped
  for (std::uint32_t k = 0; k < kCount; ++k) c.push_back(k * 7u);
  ASSERT_EQ(c.size(), kCount);
  EXPECT_GE(c.capacityBytes(), kCount * sizeof(std::uint32_t));
  for (std::uint32_t k = 0; k < kCount; ++k) ASSERT_EQ(c[k], k * 7u) << k;
  std::span<const std::uint32_t> view = c;
  EXPECT_EQ(view.size(), kCount);
  EXPECT_EQ(view.back(), (kCount - 1) * 7u);
}

TEST(Column, AppendAndReserve) {
  Column<char> c;
  c.reserve(10);
  c.append("abc", 3);
  c.append("", 0);
  std::string big(100'000, 'x');
  c.append(big.data(), big.size());
  c.append("yz", 2);
  ASSERT_EQ(c.size(), 100'005u);
  EXPECT_EQ(std::string(c.data(), 3), "abc");
  EXPECT_EQ(c[100'003], 'y');
  EXPECT_EQ(c.back(), 'z');
}

TEST(Column, MoveLeavesTheSourceEmpty) {
  Column<double> a;
  for (int k = 0; k < 50'000; ++k) a.push_back(k);
  Column<double> b(std::move(a));
  EXPECT_EQ(a.size(), 0u);  // a moved-from column is empty
  EXPECT_EQ(b.size(), 50'000u);
  EXPECT_EQ(b[49'999], 49'999.0);
  Column<double> c;
  c.push_back(1);
  c = std::move(b);
  EXPECT_EQ(c.size(), 50'000u);
  EXPECT_EQ(c[10], 10.0);
}

TEST(Column, ReusedMappingsHoldTheNewContentOnly) {
  // Fill columns, drop them (their mappings go to the cache), and build again: the new
  // columns must read back exactly what was written to them.
  for (int round = 0; round < 3; ++round) {
    std::vector<Column<std::int64_t>> cols(4);
    for (std::size_t c = 0; c < cols.size(); ++c)
      for (std::int64_t k = 0; k < 30'000 * static_cast<std::int64_t>(c + 1); ++k)
        cols[c].push_back(k * (round + 1));
    for (std::size_t c = 0; c < cols.size(); ++c)
      for (std::int64_t k = 0; k < static_cast<std::int64_t>(cols[c].size()); ++k)
        ASSERT_EQ(cols[c][static_cast<std::size_t>(k)], k * (round + 1));
  }
  EXPECT_LE(PageMemory::cachedBytes(), PageMemory::kCacheBytes);
  PageMemory::trim();
  EXPECT_EQ(PageMemory::cachedBytes(), 0u);
}

TEST(PageMemory, CachedMappingIsTheSmallestThatFitsWithoutWaste) {
  PageMemory::trim();
  std::size_t page = PageMemory::pageSize(), got = 0;
  void* small = PageMemory::map(4 * page, got);
  EXPECT_EQ(got, 4 * page);
  void* large = PageMemory::map(16 * page, got);
  PageMemory::release(small, 4 * page);
  PageMemory::release(large, 16 * page);
  EXPECT_EQ(PageMemory::cachedBytes(), 20 * page);
  EXPECT_EQ(PageMemory::cached(32 * page, got), nullptr);
  EXPECT_EQ(PageMemory::cached(2 * page, got), small);
  EXPECT_EQ(got, 4 * page);
  EXPECT_EQ(PageMemory::cached(2 * page, got), nullptr);  // far larger than asked for
  EXPECT_EQ(PageMemory::cached(8 * page, got), large);
  EXPECT_EQ(got, 16 * page);
  PageMemory::release(small, 4 * page);
  PageMemory::release(large, 16 * page);
  PageMemory::trim();
  EXPECT_EQ(PageMemory::cachedBytes(), 0u);
  EXPECT_EQ(PageMemory::round(1), page);
  EXPECT_EQ(PageMemory::round(page + 1), 2 * page);
}

}  // namespace
}  // namespace qvn

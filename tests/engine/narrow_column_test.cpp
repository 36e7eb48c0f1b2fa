// Narrow columns give back exactly what was written, whether a value fits 32 bits or not,
// through set(), palette reuse and the turn to plain values when the palette is full.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/NarrowColumn.h"

namespace qvn {
namespace {

constexpr std::int64_t kBase = -(std::int64_t(1) << 30);

std::uint64_t bitsOf(double v) { return std::bit_cast<std::uint64_t>(v); }

// Dates: whole seconds near both ends of the 32-bit range, fractions, -0, NaN and infinities.
const std::vector<double> kDates{0.0,
                                 1'700'000'000.0,
                                 static_cast<double>(kBase),
                                 static_cast<double>(kBase) - 1,
                                 3'000'000'000.0,
                                 5'000'000'000.0,
                                 -0.0,
                                 1'700'000'000.25,
                                 -1.5,
                                 1e300,
                                 std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()};

// Sizes: around 4 GiB, the extremes and negatives (sizes are taken as read).
const std::vector<std::int64_t> kSizes{0,
                                       1,
                                       (std::int64_t(1) << 32) - (std::int64_t(1) << 24) - 1,
                                       (std::int64_t(1) << 32) - (std::int64_t(1) << 24),
                                       std::int64_t(1) << 40,
                                       -1,
                                       std::numeric_limits<std::int64_t>::max(),
                                       std::numeric_limits<std::int64_t>::min()};

TEST(NarrowColumn, DatesReadBackBitForBit) {
  for (std::uint32_t palette : {NarrowColumn<double>::kPaletteLimit, 2u}) {
    SCOPED_TRACE(palette);
    NarrowColumn<double> c(kBase, palette);
    for (double v : kDates) c.push_back(v);
    ASSERT_EQ(c.size(), kDates.size());
    EXPECT_EQ(c.wide(), palette == 2u);  // more distinct odd values than a palette of 2 holds
    for (std::size_t i = 0; i < kDates.size(); ++i) EXPECT_EQ(bitsOf(c[i]), bitsOf(kDates[i])) << i;
    // Rewritten in reverse order through set().
    for (std::size_t i = 0; i < kDates.size(); ++i) c.set(i, kDates[kDates.size() - 1 - i]);
    for (std::size_t i = 0; i < kDates.size(); ++i)
      EXPECT_EQ(bitsOf(c[i]), bitsOf(kDates[kDates.size() - 1 - i])) << i;
  }
}

TEST(NarrowColumn, SizesReadBackExactly) {
  for (std::uint32_t palette : {NarrowColumn<std::int64_t>::kPaletteLimit, 3u}) {
    SCOPED_TRACE(palette);
    NarrowColumn<std::int64_t> c(0, palette);
    for (std::int64_t v : kSizes) c.push_back(v);
    EXPECT_EQ(c.wide(), palette == 3u);
    EXPECT_EQ(std::vector<std::int64_t>(c.begin(), c.end()), kSizes);
  }
}

TEST(NarrowColumn, OneRepeatedClockTimeTakesOnePaletteSlot) {
  NarrowColumn<double> c(kBase, 1);
  for (int k = 0; k < 10000; ++k) c.push_back(k % 3 ? 1'700'000'000.5 : 1'600'000'000.0);
  EXPECT_FALSE(c.wide());
  EXPECT_LT(c.usedBytes(), 10000 * sizeof(double) * 3 / 4);
  for (int k = 0; k < 10000; ++k) ASSERT_EQ(c[k], k % 3 ? 1'700'000'000.5 : 1'600'000'000.0);
  // A second odd value does not fit the palette of one: the column turns plain, values kept.
  c.set(0, 0.75);
  EXPECT_TRUE(c.wide());
  EXPECT_EQ(c[0], 0.75);
  for (int k = 1; k < 10000; ++k) ASSERT_EQ(c[k], k % 3 ? 1'700'000'000.5 : 1'600'000'000.0);
}

TEST(NarrowColumn, MovedFromColumnIsEmptyAndKeepsItsRange) {
  NarrowColumn<double> a(kBase);
  a.push_back(1.5);
  a.push_back(100.0);
  NarrowColumn<double> b = std::move(a);
  EXPECT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0], 1.5);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move)
  a.push_back(static_cast<double>(kBase));
  a.push_back(2.5);
  EXPECT_EQ(a[0], static_cast<double>(kBase));
  EXPECT_EQ(a[1], 2.5);
}

}  // namespace
}  // namespace qvn

/*
 * Checks the status object that holds the list of locations: the totals and scanning rows it
 * derives from that list, the notifications it sends, and equality of the row type. Tests build
 * rows with a small helper, hand over whole lists through the setter and read the derived values
 * back. Observer tests count or record calls on a local instance, so no subscription outlives its
 * test. Calls are expected before the setter returns, since nothing here runs a loop.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/IndexStatus.h"
#include "engine/LocationInfo.h"

namespace qvn {
namespace {

LocationInfo row(std::string path, bool enabled, std::int64_t items, bool scanning = false,
                 std::int64_t scanned = 0) {
  // The name is copied from r.path because the parameter has already been moved from.
  LocationInfo r;
  r.path = std::move(path);
  r.name = r.path;
  r.enabled = enabled;
  r.items = items;
  r.scanning = scanning;
  r.scanned = scanned;
  return r;
}

// Reduces rows to their paths in list order, so one comparison checks both which rows were kept
// and their order.
std::vector<std::string> paths(const std::vector<LocationInfo>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.path);
  return out;
}

TEST(IndexStatusComputed, EmptyBeforeFirstPublish) {
  IndexStatus s;
  EXPECT_TRUE(s.locations().empty());
  EXPECT_FALSE(s.loaded());
  EXPECT_EQ(s.totalItems(), 0);
  EXPECT_TRUE(s.scanning().empty());
}

TEST(IndexStatusComputed, TotalCountsEnabledRowsOnly) {
  IndexStatus s;
  s.setLocations({row("/a", true, 120), row("/b", false, 5000), row("/c", true, 3),
                  row("/d", true, 0, true, 77)});
  // 120 + 3 + 0: the disabled 5000 is left out, and so are the 77 files /d has scanned so far,
  // because only items is summed.
  EXPECT_EQ(s.totalItems(), 123);
}

TEST(IndexStatusComputed, TotalHandlesLargeCounts) {
  IndexStatus s;
  s.setLocations({row("/a", true, 3'000'000'000), row("/b", true, 3'000'000'000)});
  // Neither a row's count nor the sum fits a signed 32-bit integer, so a narrower accumulator
  // would fail here.
  EXPECT_EQ(s.totalItems(), 6'000'000'000);
}

TEST(IndexStatusComputed, ScanningKeepsEnabledScanningRowsInListOrder) {
  IndexStatus s;
  s.setLocations({row("/z", true, 0, true, 10), row("/off", false, 0, true, 4),
                  row("/idle", true, 9), row("/a", true, 5, true, 1)});
  // /off is scanning but disabled and /idle is enabled but not scanning. /z before /a shows that
  // the result is not sorted by path.
  EXPECT_EQ(paths(s.scanning()), (std::vector<std::string>{"/z", "/a"}));
  EXPECT_EQ(s.scanning().front().scanned, 10);
}

TEST(IndexStatusComputed, FirstScanThenFinishedScan) {
  IndexStatus s;
  s.setLocations({row("/new", true, 0, true, 50)});
  EXPECT_EQ(s.totalItems(), 0);
  EXPECT_EQ(s.scanning().size(), 1u);
  LocationInfo done = row("/new", true, 812);
  done.lastScan = 1'700'000'000.0;
  s.setLocations({done});
  EXPECT_EQ(s.totalItems(), 812);
  EXPECT_TRUE(s.scanning().empty());
  EXPECT_EQ(s.locations().front().lastScan, 1'700'000'000.0);
}

TEST(IndexStatusObservers, EveryAssignmentNotifiesEvenWithoutChange) {
  IndexStatus s;
  std::vector<IndexStatus::Change> seen;
  s.subscribe([&](IndexStatus::Change c) { seen.push_back(c); });
  std::vector<LocationInfo> rows = {row("/a", true, 1)};
  s.setLocations(rows);
  s.setLocations(rows);
  s.markLoaded();
  EXPECT_TRUE(s.loaded());
  EXPECT_EQ(seen, (std::vector<IndexStatus::Change>{IndexStatus::Change::locations,
                                                    IndexStatus::Change::locations,
                                                    IndexStatus::Change::loaded}));
}

TEST(IndexStatusObservers, ObserverSeesNewValues) {
  IndexStatus s;
  std::int64_t total = -1;
  // Reads the total from inside the call, so the new list must be stored before observers are
  // notified. The initial -1 tells a missing call from a total of 0.
  s.subscribe([&](IndexStatus::Change) { total = s.totalItems(); });
  s.setLocations({row("/a", true, 7)});
  EXPECT_EQ(total, 7);
}

TEST(IndexStatusObservers, UnsubscribeStopsCalls) {
  IndexStatus s;
  int a = 0, b = 0;
  auto ta = s.subscribe([&](IndexStatus::Change) { ++a; });
  s.subscribe([&](IndexStatus::Change) { ++b; });
  s.setLocations({});
  s.unsubscribe(ta);
  s.unsubscribe(ta);      // twice is harmless
  s.unsubscribe(987654);  // unknown token too
  s.setLocations({});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

TEST(IndexStatusObservers, ObserverMayChangeTheListWhileCalled) {
  IndexStatus s;
  int first = 0, second = 0, added = 0;
  // Both tokens are captured by reference and read only when a notification runs, after the two
  // subscribe calls have filled them in.
  std::uint64_t secondToken = 0;
  std::uint64_t firstToken = s.subscribe([&](IndexStatus::Change) {
    ++first;
    // The callback goes on using its captures after removing itself, so the callable must stay
    // alive until it returns.
    s.unsubscribe(firstToken);
    s.unsubscribe(secondToken);  // removed before its turn: not called
    s.subscribe([&](IndexStatus::Change) { ++added; });
  });
  secondToken = s.subscribe([&](IndexStatus::Change) { ++second; });
  s.setLocations({});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(added, 0);  // subscribed during the notification: from the next one on
  // Only the observer added in the first round is left, so it runs once and nobody subscribes
  // another.
  s.setLocations({});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(added, 1);
}

TEST(IndexStatusShared, IsOneInstance) { EXPECT_EQ(&IndexStatus::shared(), &IndexStatus::shared()); }

// Changes one field at a time on a copy of the base row, so a comparison that skips a field fails
// with that entry's index. A new field needs its own entry here.
TEST(LocationInfoValue, EqualOverEveryField) {
  LocationInfo base = row("/a", true, 3);
  // Filled in so that the reset and clear entries below really change something.
  base.lastScan = 10.0;
  base.sharedTops = {"T - S"};
  const std::vector<std::function<void(LocationInfo&)>> changes = {
      [](LocationInfo& r) { r.path = "/b"; },
      [](LocationInfo& r) { r.name = "Other"; },
      [](LocationInfo& r) { r.enabled = false; },
      [](LocationInfo& r) { r.manual = true; },
      [](LocationInfo& r) { r.connected = true; },
      [](LocationInfo& r) { r.network = true; },
      [](LocationInfo& r) { r.items = 4; },
      [](LocationInfo& r) { r.scanning = true; },
      [](LocationInfo& r) { r.scanned = 1; },
      [](LocationInfo& r) { r.lastScan.reset(); },
      [](LocationInfo& r) { r.sharedTops.clear(); },
      [](LocationInfo& r) { r.oldCopy = true; },
  };
  EXPECT_EQ(base, base);
  for (std::size_t k = 0; k < changes.size(); ++k) {
    LocationInfo other = base;
    changes[k](other);
    EXPECT_NE(base, other) << "field change " << k;
  }
  EXPECT_EQ(base.id(), "/a");
}

}  // namespace
}  // namespace qvn

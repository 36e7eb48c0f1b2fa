// The added times a rescan takes over: every path set is found with its last time, through
// growth and after reserving, and paths never set are not.

#include <gtest/gtest.h>

#include <string>

#include "engine/AddedTimes.h"

namespace qvn {
namespace {

TEST(AddedTimes, FindsEveryPathSetThroughGrowth) {
  for (std::size_t reserved : {std::size_t(0), std::size_t(5000)}) {
    SCOPED_TRACE("reserved " + std::to_string(reserved));
    AddedTimes map;
    map.reserve(reserved);
    for (int k = 0; k < 5000; ++k) map.set("dir " + std::to_string(k % 50) + "/f" + std::to_string(k), k);
    map.set("dir 3/f3", -1.5);  // replaces
    EXPECT_EQ(map.size(), 5000u);
    for (int k = 0; k < 5000; ++k) {
      const std::string rel = "dir " + std::to_string(k % 50) + "/f" + std::to_string(k);
      ASSERT_EQ(map.find(rel), k == 3 ? -1.5 : k) << rel;
    }
    for (const char* absent : {"", "dir 3", "dir 3/f", "dir 4/f3", "f3", "dir 3/f3/"})
      EXPECT_FALSE(map.contains(absent)) << absent;
  }
}

TEST(AddedTimes, EmptyFindsNothing) {
  AddedTimes map;
  EXPECT_TRUE(map.empty());
  EXPECT_FALSE(map.find(""));
  map.set("", 4);
  EXPECT_EQ(map.find(""), 4);
}

}  // namespace
}  // namespace qvn

/*
 * Reads a RootIndex through its accessors and changes nothing in it, so a test can compare what a
 * table holds with what it should hold. The path readers walk the entry slots and pass over dead
 * ones. The two checks stop at the first broken rule and name it.
 */
#include "tests/support/IndexProbe.h"

#include <algorithm>

#include "engine/MergeKey.h"

namespace qvn::test {

std::map<std::string, std::size_t> liveByPath(const RootIndex& t) {
  std::map<std::string, std::size_t> out;
  // Dead entries keep their slots: with slot 0 dead and slot 1 live, the path maps to 1, not 0.
  for (std::size_t i = 0; i < t.count(); ++i)
    if (t.alive(i)) out[t.relPath(i)] = i;
  return out;
}

std::set<std::string> livePaths(const RootIndex& t) {
  std::set<std::string> out;
  for (std::size_t i = 0; i < t.count(); ++i)
    if (t.alive(i)) out.insert(t.relPath(i));
  return out;
}

std::set<std::string> duplicateLivePaths(const RootIndex& t) {
  std::set<std::string> seen, dup;
  // A dead entry never reaches `seen`, so a path with one dead and one live holder is no
  // duplicate.
  for (std::size_t i = 0; i < t.count(); ++i)
    if (t.alive(i) && !seen.insert(t.relPath(i)).second) dup.insert(t.relPath(i));
  return dup;
}

std::string checkInvariants(const RootIndex& t) {
  std::int64_t alive = 0;
  const std::size_t n = t.count();
  if (t.nameOffsets().size() != n + 1 || t.foldOffsets().size() != n + 1 ||
      t.cat().size() != n || t.ext().size() != n || t.flags().size() != n ||
      t.tags().size() != n || t.size().size() != n || t.mtime().size() != n ||
      t.btime().size() != n || t.added().size() != n)
    return "entry columns differ in length";
  if (t.dirLogo().size() != t.dirCount() || t.dirTags().size() != t.dirCount())
    return "folder columns differ in length";
  for (std::size_t i = 0; i < n; ++i) {
    if (t.parent()[i] < 0 || static_cast<std::size_t>(t.parent()[i]) >= t.dirCount())
      return "entry " + std::to_string(i) + " has an invalid parent";
    if (t.alive(i)) ++alive;
  }
  if (alive != t.aliveCount()) return "aliveCount does not match the alive flags";
  std::size_t keys = 0;
  for (std::size_t r = 0; r < t.dirCount(); ++r) {
    auto id = static_cast<std::int32_t>(r);
    if (!t.dirKnown(id)) continue;
    ++keys;
    // If rows 2 and 5 held the same path, the lookup could return only one of them, and the other
    // would fail here.
    auto found = t.dirID(t.dirs(id));
    if (!found || *found != id) return "folder row " + std::to_string(r) + " is not its key";
  }
  // Catches keys that lead to no known row, which the loop over rows cannot see.
  if (keys != t.dirIDCount()) return "dirIDCount does not match the known rows";
  return "";
}

::testing::AssertionResult marksHold(const RootIndex& t) {
  std::set<std::size_t> changed(t.singlesChanged().begin(), t.singlesChanged().end());
  std::string a, b;
  for (std::size_t i = 0; i < std::min(t.singlesUpTo(), t.count()); ++i) {
    // A missing mark is no failure; only a wrong one is.
    if (!t.alive(i) || !(t.flags()[i] & kEntrySingle)) continue;
    for (std::size_t j = 0; j < t.singlesUpTo(); ++j) {
      // Starts from 0, not i + 1: if 3 is marked and its copy 1 is not, only i = 3 finds the pair.
      if (j == i || !t.alive(j) || changed.count(j)) continue;
      if (sameMergeKey(t, static_cast<std::int32_t>(i), t, static_cast<std::int32_t>(j), a, b))
        return ::testing::AssertionFailure() << t.relPath(i) << " is marked but has a copy " << t.relPath(j);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qvn::test

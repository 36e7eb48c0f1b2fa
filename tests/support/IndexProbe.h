#pragma once
// Reading a RootIndex back in tests: its live entries by relative path.

#include <cstddef>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/RootIndex.h"

namespace qvn::test {

// Relative path -> entry index of every live entry. A path held by two live entries maps to
// the later one; duplicateLivePaths() finds such paths.
std::map<std::string, std::size_t> liveByPath(const RootIndex& t);
// The relative paths of the live entries.
std::set<std::string> livePaths(const RootIndex& t);
// Paths held by more than one live entry (a table should have none).
std::set<std::string> duplicateLivePaths(const RootIndex& t);
// Every parent is a valid folder row and aliveCount matches the alive flags; describes the
// first broken rule, or "" when the table is sound.
std::string checkInvariants(const RootIndex& t);
// Whether the marks of `t` hold what markSingles() promises: a marked live entry below
// singlesUpTo() shares its key with no other live entry, except entries past singlesUpTo() or
// listed as changed.
::testing::AssertionResult marksHold(const RootIndex& t);

}  // namespace qvn::test

#pragma once
// Removing a fixture or benchmark tree of any depth. Depends on nothing but POSIX, so the
// benchmarks use it as well as the tests.

#include <string>

namespace qvn::test {

// Removes a whole tree without building paths longer than PATH_MAX (descends with openat),
// without recursion, and restoring permissions on the way. Best effort.
void removeTree(const std::string& path);

}  // namespace qvn::test

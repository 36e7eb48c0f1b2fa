#pragma once
// The key under which copies of one item merge: files by folded name and size, folders by folded
// relative path. The search merges its hits by it, and a table marks the entries whose key no
// other live entry of the table shares.

#include <cstdint>
#include <string>
#include <string_view>

namespace qvn {

class RootIndex;

// Files: the folded name bytes and the size, rel "". Folders: name "", size -1, the folded
// relative path.
struct MergeKey {
  std::string_view name;
  std::int64_t size = -1;
  std::string_view rel;
  bool operator==(const MergeKey&) const = default;
};

std::uint64_t mergeHash(const MergeKey& key);

// The `rel` of a folder's merge key: its relative path (exact bytes) folded. A path that is not
// valid UTF-8 is folded from its repaired text and followed by a NUL and its exact bytes, so
// that folders whose paths only repair to the same text stay apart. Written into `out`, which
// `rel` must not view.
void folderMergeKey(std::string_view rel, std::string& out);

// The merge key of entry i of a table; a folder's key text is kept in `scratch`.
MergeKey mergeKey(const RootIndex& table, std::int32_t i, std::string& scratch);

// Whether entry i of table `a` and entry j of table `b` have the same merge key. Folders at the
// same relative path are told apart without folding their paths.
bool sameMergeKey(const RootIndex& a, std::int32_t i, const RootIndex& b, std::int32_t j, std::string& scratchA,
                  std::string& scratchB);

// Fetches into the cache what sameMergeKey() and the choice between copies read of entry i, in
// three steps (0, 1, 2) that each read what the step before fetched: a sweep over many entries
// far apart takes each step for all of them before the next, so their reads overlap.
void prefetchMergeKey(const RootIndex& table, std::size_t i, int step);

}  // namespace qvn

// The marks of the entries whose merge key no other live entry of the table shares.

#include <algorithm>
#include <array>
#include <vector>

#include "engine/MergeKey.h"
#include "engine/RootIndex.h"

namespace qvn {

namespace {

// Entries appended or changed since the marks were taken before they are taken again: at
// least this many, or one in kDatedShare of the table.
constexpr std::size_t kDatedMin = 4096;
constexpr std::size_t kDatedShare = 64;

// Sorts values by their high 32 bits (three passes of 11 bits); the order within equal high
// halves is kept.
void sortByHigh(std::vector<std::uint64_t>& v) {
  constexpr unsigned kBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  std::vector<std::uint64_t> other(v.size());
  for (unsigned shift = 32; shift < 64; shift += kBits) {
    std::array<std::size_t, kBuckets> at{};
    for (std::uint64_t x : v) ++at[(x >> shift) & (kBuckets - 1)];
    std::size_t sum = 0;
    for (std::size_t& a : at) {
      const std::size_t c = a;
      a = sum;
      sum += c;
    }
    for (std::uint64_t x : v) other[at[(x >> shift) & (kBuckets - 1)]++] = x;
    v.swap(other);
  }
}

}  // namespace

std::vector<bool> RootIndex::singlesNow() const {
  const std::size_t n = count();
  std::vector<bool> single(n, false);
  // Per live entry: 32 bits of its key's hash above its index. Entries whose bits agree are
  // taken for copies: the rare false pair only goes without marks.
  std::vector<std::uint64_t> keyed;
  keyed.reserve(static_cast<std::size_t>(aliveCount_));
  std::string scratch;
  for (std::size_t i = 0; i < n; ++i) {
    if (!(flags_[i] & kEntryAlive)) continue;
    const std::uint64_t h = mergeHash(mergeKey(*this, static_cast<std::int32_t>(i), scratch));
    keyed.push_back((h >> 32) << 32 | static_cast<std::uint32_t>(i));
  }
  sortByHigh(keyed);
  for (std::size_t k = 0; k < keyed.size();) {
    std::size_t e = k + 1;
    while (e < keyed.size() && (keyed[e] >> 32) == (keyed[k] >> 32)) ++e;
    if (e == k + 1) single[keyed[k] & 0xFFFFFFFFu] = true;
    k = e;
  }
  return single;
}

bool RootIndex::singlesCurrent() const { return singleUpTo_ == count() && singleChanged_.empty(); }

void RootIndex::markSingles() {
  const std::vector<bool> single = singlesNow();
  for (std::size_t i = 0; i < single.size(); ++i)
    flags_[i] = static_cast<std::uint8_t>(single[i] ? flags_[i] | kEntrySingle : flags_[i] & ~kEntrySingle);
  singleUpTo_ = count();
  singleChanged_.clear();
  singleChanged_.shrink_to_fit();
}

bool RootIndex::singlesDated() const {
  const std::size_t since = count() - singleUpTo_ + singleChanged_.size();
  return since > std::max(kDatedMin, count() / kDatedShare);
}

void RootIndex::setFileSize(std::size_t i, std::int64_t size) {
  if (size_[i] == size) return;
  size_.set(i, size);
  if (i >= singleUpTo_) return;
  flags_[i] = static_cast<std::uint8_t>(flags_[i] & ~kEntrySingle);
  if (singleChanged_.size() >= std::max(kDatedMin, count() / kDatedShare)) {
    // Too many to list: no mark is trusted until they are taken again.
    singleUpTo_ = 0;
    singleChanged_.clear();
    singleChanged_.shrink_to_fit();
    return;
  }
  singleChanged_.push_back(static_cast<std::uint32_t>(i));
}

}  // namespace qvn

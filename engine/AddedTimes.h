#pragma once
// Relative path -> added time of every live entry of a table, kept small enough to sit beside
// a whole table during its rescan: each path is held as its 64-bit hash only, in one open-
// addressing array of 16 bytes a slot at most 80% full, about 20 bytes an entry.
//
// Two paths with the same 64-bit hash are taken as the same path: among a million paths the
// chance that a new path meets the hash of another one is about one in 10^13, and the cost
// would be one entry's added time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qvn {

class AddedTimes {
 public:
  // Room for `n` paths without growing.
  void reserve(std::size_t n);
  // Sets the added time of `rel` (replacing an earlier one).
  void set(std::string_view rel, double added);
  // The added time of `rel`, or nullopt when it has none.
  std::optional<double> find(std::string_view rel) const;
  bool contains(std::string_view rel) const { return find(rel).has_value(); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Bytes the slots take.
  std::size_t memoryBytes() const { return slots_.capacity() * sizeof(Slot); }

 private:
  struct Slot {
    std::uint64_t hash;  // 0: empty (a path whose hash is 0 is held as 1)
    double added;
  };
  static std::uint64_t hashOf(std::string_view rel);
  std::size_t home(std::uint64_t hash) const;
  void rehash(std::size_t slots);

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace qvn

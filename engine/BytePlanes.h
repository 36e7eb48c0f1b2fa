#pragma once
// Which entries' folded names hold each of the common bytes (a to z, 0 to 9, space, ".", "-",
// "_"): one bit per entry and byte. A query of one such byte, which most names hold, then reads
// one bit per entry instead of every name. Extended over an arena whose items only ever grow
// in number: an extension reads only the items added since the last one.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvn {

class BytePlanes {
 public:
  static constexpr int kPlanes = 40;

  // The plane of byte c, or -1 when it has none.
  static int planeOf(char c);

  // Covers items [count(), n) too: item k is arena[off[k], off[k + 1]). Large extensions are
  // spread over the search workers.
  void extend(const char* arena, const std::uint32_t* off, std::size_t n);
  // Items covered.
  std::size_t count() const { return count_; }
  // Bit k of out[k / 64] tells whether item from + k holds the plane's byte, for the n items
  // from `from` on (all covered); bits past them are clear. `out` holds (n + 63) / 64 words.
  void bits(int plane, std::size_t from, std::size_t n, std::uint64_t* out) const;
  std::size_t memoryBytes() const;

 private:
  // Sets the bits of items [from, to), which hold words of their own.
  void fill(const char* arena, const std::uint32_t* off, std::size_t from, std::size_t to);

  std::size_t count_ = 0;
  // Per plane: a bit per item, and a clear word after the last.
  std::vector<std::vector<std::uint64_t>> planes_ = std::vector<std::vector<std::uint64_t>>(kPlanes);
};

}  // namespace qvn

/*
 * Maps path hashes to added times in one open-addressing array. Both set and find start at the
 * slot home gives and step forward, wrapping at the end, until they meet the hash or an empty
 * slot. Growth keeps some slots empty, which is what ends that walk.
 */
#include "engine/AddedTimes.h"

#include <functional>

namespace qvn {

namespace {

// Slots for `n` paths at most 80% full.
std::size_t slotsFor(std::size_t n) { return n + n / 4 + 16; }

}  // namespace

std::uint64_t AddedTimes::hashOf(std::string_view rel) {
  const std::uint64_t h = std::hash<std::string_view>{}(rel);
  return h == 0 ? 1 : h;
}

std::size_t AddedTimes::home(std::uint64_t hash) const {
  // The hash scaled to the slot count: any count works, not only powers of two.
  return static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * slots_.size()) >> 64);
}

void AddedTimes::reserve(std::size_t n) {
  if (slotsFor(n) > slots_.size()) rehash(slotsFor(n));
}

void AddedTimes::rehash(std::size_t slots) {
  std::vector<Slot> old(slots, Slot{0, 0});
  old.swap(slots_);
  for (const Slot& s : old) {
    if (s.hash == 0) continue;
    // Homes depend on the slot count, so each entry is placed anew.
    std::size_t i = home(s.hash);
    while (slots_[i].hash != 0) i = i + 1 == slots_.size() ? 0 : i + 1;
    slots_[i] = s;
  }
}

void AddedTimes::set(std::string_view rel, double added) {
  // Growing comes before home, which needs slots: the first set on a new table goes from none to
  // 17.
  if (slotsFor(count_ + 1) > slots_.size()) rehash(slotsFor(2 * count_ + 1));
  const std::uint64_t hash = hashOf(rel);
  std::size_t i = home(hash);
  while (slots_[i].hash != 0 && slots_[i].hash != hash) i = i + 1 == slots_.size() ? 0 : i + 1;
  if (slots_[i].hash == 0) ++count_;
  slots_[i] = Slot{hash, added};
}

std::optional<double> AddedTimes::find(std::string_view rel) const {
  // Without this, a table with no slots yet would read slots_[0] past its end.
  if (count_ == 0) return std::nullopt;
  const std::uint64_t hash = hashOf(rel);
  for (std::size_t i = home(hash);; i = i + 1 == slots_.size() ? 0 : i + 1) {
    if (slots_[i].hash == hash) return slots_[i].added;
    if (slots_[i].hash == 0) return std::nullopt;
  }
}

}  // namespace qvn

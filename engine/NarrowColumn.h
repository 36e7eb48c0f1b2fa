#pragma once
// A column of numbers (dates, sizes) held in 32 bits a row. A value that is a whole number in
// [base, base + 2^32 - paletteLimit) is stored as its distance from base; any other value goes
// to a palette of exact values and the row holds a code past that range naming it (a value equal
// to the last one put there reuses it, so a scan that gives many rows one clock time adds it
// once). When the palette is full, the column turns into plain values of T and stays so. Reads
// give back exactly the value written.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Column.h"

namespace qvn {

template <class T>
class NarrowColumn {
  static_assert(std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>);

 public:
  static constexpr std::uint32_t kPaletteLimit = std::uint32_t(1) << 24;

  explicit NarrowColumn(std::int64_t base = 0, std::uint32_t paletteLimit = kPaletteLimit)
      : base_(base), limit_(static_cast<std::uint32_t>((std::uint64_t(1) << 32) - paletteLimit)) {}
  NarrowColumn(NarrowColumn&& o) noexcept { take(o); }
  NarrowColumn& operator=(NarrowColumn&& o) noexcept {
    if (this != &o) take(o);
    return *this;
  }

  std::size_t size() const { return wide_ ? wideValues_.size() : codes_.size(); }
  bool empty() const { return size() == 0; }
  T operator[](std::size_t i) const {
    if (wide_) return wideValues_[i];
    const std::uint32_t c = codes_[i];
    return c < limit_ ? static_cast<T>(static_cast<std::int64_t>(c) + base_) : palette_[c - limit_];
  }
  void prefetch(std::size_t i) const {
    if (wide_) {
      __builtin_prefetch(wideValues_.data() + i);
    } else {
      __builtin_prefetch(codes_.data() + i);
    }
  }
  // Reads the values in order.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = T;
    Iterator() = default;
    Iterator(const NarrowColumn* c, std::size_t i) : c_(c), i_(i) {}
    T operator*() const { return (*c_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      ++i_;
      return was;
    }
    bool operator==(const Iterator& o) const { return i_ == o.i_; }

   private:
    const NarrowColumn* c_ = nullptr;
    std::size_t i_ = 0;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }
  // Whether the column has turned into plain values.
  bool wide() const { return wide_; }
  // The stored codes, for sweeps that compare many rows at once; null once the column is wide.
  // A code below codeLimit() is the whole value code + base(), in the values' order; any other
  // code names a palette value.
  const std::uint32_t* codes() const { return wide_ ? nullptr : codes_.data(); }
  std::uint32_t codeLimit() const { return limit_; }
  std::int64_t base() const { return base_; }

  void reserve(std::size_t n) {
    if (wide_) {
      wideValues_.reserve(n);
    } else {
      codes_.reserve(n);
    }
  }
  void push_back(T v) {
    if (!wide_) {
      if (const auto c = code(v); c.second) {
        codes_.push_back(c.first);
        return;
      }
    }
    wideValues_.push_back(v);
  }
  void set(std::size_t i, T v) {
    if (!wide_) {
      if (const auto c = code(v); c.second) {
        codes_[i] = c.first;
        return;
      }
    }
    wideValues_[i] = v;
  }
  // Bytes in use, as Column::usedBytes() counts them.
  std::size_t usedBytes() const {
    return codes_.usedBytes() + wideValues_.usedBytes() + palette_.capacity() * sizeof(T);
  }

 private:
  static std::uint64_t bits(T v) {
    if constexpr (std::is_same_v<T, double>) {
      return std::bit_cast<std::uint64_t>(v);
    } else {
      return static_cast<std::uint64_t>(v);
    }
  }
  // The code for `v` and true; false after turning the column wide (the palette was full).
  std::pair<std::uint32_t, bool> code(T v) {
    if constexpr (std::is_same_v<T, double>) {
      // Whole, in range, and not -0 (which would read back as +0).
      if (v >= static_cast<double>(base_) && v < static_cast<double>(base_ + limit_) &&
          v == std::floor(v) && !(v == 0 && std::signbit(v)))
        return {static_cast<std::uint32_t>(static_cast<std::int64_t>(v) - base_), true};
    } else {
      if (v >= base_ && v - base_ < static_cast<std::int64_t>(limit_))
        return {static_cast<std::uint32_t>(v - base_), true};
    }
    if (!palette_.empty() && bits(palette_.back()) == bits(v))
      return {static_cast<std::uint32_t>(limit_ + palette_.size() - 1), true};
    if (palette_.size() < (std::uint64_t(1) << 32) - limit_) {
      palette_.push_back(v);
      return {static_cast<std::uint32_t>(limit_ + palette_.size() - 1), true};
    }
    widen();
    return {0, false};
  }
  void widen() {
    Column<T> values;
    values.reserve(codes_.size() + 1);
    for (std::size_t i = 0; i < codes_.size(); ++i) values.push_back((*this)[i]);
    wideValues_ = std::move(values);
    codes_ = Column<std::uint32_t>();
    palette_ = std::vector<T>();
    wide_ = true;
  }
  void take(NarrowColumn& o) {
    base_ = o.base_;
    limit_ = o.limit_;
    codes_ = std::move(o.codes_);
    wideValues_ = std::move(o.wideValues_);
    palette_ = std::exchange(o.palette_, std::vector<T>());
    wide_ = std::exchange(o.wide_, false);
  }

  std::int64_t base_ = 0;
  std::uint32_t limit_ = 0;
  Column<std::uint32_t> codes_;
  Column<T> wideValues_;
  std::vector<T> palette_;
  bool wide_ = false;
};

}  // namespace qvn

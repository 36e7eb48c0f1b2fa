#pragma once
// One contiguous column of plain values that only grows at its end, as the index tables need.
// Small columns live on the heap; from kMapBytes on, a column lives in its own page mapping and
// grows by remapping: no copy, each page written once, and capacity that was never written
// takes no memory.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "platform/PageMemory.h"

namespace qvn {

template <class T>
class Column {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // Columns at least this large (e.g. 8,192 eight-byte dates) get their own mapping.
  static constexpr std::size_t kMapBytes = 64 * 1024;

  Column() = default;
  ~Column() { release(); }
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;
  Column(Column&& o) noexcept { take(o); }
  Column& operator=(Column&& o) noexcept {
    if (this != &o) {
      release();
      take(o);
    }
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* data() const { return data_; }
  T* data() { return data_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  operator std::span<const T>() const { return {data_, size_}; }
  // Bytes reserved (heap or address space).
  std::size_t capacityBytes() const { return bytes_; }
  // Bytes that take memory: a mapped column's written pages (capacity never written takes
  // none), a heap column's whole allocation.
  std::size_t usedBytes() const {
    return bytes_ >= kMapBytes ? PageMemory::round(size_ * sizeof(T)) : bytes_;
  }

  void push_back(T v) {
    if (size_ == capacity()) grow(size_ + 1);
    data_[size_++] = v;
  }
  void append(const T* p, std::size_t n) {
    if (n == 0) return;
    if (size_ + n > capacity()) grow(size_ + n);
    std::memcpy(data_ + size_, p, n * sizeof(T));
    size_ += n;
  }
  void reserve(std::size_t n) {
    if (n > capacity()) grow(n, true);
  }
  // Shortens the column to its first `n` values (n <= size()); the pages of a mapped column
  // past them are given back.
  void truncate(std::size_t n) {
    size_ = n;
    if (mapped_) PageMemory::discard(data_, n * sizeof(T), bytes_);
  }
  // Lengthens the column by `n` values left unset and returns where they begin, for a writer
  // that fills them in itself.
  T* extend(std::size_t n) {
    if (size_ + n > capacity()) grow(size_ + n);
    T* at = data_ + size_;
    size_ += n;
    return at;
  }

 private:
  std::size_t capacity() const { return bytes_ / sizeof(T); }

  void grow(std::size_t need, bool exact = false) {
    std::size_t want = exact ? need : std::max({need, capacity() * 2, std::size_t(16)});
    std::size_t bytes = want * sizeof(T);
    if (bytes < kMapBytes) {
      void* p = std::realloc(data_, bytes);
      if (!p) throw std::bad_alloc();
      data_ = static_cast<T*>(p);
      bytes_ = bytes;
      return;
    }
    bytes = PageMemory::round(bytes);
    if (mapped_) {
      // Pages already in use elsewhere in the process are cheaper to copy into than fresh
      // pages are to fault in; without such a mapping the kernel moves the pages instead.
      std::size_t got = 0;
      if (void* p = PageMemory::cached(bytes, got)) {
        std::memcpy(p, data_, size_ * sizeof(T));
        PageMemory::release(data_, bytes_);
        data_ = static_cast<T*>(p);
        bytes_ = got;
      } else {
        data_ = static_cast<T*>(PageMemory::remap(data_, bytes_, bytes));
        bytes_ = bytes;
      }
    } else {
      T* p = static_cast<T*>(PageMemory::map(bytes, bytes_));
      if (size_) std::memcpy(p, data_, size_ * sizeof(T));
      std::free(data_);
      data_ = p;
      mapped_ = true;
    }
  }
  void release() {
    if (mapped_) {
      PageMemory::release(data_, bytes_);
    } else {
      std::free(data_);
    }
    data_ = nullptr;
    size_ = bytes_ = 0;
    mapped_ = false;
  }
  void take(Column& o) {
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    bytes_ = std::exchange(o.bytes_, 0);
    mapped_ = std::exchange(o.mapped_, false);
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t bytes_ = 0;
  bool mapped_ = false;
};

}  // namespace qvn

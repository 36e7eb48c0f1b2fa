#pragma once
// Whole pages of anonymous memory from the kernel, grown in place or moved by remapping rather
// than copying. Pages become resident only when first written, so unused capacity costs
// address space, not memory.
//
// Released mappings are kept in a small process-wide cache (at most kCacheBytes in all) and
// handed out again, pages still resident, to the next request they fit: a rescan that builds a
// new table while the old one is dropped reuses its memory instead of faulting in fresh pages.
// trim() returns the cache to the kernel. Thread-safe.

#include <cstddef>

namespace qvn {

struct PageMemory {
  // Most bytes kept for reuse (e.g. the columns of a table of about two million entries).
  static constexpr std::size_t kCacheBytes = std::size_t(192) << 20;

  static std::size_t pageSize();
  // `bytes` rounded up to a whole number of pages.
  static std::size_t round(std::size_t bytes);
  // A mapping of at least `bytes` (whole pages): a cached one as cached() finds it, else a new
  // one of exactly `bytes`; its real size is written to `got`. Its content
  // is unspecified (a reused mapping keeps old bytes). Throws std::bad_alloc on failure.
  static void* map(std::size_t bytes, std::size_t& got);
  // A cached mapping of at least `bytes` and at most twice that (the smallest that fits), its
  // size written to `got`; nullptr when none fits.
  static void* cached(std::size_t bytes, std::size_t& got);
  // The mapping at `p` of `oldBytes` grown to `newBytes` (both whole pages), keeping its
  // contents; it may move. Throws std::bad_alloc on failure (the old mapping is then kept).
  static void* remap(void* p, std::size_t oldBytes, std::size_t newBytes);
  // Gives a mapping back (to the cache while it has room, else to the kernel).
  static void release(void* p, std::size_t bytes);
  // Returns to the kernel the whole pages of the mapping at `p` (of `bytes`) past its first
  // `keep` bytes; they read as zeros afterwards and take no memory until written again.
  static void discard(void* p, std::size_t keep, std::size_t bytes);
  // Unmaps every cached mapping.
  static void trim();
  // Bytes held in the cache now.
  static std::size_t cachedBytes();
};

}  // namespace qvn

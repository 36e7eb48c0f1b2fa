#include "platform/PageMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <vector>

namespace qvn {

namespace {

// At most this many cached mappings; the best fit is looked up linearly.
constexpr std::size_t kCacheSlots = 64;
// A cached mapping is handed out only for requests of at least 1/kMaxOversize of its size, so
// that a small column does not take the mapping a large one will need (e.g. a 16 MB mapping
// serves requests from 8 MB up).
constexpr std::size_t kMaxOversize = 2;

struct Cache {
  std::mutex lock;
  struct Block {
    void* p;
    std::size_t bytes;
  };
  std::vector<Block> blocks;
  std::size_t total = 0;
};

Cache& cache() {
  static Cache* c = new Cache;  // never destroyed: mappings may be released during exit
  return *c;
}

}  // namespace

std::size_t PageMemory::pageSize() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t PageMemory::round(std::size_t bytes) {
  std::size_t page = pageSize();
  return (bytes + page - 1) / page * page;
}

void* PageMemory::cached(std::size_t bytes, std::size_t& got) {
  {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    std::size_t best = c.blocks.size();
    for (std::size_t k = 0; k < c.blocks.size(); ++k)
      if (c.blocks[k].bytes >= bytes && c.blocks[k].bytes / kMaxOversize <= bytes &&
          (best == c.blocks.size() || c.blocks[k].bytes < c.blocks[best].bytes))
        best = k;
    if (best != c.blocks.size()) {
      Cache::Block b = c.blocks[best];
      c.blocks.erase(c.blocks.begin() + static_cast<std::ptrdiff_t>(best));
      c.total -= b.bytes;
      got = b.bytes;
      return b.p;
    }
  }
  return nullptr;
}

void* PageMemory::map(std::size_t bytes, std::size_t& got) {
  if (void* p = cached(bytes, got)) return p;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  got = bytes;
  return p;
}

void* PageMemory::remap(void* p, std::size_t oldBytes, std::size_t newBytes) {
  void* q = ::mremap(p, oldBytes, newBytes, MREMAP_MAYMOVE);
  if (q == MAP_FAILED) throw std::bad_alloc();
  return q;
}

void PageMemory::release(void* p, std::size_t bytes) {
  if (!p) return;
  {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.total + bytes <= kCacheBytes && c.blocks.size() < kCacheSlots) {
      c.blocks.push_back({p, bytes});
      c.total += bytes;
      return;
    }
  }
  ::munmap(p, bytes);
}

void PageMemory::discard(void* p, std::size_t keep, std::size_t bytes) {
  const std::size_t from = round(keep);
  if (p && from < bytes) ::madvise(static_cast<char*>(p) + from, bytes - from, MADV_DONTNEED);
}

void PageMemory::trim() {
  std::vector<Cache::Block> blocks;
  {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    blocks.swap(c.blocks);
    c.total = 0;
  }
  for (const Cache::Block& b : blocks) ::munmap(b.p, b.bytes);
}

std::size_t PageMemory::cachedBytes() {
  Cache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.total;
}

}  // namespace qvn

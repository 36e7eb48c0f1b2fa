// The index file: a table saved as bytes and rebuilt from them.
//
// Layout (no padding, every number little-endian; a text is a u32 byte count followed by that
// many bytes, no terminator):
//   u32  magic 0x51564E31 ("1NVQ" as the first four bytes)
//   text place path
//   text volume UUID (may be empty)
//   f64  last scan, seconds since 1970
//   u32  folder count (every row, forgotten ones included)
//   text folder relative path, repeated, in row order (row ids stay the same)
//   u32  entry count (live entries)
//   entry record, repeated, in entry order:
//     i32 parent folder id, text name, u8 1 = folder / 0 = file, i64 size in bytes,
//     f64 modified, f64 created, f64 added (seconds since 1970)
// An entry record is 41 bytes plus the name. Nothing derived is stored: folded bytes, kinds,
// extension codes, logo flags, tags and the folder map are rebuilt on reading.
//
// The place path and the volume are UTF-8 text, repaired on reading. Names and folder paths
// are kept as the exact bytes the directories gave, valid UTF-8 or not, since they are what
// finds an entry on disk and tells two entries apart; their derived columns are computed from
// the repaired text, as a walk computes them. A file whose names are all valid UTF-8 (every
// file written before names were kept exactly) reads the same either way.

#include <bit>
#include <cstring>
#include <limits>

#include "engine/EntryBuilder.h"
#include "engine/RootIndex.h"
#include "platform/Utf8.h"

namespace qvn {

namespace {

constexpr std::uint32_t kMagic = 0x51564E31;
constexpr std::size_t kEntryFixedBytes = 41;  // 4 + 4 + 1 + 8 + 8 + 8 + 8
constexpr std::size_t kTextMinBytes = 4;

class Writer {
 public:
  explicit Writer(char* p) : p_(p) {}
  void u8(std::uint8_t v) { *p_++ = static_cast<char>(v); }
  void u32(std::uint32_t v) {
    for (int k = 0; k < 4; ++k) *p_++ = static_cast<char>((v >> (8 * k)) & 0xFF);
  }
  void u64(std::uint64_t v) {
    for (int k = 0; k < 8; ++k) *p_++ = static_cast<char>((v >> (8 * k)) & 0xFF);
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
  void text(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    if (!s.empty()) std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }

 private:
  char* p_;
};

// Every read checks what remains first; a failed read leaves the reader failed for good.
class Reader {
 public:
  explicit Reader(std::string_view data) : p_(data.data()), end_(data.data() + data.size()) {}
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  bool ok() const { return ok_; }

  std::uint8_t u8() {
    if (!need(1)) return 0;
    return static_cast<std::uint8_t>(*p_++);
  }
  std::uint32_t u32() {
    if (!need(4)) return 0;
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= std::uint32_t(static_cast<unsigned char>(p_[k])) << (8 * k);
    p_ += 4;
    return v;
  }
  std::uint64_t u64() {
    if (!need(8)) return 0;
    std::uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v |= std::uint64_t(static_cast<unsigned char>(p_[k])) << (8 * k);
    p_ += 8;
    return v;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  double f64() { return std::bit_cast<double>(u64()); }
  // The raw bytes of a text (not yet checked as UTF-8).
  std::string_view text() {
    std::uint32_t n = u32();
    if (!ok_ || !need(n)) return {};
    std::string_view s(p_, n);
    p_ += n;
    return s;
  }

 private:
  bool need(std::size_t n) {
    if (ok_ && remaining() >= n) return true;
    ok_ = false;
    return false;
  }
  const char* p_;
  const char* end_;
  bool ok_ = true;
};

}  // namespace

IndexBytes RootIndex::encoded() const {
  std::size_t bytes = 4 + (4 + path.size()) + (4 + volumeUUID.size()) + 8 + 4 + 4;
  bytes += 4 * dirCount() + dirBytes_.size();
  for (std::size_t i = 0; i < parent_.size(); ++i)
    if (flags_[i] & kEntryAlive) bytes += kEntryFixedBytes + (nameOff_[i + 1] - nameOff_[i]);

  IndexBytes out;
  Writer w(out.bytes_.extend(bytes));
  w.u32(kMagic);
  w.text(path);
  w.text(volumeUUID);
  w.f64(lastScan);
  w.u32(static_cast<std::uint32_t>(dirCount()));
  for (std::size_t r = 0; r < dirCount(); ++r) w.text(dirs(static_cast<std::int32_t>(r)));
  w.u32(static_cast<std::uint32_t>(aliveCount_));
  for (std::size_t i = 0; i < parent_.size(); ++i) {
    if (!(flags_[i] & kEntryAlive)) continue;
    w.i32(parent_[i]);
    w.text(names(i));
    w.u8(flags_[i] & kEntryFolder);
    w.i64(size_[i]);
    w.f64(mtime_[i]);
    w.f64(btime_[i]);
    w.f64(added_[i]);
  }
  return out;
}

std::unique_ptr<RootIndex> RootIndex::decode(std::string_view data) {
  if (data.size() < 4) return nullptr;
  Reader r(data);
  if (r.u32() != kMagic || data.size() <= 7) return nullptr;

  std::string scratch;
  std::string_view placePath = r.text();
  std::string_view volume = r.text();
  double last = r.f64();
  std::uint32_t folderCount = r.u32();
  // Each folder row takes at least its 4-byte count: a larger claim cannot be complete.
  if (!r.ok() || folderCount > r.remaining() / kTextMinBytes) return nullptr;

  auto table = std::make_unique<RootIndex>(std::string(Utf8::view(placePath, scratch)));
  table->volumeUUID = std::string(Utf8::view(volume, scratch));
  table->lastScan = last;

  std::size_t dirsAtMost = folderCount;
  table->dirOff_.reserve(dirsAtMost + 1);
  table->dirFoldOff_.reserve(dirsAtMost + 1);
  table->dirLogo_.reserve(dirsAtMost);
  table->dirTags_.reserve(dirsAtMost);
  table->dirKnown_.reserve(dirsAtMost);
  table->dirDev_.reserve(dirsAtMost);
  table->dirIno_.reserve(dirsAtMost);
  for (std::uint32_t k = 0; k < folderCount; ++k) {
    std::string_view rel = r.text();
    if (!r.ok()) return nullptr;
    if (table->appendDir(rel) < 0) return nullptr;
  }

  std::uint32_t entryCount = r.u32();
  if (!r.ok()) return nullptr;
  if (entryCount == 0) return table;
  if (entryCount > r.remaining() / kEntryFixedBytes) return nullptr;

  // Sized from what the data holds, which bounds every reservation by the input's length.
  std::size_t n = entryCount;
  std::size_t nameBytesAtMost = r.remaining() - n * kEntryFixedBytes;
  table->nameBytes_.reserve(nameBytesAtMost);
  table->foldBytes_.reserve(nameBytesAtMost);
  table->nameOff_.reserve(n + 1);
  table->foldOff_.reserve(n + 1);
  table->parent_.reserve(n);
  table->cat_.reserve(n);
  table->ext_.reserve(n);
  table->flags_.reserve(n);
  table->tags_.reserve(n);
  table->size_.reserve(n);
  table->mtime_.reserve(n);
  table->btime_.reserve(n);
  table->added_.reserve(n);

  const auto rows = static_cast<std::int64_t>(table->dirCount());
  EntryBuilder b;
  for (std::size_t k = 0; k < n; ++k) {
    std::int32_t parentID = r.i32();
    std::string_view name = r.text();
    std::uint8_t folder = r.u8();
    std::int64_t size = r.i64();
    double mtime = r.f64(), btime = r.f64(), added = r.f64();
    if (!r.ok() || parentID < 0 || parentID >= rows) return nullptr;
    if (!table->appendEntry(b, name, b.name(name), (folder & 1) != 0, parentID, size, mtime,
                            btime, added))
      return nullptr;
  }
  return table;
}

}  // namespace qvn

// The index file: a table saved as bytes and rebuilt from them.
//
// Every number is little-endian, with no padding; a text is a u32 byte count followed by that
// many bytes, no terminator. Two formats exist, told apart by their first four bytes.
//
// The current format ("2NVQ") stores the table column by column, derived columns included, so
// that reading it is mostly copying:
//   u32  magic 0x51564E32 ("2NVQ" as the first four bytes)
//   text place path
//   text volume UUID (may be empty)
//   f64  last scan, seconds since 1970
//   text rules: the rules the derived columns were computed with (kRules and the Unicode
//        version of the folding). A file made under other rules is read like an older file:
//        its derived columns are computed again.
//   u32  folder count F (every row, forgotten ones included, in row order)
//   u64 x F  end offset of each folder path in the path bytes; then the path bytes
//   u64 x F  end offset of each folded path; then the folded bytes
//   u8 x F   logo flag; u8 x F  application tags
//   u32  extension count E; text x E: the extension of each code the entries use (code 0 is
//        always the empty extension). Codes are this file's own: reading interns the texts.
//   u32  entry count N (live entries, in entry order)
//   u32 x N  end offset of each name in the name bytes; then the name bytes
//   u32 x N  end offset of each folded name; then the folded bytes
//   i32 x N  parent folder id; u8 x N kind; u16 x N extension code; u8 x N flags (with the
//            marks of entries without copies among the live ones, RootIndex::markSingles());
//   u8 x N   application tags; i64 x N size; f64 x N modified, created, added
//
// The older format ("1NVQ") stores only what cannot be computed, entry by entry:
//   u32  magic 0x51564E31
//   text place path, text volume UUID, f64 last scan
//   u32  folder count; text folder relative path, repeated, in row order
//   u32  entry count (live entries)
//   entry record, repeated: i32 parent folder id, text name, u8 1 = folder / 0 = file,
//     i64 size in bytes, f64 modified, f64 created, f64 added (seconds since 1970)
// Its folded bytes, kinds, extension codes, logo flags and tags are computed on reading, as a
// walk computes them. Either format: bytes after the last entry are ignored, and the folder
// map is rebuilt on reading.
//
// The place path and the volume are UTF-8 text, repaired on reading. Names and folder paths
// are kept as the exact bytes the directories gave, valid UTF-8 or not, since they are what
// finds an entry on disk and tells two entries apart; their derived columns are computed from
// the repaired text, as a walk computes them.

#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/Category.h"
#include "engine/EntryBuilder.h"
#include "engine/Formats.h"
#include "engine/RootIndex.h"
#include "platform/Sys.h"
#include "platform/Utf8.h"

namespace qvn {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the index file's columns are copied as they lie in memory");

constexpr std::uint32_t kMagic = 0x51564E32;
constexpr std::uint32_t kMagicRecords = 0x51564E31;
// Raised whenever the folding, the kinds or packages of extensions, the application tags, the
// logo words or what the flags hold change, so that files made under the old rules get their
// derived columns again. 2: the flags hold the marks of entries without copies.
constexpr int kRules = 2;
constexpr std::size_t kRecordFixedBytes = 41;   // 4 + 4 + 1 + 8 + 8 + 8 + 8
constexpr std::size_t kColumnEntryBytes = 49;   // 4 + 4 + 4 + 1 + 2 + 1 + 1 + 8 + 8 + 8 + 8
constexpr std::size_t kColumnFolderBytes = 18;  // 8 + 8 + 1 + 1
constexpr std::size_t kTextMinBytes = 4;

const std::string& rulesStamp() {
  static const std::string stamp = [] {
    UVersionInfo v;
    u_getUnicodeVersion(v);
    char unicode[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(v, unicode);
    return "rules " + std::to_string(kRules) + " unicode " + unicode;
  }();
  return stamp;
}

// Gathers small writes into pieces of kPieceBytes for the sink; a large run of bytes goes to
// the sink as it lies. After the sink refuses a piece, nothing more is written.
class Writer {
 public:
  static constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

  explicit Writer(const IndexSink& put) : put_(put) {}
  // Hands over what is gathered; false when the sink refused any piece.
  bool finish() {
    flush();
    return ok_;
  }

  void u32(std::uint32_t v) { value(v); }
  void f64(double v) { value(v); }
  void text(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    bytes(s.data(), s.size());
  }
  void bytes(const void* p, std::size_t n) {
    if (piece_.size() + n <= kPieceBytes) {
      piece_.append(static_cast<const char*>(p), n);
      return;
    }
    flush();
    if (n >= kPieceBytes / 2) {
      if (ok_ && n) ok_ = put_(std::string_view(static_cast<const char*>(p), n));
    } else {
      piece_.append(static_cast<const char*>(p), n);
    }
  }
  // `n` values as they lie in memory (little-endian, checked above).
  template <class T>
  void values(const T* p, std::size_t n) {
    bytes(p, n * sizeof(T));
  }
  template <class T>
  void value(T v) {
    bytes(&v, sizeof(T));
  }

 private:
  void flush() {
    if (ok_ && !piece_.empty()) ok_ = put_(piece_);
    piece_.clear();
  }
  const IndexSink& put_;
  std::string piece_;
  bool ok_ = true;
};

// Every read checks what remains first; a failed read leaves the reader failed for good.
class Reader {
 public:
  explicit Reader(std::string_view data) : p_(data.data()), end_(data.data() + data.size()) {}
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  bool ok() const { return ok_; }
  void fail() { ok_ = false; }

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
  std::string_view text() { return bytes(u32()); }
  std::string_view bytes(std::uint64_t n) {
    if (!ok_ || n > remaining() || !need(static_cast<std::size_t>(n))) return {};
    std::string_view s(p_, static_cast<std::size_t>(n));
    p_ += n;
    return s;
  }
  // Copies the next `n` bytes to `dst`.
  bool into(void* dst, std::size_t n) {
    if (!need(n)) return false;
    if (n) std::memcpy(dst, p_, n);
    p_ += n;
    return true;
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

// The bytes of a file open at a descriptor, `size` of them, read a piece at a time: only what
// a column needs at once is ever held, and large columns are read straight into place.
class FileSource {
 public:
  FileSource(int fd, std::size_t size) : fd_(fd), left_(size), unread_(size) {}
  std::size_t remaining() const { return left_; }
  bool ok() const { return ok_; }
  void fail() { ok_ = false; }

  std::uint32_t u32() { return number<std::uint32_t>(); }
  double f64() { return number<double>(); }
  std::string text() {
    const std::uint32_t n = u32();
    std::string s;
    if (!ok_ || n > left_) {
      ok_ = false;
      return s;
    }
    s.resize(n);
    into(s.data(), n);
    return s;
  }
  bool into(void* dst, std::size_t n) {
    if (!ok_ || n > left_) {
      ok_ = false;
      return false;
    }
    left_ -= n;
    char* out = static_cast<char*>(dst);
    while (n > 0) {
      if (at_ == piece_.size()) {
        if (n >= kPieceBytes) return ok_ = fetch(out, n);
        piece_.resize(std::min(kPieceBytes, unread_));
        at_ = 0;
        if (piece_.empty() || !fetch(piece_.data(), piece_.size())) return ok_ = false;
      }
      const std::size_t take = std::min(n, piece_.size() - at_);
      std::memcpy(out, piece_.data() + at_, take);
      at_ += take;
      out += take;
      n -= take;
    }
    return true;
  }

 private:
  static constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

  template <class T>
  T number() {
    T v{};
    into(&v, sizeof(T));
    return v;
  }
  // Exactly `n` bytes from the descriptor; false when it ends or fails before.
  bool fetch(char* out, std::size_t n) {
    if (n > unread_) return false;
    unread_ -= n;
    while (n > 0) {
      const ssize_t got = Sys::read(fd_, out, n);
      if (got <= 0) return false;
      out += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

  int fd_;
  std::size_t left_;    // bytes of the file not yet handed out
  std::size_t unread_;  // bytes of the file not yet read from the descriptor
  std::string piece_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Reads `n` values onto the end of `c`; false when the source holds fewer.
template <class Src, class T>
bool readInto(Src& r, Column<T>& c, std::uint64_t n) {
  if (!r.ok() || n > r.remaining() / sizeof(T)) {
    r.fail();
    return false;
  }
  const auto count = static_cast<std::size_t>(n);
  return count == 0 || r.into(c.extend(count), count * sizeof(T));
}

// Reads `n` values onto the end of `c` through a small buffer; false when the source holds fewer.
template <class Src, class T>
bool readInto(Src& r, NarrowColumn<T>& c, std::uint64_t n) {
  if (!r.ok() || n > r.remaining() / sizeof(T)) {
    r.fail();
    return false;
  }
  c.reserve(c.size() + static_cast<std::size_t>(n));
  constexpr std::size_t kChunk = 4096;
  T buf[kChunk];
  for (std::uint64_t done = 0; done < n;) {
    const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, n - done));
    if (!r.into(buf, k * sizeof(T))) return false;
    for (std::size_t j = 0; j < k; ++j) c.push_back(buf[j]);
    done += k;
  }
  return true;
}

// `n` end offsets read onto `ends` (which holds its leading 0 already), then the bytes they cut
// onto `bytes`. The offsets must not go down.
template <class Src, class Off>
bool readArena(Src& r, Column<Off>& ends, Column<char>& bytes, std::size_t n) {
  const std::size_t first = ends.size() - 1;
  if (!readInto(r, ends, n)) return false;
  for (std::size_t i = first; i < first + n; ++i)
    if (ends[i + 1] < ends[i]) return false;
  return readInto(r, bytes, ends[first + n] - ends[first]);
}

template <class Off>
std::string_view at(const Column<char>& bytes, const Column<Off>& ends, std::size_t i) {
  return std::string_view(bytes.data() + ends[i], static_cast<std::size_t>(ends[i + 1] - ends[i]));
}

}  // namespace

struct IndexFileCodec {
  static bool encode(const RootIndex& t, const IndexSink& put);
  // Room in every entry column for `n` entries and in the arenas for the bytes given.
  static void reserveEntries(RootIndex& t, std::size_t n, std::size_t nameBytes,
                             std::size_t foldBytes) {
    t.nameBytes_.reserve(nameBytes);
    t.foldBytes_.reserve(foldBytes);
    t.nameOff_.reserve(n + 1);
    t.foldOff_.reserve(n + 1);
    t.parent_.reserve(n);
    t.cat_.reserve(n);
    t.ext_.reserve(n);
    t.flags_.reserve(n);
    t.tags_.reserve(n);
    t.size_.reserve(n);
    t.mtime_.reserve(n);
    t.btime_.reserve(n);
    t.added_.reserve(n);
  }
  template <class Src>
  static std::unique_ptr<RootIndex> readHeader(Src& r);
  template <class Src>
  static bool readColumns(Src& r, RootIndex& t);
  static bool readRecords(Reader& r, RootIndex& t);
};

IndexBytes RootIndex::encoded() const {
  // Sized by a first pass that only counts, so the bytes are written into one mapping that
  // never has to grow.
  std::size_t total = 0;
  IndexFileCodec::encode(*this, [&total](std::string_view piece) {
    total += piece.size();
    return true;
  });
  IndexBytes out;
  out.bytes_.reserve(total);
  IndexFileCodec::encode(*this, [&out](std::string_view piece) {
    out.bytes_.append(piece.data(), piece.size());
    return true;
  });
  return out;
}

bool RootIndex::encodeTo(const IndexSink& put) const { return IndexFileCodec::encode(*this, put); }

bool IndexFileCodec::encode(const RootIndex& t, const IndexSink& put) {
  const std::size_t rows = t.dirCount(), all = t.count();
  const auto n = static_cast<std::size_t>(t.aliveCount_);
  const bool everyAlive = n == all;
  auto alive = [&](std::size_t i) { return (t.flags_[i] & kEntryAlive) != 0; };

  // The extension codes in use, renumbered from 1 in order of first use (0 stays the empty
  // extension), and the byte counts of the live names.
  std::vector<std::uint16_t> fileCode(std::size_t(std::numeric_limits<std::uint16_t>::max()) + 1, 0);
  std::vector<std::uint16_t> used{0};
  std::size_t nameBytes = 0;
  std::size_t foldBytes = everyAlive ? t.foldBytes_.size() : 0;
  for (std::size_t i = 0; i < all; ++i) {
    if (!alive(i)) continue;
    std::uint16_t code = t.ext_[i];
    if (code != 0 && fileCode[code] == 0) {
      fileCode[code] = static_cast<std::uint16_t>(used.size());
      used.push_back(code);
    }
    nameBytes += t.names(i).size();
    if (!everyAlive) foldBytes += t.foldOff_[i + 1] - t.foldOff_[i];
  }
  std::vector<std::string> extNames;
  extNames.reserve(used.size());
  for (std::uint16_t code : used) {
    extNames.push_back(code == 0 ? std::string() : Formats::extName(code));
  }

  const std::string& rules = rulesStamp();
  Writer w(put);
  w.u32(kMagic);
  w.text(t.path);
  w.text(t.volumeUUID);
  w.f64(t.lastScan);
  w.text(rules);

  // Folder rows the table forgot (their folders died) are left out and the live entries'
  // parents renumbered, so that a table read back knows the folders this one knows. A row that
  // still has a live entry is kept whatever it is (only damage leaves one so).
  std::vector<std::int32_t> newRow;  // empty: every row kept, numbers unchanged
  std::size_t keptRows = rows;
  if (t.dirMapCount_ != rows) {
    newRow.assign(rows, -1);
    for (std::size_t i = 0; i < all; ++i)
      if (alive(i)) newRow[static_cast<std::size_t>(t.parent_[i])] = 0;
    keptRows = 0;
    for (std::size_t r = 0; r < rows; ++r)
      if (newRow[r] == 0 || t.dirKnown_[r]) newRow[r] = static_cast<std::int32_t>(keptRows++);
  }
  const bool everyRow = keptRows == rows;
  auto keptRow = [&](std::size_t r) { return everyRow || newRow[r] >= 0; };

  // An arena, or a column, of `total` rows of which `kept` (those `keep` says) are written.
  auto arena = [&](const auto& data, const auto& off, std::size_t total, std::size_t kept,
                   auto&& keep) {
    if (kept == total) {
      w.values(off.data() + 1, total);
      w.bytes(data.data(), data.size());
      return;
    }
    std::decay_t<decltype(off[0])> end = 0;
    for (std::size_t i = 0; i < total; ++i)
      if (keep(i)) w.value(end += off[i + 1] - off[i]);
    for (std::size_t i = 0; i < total; ++i)
      if (keep(i)) w.bytes(data.data() + off[i], off[i + 1] - off[i]);
  };
  auto column = [&](const auto& c, std::size_t total, std::size_t kept, auto&& keep) {
    if (kept == total) {
      w.values(c.data(), total);
      return;
    }
    for (std::size_t i = 0; i < total; ++i)
      if (keep(i)) w.value(c[i]);
  };

  w.u32(static_cast<std::uint32_t>(keptRows));
  arena(t.dirBytes_, t.dirOff_, rows, keptRows, keptRow);
  arena(t.dirFoldBytes_, t.dirFoldOff_, rows, keptRows, keptRow);
  column(t.dirLogo_, rows, keptRows, keptRow);
  column(t.dirTags_, rows, keptRows, keptRow);

  w.u32(static_cast<std::uint32_t>(extNames.size()));
  for (const std::string& e : extNames) w.text(e);

  w.u32(static_cast<std::uint32_t>(n));
  // A narrow column is written as its full values, a buffer at a time (also any column read
  // through a view).
  auto narrow = [&](const auto& c) {
    using T = std::decay_t<decltype(c[0])>;
    constexpr std::size_t kChunk = 4096;
    T buf[kChunk];
    std::size_t k = 0;
    for (std::size_t i = 0; i < all; ++i) {
      if (!everyAlive && !alive(i)) continue;
      buf[k++] = c[i];
      if (k == kChunk) {
        w.values(buf, k);
        k = 0;
      }
    }
    w.values(buf, k);
  };
  // Names are written whole: one held as its folded bytes is taken from the fold arena.
  std::uint32_t nameEnd = 0;
  for (std::size_t i = 0; i < all; ++i)
    if (alive(i)) w.value(nameEnd += static_cast<std::uint32_t>(t.names(i).size()));
  for (std::size_t i = 0; i < all; ++i) {
    if (!alive(i)) continue;
    const std::string_view name = t.names(i);
    w.bytes(name.data(), name.size());
  }
  arena(t.foldBytes_, t.foldOff_, all, n, alive);
  if (everyRow) {
    column(t.parent_, all, n, alive);
  } else {
    for (std::size_t i = 0; i < all; ++i)
      if (alive(i)) w.value(newRow[static_cast<std::size_t>(t.parent_[i])]);
  }
  column(t.cat_, all, n, alive);
  for (std::size_t i = 0; i < all; ++i)
    if (alive(i)) w.value(fileCode[t.ext_[i]]);
  // The marks of entries without copies as they stand for the live entries: the table's own
  // when they are current, else taken afresh.
  if (t.singlesCurrent()) {
    column(t.flags_, all, n, alive);
  } else {
    struct Marked {
      const Column<std::uint8_t>& flags;
      const std::vector<bool>& single;
      std::uint8_t operator[](std::size_t i) const {
        return static_cast<std::uint8_t>((flags[i] & ~kEntrySingle) | (single[i] ? kEntrySingle : 0));
      }
    };
    const std::vector<bool> single = t.singlesNow();
    narrow(Marked{t.flags_, single});
  }
  column(t.tags_, all, n, alive);
  narrow(t.size_);
  narrow(t.mtime_);
  narrow(t.btime_);
  narrow(t.added_);
  return w.finish();
}

template <class Src>
std::unique_ptr<RootIndex> IndexFileCodec::readHeader(Src& r) {
  std::string scratch;
  const auto placePath = r.text();
  const auto volume = r.text();
  const double last = r.f64();
  if (!r.ok()) return nullptr;
  auto table = std::make_unique<RootIndex>(std::string(Utf8::view(placePath, scratch)));
  table->volumeUUID = std::string(Utf8::view(volume, scratch));
  table->lastScan = last;
  return table;
}

std::unique_ptr<RootIndex> RootIndex::decode(std::string_view data) {
  if (data.size() < 4) return nullptr;
  Reader r(data);
  const std::uint32_t magic = r.u32();
  if ((magic != kMagic && magic != kMagicRecords) || data.size() <= 7) return nullptr;
  std::unique_ptr<RootIndex> table = IndexFileCodec::readHeader(r);
  if (!table) return nullptr;
  const bool read = magic == kMagic ? IndexFileCodec::readColumns(r, *table)
                                    : IndexFileCodec::readRecords(r, *table);
  if (!read) return nullptr;
  // A file of older rules or format holds no marks.
  if (table->singlesUpTo() == 0) table->markSingles();
  return table;
}

std::unique_ptr<RootIndex> RootIndex::decodeFile(int fd, std::size_t size) {
  if (size <= 7) return nullptr;
  FileSource r(fd, size);
  const std::uint32_t magic = r.u32();
  if (magic == kMagicRecords) {
    // The older format is read whole, as decode() reads it.
    std::string data(size, '\0');
    std::memcpy(data.data(), &magic, 4);
    return r.into(data.data() + 4, size - 4) ? decode(data) : nullptr;
  }
  if (magic != kMagic) return nullptr;
  std::unique_ptr<RootIndex> table = IndexFileCodec::readHeader(r);
  if (!table || !IndexFileCodec::readColumns(r, *table)) return nullptr;
  if (table->singlesUpTo() == 0) table->markSingles();
  return table;
}

template <class Src>
bool IndexFileCodec::readColumns(Src& r, RootIndex& t) {
  const bool sameRules = std::string_view(r.text()) == rulesStamp();
  const std::uint32_t rows = r.u32();
  if (!r.ok() || rows > r.remaining() / kColumnFolderBytes) return false;
  Column<std::uint64_t> dirEnds, dirFoldEnds;
  Column<char> dirBytes, dirFoldBytes;
  Column<std::uint8_t> dirLogo, dirTags;
  dirEnds.push_back(0);
  dirFoldEnds.push_back(0);
  if (!readArena(r, dirEnds, dirBytes, rows) || !readArena(r, dirFoldEnds, dirFoldBytes, rows) ||
      !readInto(r, dirLogo, rows) || !readInto(r, dirTags, rows))
    return false;

  const std::uint32_t extCount = r.u32();
  if (!r.ok() || extCount == 0 || extCount > r.remaining() / kTextMinBytes) return false;
  std::vector<std::string> extNames(extCount);
  for (std::string& e : extNames) e = r.text();
  if (!r.ok() || !extNames[0].empty()) return false;

  // The entry columns are read straight into the table, then checked.
  const std::uint32_t count = r.u32();
  if (!r.ok() || count > r.remaining() / kColumnEntryBytes) return false;
  const std::size_t n = count;
  if (!readArena(r, t.nameOff_, t.nameBytes_, n) || !readArena(r, t.foldOff_, t.foldBytes_, n) ||
      !readInto(r, t.parent_, n) || !readInto(r, t.cat_, n) || !readInto(r, t.ext_, n) ||
      !readInto(r, t.flags_, n) || !readInto(r, t.tags_, n) || !readInto(r, t.size_, n) ||
      !readInto(r, t.mtime_, n) || !readInto(r, t.btime_, n) || !readInto(r, t.added_, n))
    return false;
  for (std::size_t k = 0; k < n; ++k)
    if (t.parent_[k] < 0 || static_cast<std::uint32_t>(t.parent_[k]) >= rows) return false;

  // Folder rows. Under other rules their derived values are computed again.
  t.dirOff_.reserve(std::size_t(rows) + 1);
  t.dirFoldOff_.reserve(std::size_t(rows) + 1);
  t.dirBytes_.reserve(dirBytes.size());
  t.dirFoldBytes_.reserve(dirFoldBytes.size());
  if (sameRules && !Utf8::valid({dirFoldBytes.data(), dirFoldBytes.size()})) return false;
  for (std::size_t k = 0; k < rows; ++k) {
    const std::string_view rel = at(dirBytes, dirEnds, k);
    const std::int32_t id =
        sameRules ? t.appendDirRow(rel, at(dirFoldBytes, dirFoldEnds, k), dirLogo[k], dirTags[k])
                  : t.appendDir(rel);
    if (id < 0) return false;
  }

  if (!sameRules) {
    // The entries are appended again from what was read, every derived column computed.
    const Column<char> names = std::move(t.nameBytes_);
    const Column<std::uint32_t> nameEnds = std::move(t.nameOff_);
    const Column<std::int32_t> parent = std::move(t.parent_);
    const Column<std::uint8_t> flags = std::move(t.flags_);
    const NarrowColumn<std::int64_t> size = std::move(t.size_);
    const NarrowColumn<double> mtime = std::move(t.mtime_), btime = std::move(t.btime_),
                               added = std::move(t.added_);
    t.foldBytes_ = Column<char>();
    t.foldOff_ = Column<std::uint32_t>();
    t.cat_ = Column<std::uint8_t>();
    t.ext_ = Column<std::uint16_t>();
    t.tags_ = Column<std::uint8_t>();
    t.nameOff_.push_back(0);
    t.foldOff_.push_back(0);
    reserveEntries(t, n, names.size(), names.size());
    EntryBuilder b;
    for (std::size_t k = 0; k < n; ++k) {
      const std::string_view name = at(names, nameEnds, k);
      if (!t.appendEntry(b, name, b.name(name), (flags[k] & kEntryFolder) != 0, parent[k],
                         size[k], mtime[k], btime[k], added[k]))
        return false;
    }
    return true;
  }

  // Under the same rules every column is taken as it is, once checked: flags hold only their
  // four bits with the alive one set, kinds and extension codes are in range, folded bytes are
  // UTF-8 as folding makes them. Extension codes become this process's. The marks of entries
  // without copies hold for every entry read.
  std::vector<std::uint16_t> code(extCount, 0);
  for (std::size_t e = 1; e < extCount; ++e) code[e] = Formats::internExt(extNames[e]);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t f = t.flags_[k];
    if ((f & ~(kEntryFolder | kEntryAlive | kEntryLogo | kEntrySingle)) != 0 || !(f & kEntryAlive) ||
        t.cat_[k] >= kCategoryCount || t.ext_[k] >= extCount)
      return false;
    t.ext_[k] = code[t.ext_[k]];
  }
  if (!Utf8::valid({t.foldBytes_.data(), t.foldBytes_.size()})) return false;
  t.shareNames();
  t.aliveCount_ = static_cast<std::int64_t>(n);
  t.singleUpTo_ = n;
  return true;
}

bool IndexFileCodec::readRecords(Reader& r, RootIndex& t) {
  std::uint32_t folderCount = r.u32();
  // Each folder row takes at least its 4-byte count: a larger claim cannot be complete.
  if (!r.ok() || folderCount > r.remaining() / kTextMinBytes) return false;

  std::size_t dirsAtMost = folderCount;
  t.dirOff_.reserve(dirsAtMost + 1);
  t.dirFoldOff_.reserve(dirsAtMost + 1);
  t.dirLogo_.reserve(dirsAtMost);
  t.dirTags_.reserve(dirsAtMost);
  t.dirKnown_.reserve(dirsAtMost);
  t.dirDev_.reserve(dirsAtMost);
  t.dirIno_.reserve(dirsAtMost);
  for (std::uint32_t k = 0; k < folderCount; ++k) {
    std::string_view rel = r.text();
    if (!r.ok()) return false;
    if (t.appendDir(rel) < 0) return false;
  }

  std::uint32_t entryCount = r.u32();
  if (!r.ok()) return false;
  if (entryCount == 0) return true;
  if (entryCount > r.remaining() / kRecordFixedBytes) return false;

  // Sized from what the data holds, which bounds every reservation by the input's length.
  std::size_t n = entryCount;
  std::size_t nameBytesAtMost = r.remaining() - n * kRecordFixedBytes;
  reserveEntries(t, n, nameBytesAtMost, nameBytesAtMost);

  const auto rows = static_cast<std::int64_t>(t.dirCount());
  EntryBuilder b;
  for (std::size_t k = 0; k < n; ++k) {
    std::int32_t parentID = r.i32();
    std::string_view name = r.text();
    std::uint8_t folder = r.u8();
    std::int64_t size = r.i64();
    double mtime = r.f64(), btime = r.f64(), added = r.f64();
    if (!r.ok() || parentID < 0 || parentID >= rows) return false;
    if (!t.appendEntry(b, name, b.name(name), (folder & 1) != 0, parentID, size, mtime, btime,
                       added))
      return false;
  }
  return true;
}

}  // namespace qvn

/*
 * Appends the fields of an index file, in file order, to the one string s. Each writer returns the
 * object, so calls chain, and the wider ones are built from u8, u32 and u64. The caller keeps the
 * layout right: header, then a 32-bit entry count, then that many entries; header does not write
 * the count. Nothing is checked, so a wrong count or a cut string is easy to make.
 */
#pragma once
// The older index file format (one record per entry, nothing derived), written independently
// of the engine: tests build older files, and damaged ones, with it.

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/RootIndex.h"

namespace qvn::test {

struct RecordsFile {
  std::string s;
  RecordsFile& u8(std::uint8_t v) {
    s.push_back(static_cast<char>(v));
    return *this;
  }
  // Low byte first, whatever the machine's own order: 258 becomes 02 01 00 00.
  RecordsFile& u32(std::uint32_t v) {
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>(v >> (8 * k)));
    return *this;
  }
  RecordsFile& u64(std::uint64_t v) {
    for (int k = 0; k < 8; ++k) s.push_back(static_cast<char>(v >> (8 * k)));
    return *this;
  }
  RecordsFile& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  RecordsFile& i64(std::int64_t v) { return u64(static_cast<std::uint64_t>(v)); }
  RecordsFile& f64(double v) { return u64(std::bit_cast<std::uint64_t>(v)); }
  // The length counts bytes, not characters, and no terminator follows.
  RecordsFile& text(std::string_view t) {
    u32(static_cast<std::uint32_t>(t.size()));
    s.append(t);
    return *this;
  }
  RecordsFile& header(std::string_view path, std::string_view volume, double last,
                      const std::vector<std::string>& dirs) {
    // The same four bytes that TableFixture writes as the number 0x51564E31, low byte first.
    s.append("1NVQ");
    text(path).text(volume).f64(last).u32(static_cast<std::uint32_t>(dirs.size()));
    for (const auto& d : dirs) text(d);
    return *this;
  }
  // parent is a position in the header's dirs. An entry takes 41 bytes plus its name.
  RecordsFile& entry(std::int32_t parent, std::string_view name, std::uint8_t folder,
                     std::int64_t size, double m, double b, double a) {
    return i32(parent).text(name).u8(folder).i64(size).f64(m).f64(b).f64(a);
  }

  // The older file of a table: its folder rows and live entries.
  static std::string of(const RootIndex& t) {
    std::vector<std::string> dirs;
    for (std::size_t r = 0; r < t.dirCount(); ++r)
      dirs.emplace_back(t.dirs(static_cast<std::int32_t>(r)));
    RecordsFile f;
    // The count must equal the number of entries the loop below writes, so both leave out dead
    // ones. Folder rows are all kept, in order, so parent numbers stay valid.
    f.header(t.path, t.volumeUUID, t.lastScan, dirs).u32(static_cast<std::uint32_t>(t.aliveCount()));
    for (std::size_t i = 0; i < t.count(); ++i)
      if (t.alive(i))
        f.entry(t.parent()[i], t.names(i), t.isFolder(i) ? 1 : 0, t.size()[i], t.mtime()[i],
                t.btime()[i], t.added()[i]);
    return f.s;
  }
};

}  // namespace qvn::test

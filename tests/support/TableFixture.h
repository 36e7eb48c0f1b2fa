#pragma once
// Builds place tables in memory for tests and benchmarks: entries are written in the index-file
// format and decoded, so every derived column (folded names, kinds, extension codes, logo
// flags, tags, the folder map) comes from the table's own rules. Header only.
//
//   TableFixture f("/home/a");
//   f.folder("Clients");                    // entry "Clients" in the top folder, and its row
//   f.file("Clients/Acme/Logo.svg", 10, t); // rows "Clients/Acme" made on demand
//   std::unique_ptr<RootIndex> t = f.table();

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/RootIndex.h"

namespace qvn::test {

class TableFixture {
 public:
  explicit TableFixture(std::string placePath) : path_(std::move(placePath)) { dir(""); }

  // The folder row of `rel` (made with its parents when new). No entry is added.
  std::int32_t dir(std::string_view rel) {
    auto it = rows_.find(std::string(rel));
    if (it != rows_.end()) return it->second;
    if (!rel.empty()) {
      std::size_t slash = rel.rfind('/');
      dir(slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash));
    }
    auto id = static_cast<std::int32_t>(rowNames_.size());
    rowNames_.emplace_back(rel);
    rows_.emplace(std::string(rel), id);
    return id;
  }

  // A file entry at `rel` (its folder row made on demand).
  TableFixture& file(std::string_view rel, std::int64_t size, double mtime, double btime = 0,
                     double added = 0) {
    add(rel, false, size, mtime, btime, added);
    return *this;
  }

  // A folder entry at `rel`, and its folder row.
  TableFixture& folder(std::string_view rel, double mtime = 0, double btime = 0, double added = 0) {
    add(rel, true, 0, mtime, btime, added);
    dir(rel);
    return *this;
  }

  std::size_t entryCount() const { return entries_.size(); }

  // The index-file bytes.
  std::string bytes() const {
    std::string out;
    u32(out, 0x51564E31);
    text(out, path_);
    text(out, "");
    f64(out, 0);
    u32(out, static_cast<std::uint32_t>(rowNames_.size()));
    for (const std::string& r : rowNames_) text(out, r);
    u32(out, static_cast<std::uint32_t>(entries_.size()));
    for (const Entry& e : entries_) {
      u32(out, static_cast<std::uint32_t>(e.parent));
      text(out, e.name);
      out.push_back(e.folder ? 1 : 0);
      u64(out, static_cast<std::uint64_t>(e.size));
      f64(out, e.mtime);
      f64(out, e.btime);
      f64(out, e.added);
    }
    return out;
  }

  std::unique_ptr<RootIndex> table() const { return RootIndex::decode(bytes()); }

 private:
  struct Entry {
    std::int32_t parent;
    std::string name;
    bool folder;
    std::int64_t size;
    double mtime, btime, added;
  };

  void add(std::string_view rel, bool folder, std::int64_t size, double mtime, double btime,
           double added) {
    std::size_t slash = rel.rfind('/');
    std::string_view parentRel = slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
    std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    std::int32_t parent = dir(parentRel);
    entries_.push_back(Entry{parent, std::string(name), folder, size, mtime, btime, added});
  }

  static void u32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  }
  static void u64(std::string& out, std::uint64_t v) {
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  }
  static void f64(std::string& out, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u64(out, bits);
  }
  static void text(std::string& out, std::string_view s) {
    u32(out, static_cast<std::uint32_t>(s.size()));
    out.append(s);
  }

  std::string path_;
  std::vector<std::string> rowNames_;
  std::map<std::string, std::int32_t> rows_;
  std::vector<Entry> entries_;
};

}  // namespace qvn::test

#pragma once
// Index files written straight in the index file format (layout in engine/IndexFile.cpp), so
// that a benchmark can have a place of a million entries without a million files on disk.

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace qvn::bench {

class IndexEncoder {
 public:
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out_.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  }
  void u64(std::uint64_t v) {
    for (int k = 0; k < 8; ++k) out_.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  }
  void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
  void text(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out_ += s;
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

inline const char* const kIndexExts[] = {".txt", ".pdf", ".jpg", ".docx", ".svg", ".mp4", ".zip", ".cpp"};

// A place of `entries` entries: `real` folders "changed/c<k>" with `filesPerFolder` files
// "f<n>.txt" each, and the rest in 100-entry folders "s<k>" holding files named
// "Report <i> draft" with one of eight extensions in turn. Files are 1234 bytes, modified at
// 1.6e9, created at 1.5e9, added at 1.6e9; the table was scanned at 1.7e9.
inline std::string placeIndexFile(const std::string& place, std::int64_t entries, int real = 0,
                                  int filesPerFolder = 10) {
  std::vector<std::string> folders{""};
  struct Entry {
    std::int32_t parent;
    std::string name;
    bool folder;
  };
  std::vector<Entry> list;
  if (real > 0) {
    folders.push_back("changed");
    list.push_back({0, "changed", true});
    for (int k = 0; k < real; ++k) {
      std::int32_t id = static_cast<std::int32_t>(folders.size());
      folders.push_back("changed/c" + std::to_string(k));
      list.push_back({1, "c" + std::to_string(k), true});
      for (int f = 0; f < filesPerFolder; ++f) list.push_back({id, "f" + std::to_string(f) + ".txt", false});
    }
  }
  for (std::int64_t i = static_cast<std::int64_t>(list.size()); i < entries;) {
    std::int32_t id = static_cast<std::int32_t>(folders.size());
    std::string rel = "s" + std::to_string(id);
    folders.push_back(rel);
    list.push_back({0, rel, true});
    ++i;
    for (int f = 0; f < 99 && i < entries; ++f, ++i)
      list.push_back({id, "Report " + std::to_string(i) + " draft" + kIndexExts[i % 8], false});
  }
  IndexEncoder e;
  e.u32(0x51564E31);
  e.text(place);
  e.text("");
  e.f64(1.7e9);
  e.u32(static_cast<std::uint32_t>(folders.size()));
  for (const std::string& f : folders) e.text(f);
  e.u32(static_cast<std::uint32_t>(list.size()));
  for (const Entry& en : list) {
    e.u32(static_cast<std::uint32_t>(en.parent));
    e.text(en.name);
    e.u8(en.folder ? 1 : 0);
    e.u64(en.folder ? 0 : 1234);
    e.f64(1.6e9);
    e.f64(1.5e9);
    e.f64(1.6e9);
  }
  return e.take();
}

}  // namespace qvn::bench

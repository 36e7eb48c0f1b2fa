/*
 * Walks bookmark bytes from the header through a chain of tables to the path entry, then joins the
 * strings it refers to. Reader holds a view of the caller's bytes, so these must outlive the call.
 * path() cuts the view to the recorded length and sets base_ first; offsets in tables and items
 * count from base_, and u32() relies on its callers having checked the range.
 */
#include "platform/Bookmark.h"

#include <set>

namespace qvn {
namespace {

constexpr std::uint32_t kTocMagic = 0xFFFFFFFE;
constexpr std::uint32_t kTypeString = 0x0101;
constexpr std::uint32_t kTypeArray = 0x0601;
constexpr int kMaxTocs = 64;
constexpr std::size_t kHeaderMin = 16;
constexpr std::size_t kMaxPath = 65536;

class Reader {
 public:
  explicit Reader(std::string_view d) : d_(d) {}

  std::optional<std::string> path() {
    if (d_.size() < kHeaderMin + 4 || d_.substr(0, 4) != "book") return std::nullopt;
    std::uint32_t total = u32(4);
    std::uint32_t headerSize = u32(12);
    // The recorded length bounds the data; a shorter buffer bounds it further.
    if (total < d_.size()) d_ = d_.substr(0, total);
    if (d_.size() < kHeaderMin + 4) return std::nullopt;
    // The upper limit leaves four bytes after the header, which the read of the first table's
    // offset needs.
    if (headerSize < kHeaderMin || headerSize > d_.size() - 4) return std::nullopt;
    base_ = headerSize;
    std::uint64_t toc = u32(base_);
    std::set<std::uint64_t> seen;
    for (int n = 0; n < kMaxTocs && toc != 0; ++n) {
      if (!seen.insert(toc).second) return std::nullopt;  // a loop of tables
      // Both parts come from 32-bit fields, so the 64-bit sum cannot wrap.
      std::uint64_t at = base_ + toc;
      if (!fits(at, 20) || u32(at + 4) != kTocMagic) return std::nullopt;
      std::uint64_t next = u32(at + 12);
      std::uint64_t count = u32(at + 16);
      // Dividing the room left by the entry size avoids a product: with 40 bytes after the table's
      // head, at most 3 entries of 12 bytes are accepted.
      if (count > (d_.size() - (at + 20)) / 12) return std::nullopt;
      for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t e = at + 20 + i * 12;
        // The first path entry decides; if its components are unusable, later tables are not
        // tried.
        if (u32(e) == Bookmark::kPathKey) return components(u32(e + 4));
      }
      toc = next;
    }
    return std::nullopt;
  }

 private:
  // Subtracting from the size, after checking `at`, avoids an overflow that at + n could have.
  bool fits(std::uint64_t at, std::uint64_t n) const { return at <= d_.size() && n <= d_.size() - at; }
  std::uint32_t u32(std::uint64_t at) const {
    std::uint32_t v = 0;
    // Little-endian, taken from the highest byte down: 04 10 00 00 gives 0x1004.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(d_[static_cast<std::size_t>(at) + i]);
    return v;
  }

  // An item: its length and type, then its bytes. Returns false when it does not fit.
  bool item(std::uint64_t offset, std::uint32_t& type, std::string_view& bytes) const {
    std::uint64_t at = base_ + offset;
    if (!fits(at, 8)) return false;
    std::uint32_t length = u32(at);
    type = u32(at + 4);
    if (!fits(at + 8, length)) return false;
    bytes = d_.substr(static_cast<std::size_t>(at + 8), length);
    return true;
  }

  std::optional<std::string> components(std::uint64_t offset) const {
    std::uint32_t type;
    std::string_view list;
    if (!item(offset, type, list) || type != kTypeArray || list.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < list.size(); i += 4) {
      std::uint32_t ref = 0;
      for (int b = 3; b >= 0; --b) ref = (ref << 8) | static_cast<std::uint8_t>(list[i + b]);
      std::uint32_t t;
      std::string_view name;
      if (!item(ref, t, name) || t != kTypeString) return std::nullopt;
      // A component holding a slash, or one that is "." or "..", would change which folder the
      // joined path names.
      if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
          name.find('\0') != std::string_view::npos)
        return std::nullopt;
      out += '/';
      out += name;
      if (out.size() > kMaxPath) return std::nullopt;
    }
    // An array without components stands for the root.
    if (out.empty()) out.assign(1, '/');
    return out;
  }

  std::string_view d_;
  std::uint64_t base_ = 0;
};

}  // namespace

std::optional<std::string> Bookmark::path(std::string_view data) { return Reader(data).path(); }

std::optional<std::string> Bookmark::path(const std::vector<std::uint8_t>& data) {
  return path(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace qvn

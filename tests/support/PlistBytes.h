#pragma once
// Builders of the outside formats the readers take: binary property lists ("bplist00") and
// bookmark data ("book"). Tests build their fixtures with them and then damage the bytes.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qvn::test {

class BplistWriter {
 public:
  using Ref = std::uint64_t;

  Ref boolean(bool v) { return leaf(std::string(1, static_cast<char>(v ? 0x09 : 0x08))); }
  Ref integer(std::int64_t v) {
    std::string s(1, static_cast<char>(0x13));
    s += be(static_cast<std::uint64_t>(v), 8);
    return leaf(s);
  }
  Ref smallInteger(std::uint8_t v) { return leaf(std::string{'\x10', static_cast<char>(v)}); }
  Ref real(double v) {
    std::uint64_t raw;
    std::memcpy(&raw, &v, 8);
    return leaf(std::string(1, '\x23') + be(raw, 8));
  }
  Ref date(double v) {
    std::uint64_t raw;
    std::memcpy(&raw, &v, 8);
    return leaf(std::string(1, '\x33') + be(raw, 8));
  }
  Ref data(const std::string& bytes) { return leaf(head(0x4, bytes.size()) + bytes); }
  Ref ascii(const std::string& s) { return leaf(head(0x5, s.size()) + s); }
  Ref utf16(const std::u16string& s) {
    std::string out = head(0x6, s.size());
    for (char16_t c : s) out += be(c, 2);
    return leaf(out);
  }
  Ref uid(std::uint64_t v, int bytes = 1) {
    return leaf(std::string(1, static_cast<char>(0x80 | (bytes - 1))) + be(v, static_cast<std::size_t>(bytes)));
  }
  Ref array(std::vector<Ref> refs) { return container(0xA, std::move(refs)); }
  Ref set(std::vector<Ref> refs) { return container(0xC, std::move(refs)); }
  Ref dict(const std::vector<std::pair<Ref, Ref>>& pairs) {
    std::vector<Ref> refs;
    for (const auto& p : pairs) refs.push_back(p.first);
    for (const auto& p : pairs) refs.push_back(p.second);
    Object o;
    o.high = 0xD;
    o.count = pairs.size();
    o.refs = std::move(refs);
    objects_.push_back(std::move(o));
    return objects_.size() - 1;
  }
  // A raw object, bytes as they stand.
  Ref raw(const std::string& bytes) { return leaf(bytes); }
  // Lets a container name a reference that is added later (for circles).
  void setRefs(Ref container, std::vector<Ref> refs) {
    Object& o = objects_[container];
    o.count = o.high == 0xD ? refs.size() / 2 : refs.size();
    o.refs = std::move(refs);
  }

  // The file. Reference and offset sizes are chosen to fit unless given.
  std::string finish(Ref top, int refSize = 0, int offsetSize = 0) const {
    if (refSize == 0) refSize = objects_.size() <= 0xFF ? 1 : objects_.size() <= 0xFFFF ? 2 : 4;
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const Object& o : objects_) {
      offsets.push_back(out.size());
      if (o.high == 0) {
        out += o.bytes;
      } else {
        out += head(o.high, o.count);
        for (Ref r : o.refs) out += be(r, static_cast<std::size_t>(refSize));
      }
    }
    std::uint64_t tableOffset = out.size();
    if (offsetSize == 0) offsetSize = tableOffset <= 0xFF ? 1 : tableOffset <= 0xFFFF ? 2 : 4;
    for (std::uint64_t off : offsets) out += be(off, static_cast<std::size_t>(offsetSize));
    out += std::string(6, '\0');
    out += static_cast<char>(offsetSize);
    out += static_cast<char>(refSize);
    out += be(objects_.size(), 8);
    out += be(top, 8);
    out += be(tableOffset, 8);
    return out;
  }

  static std::string be(std::uint64_t v, std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[n - 1 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  }

 private:
  struct Object {
    int high = 0;  // 0: a leaf in `bytes`
    std::string bytes;
    std::uint64_t count = 0;
    std::vector<Ref> refs;
  };

  static std::string head(int high, std::uint64_t count) {
    if (count < 15) return std::string(1, static_cast<char>((high << 4) | static_cast<int>(count)));
    std::string s(1, static_cast<char>((high << 4) | 0xF));
    if (count <= 0xFF) return s + '\x10' + be(count, 1);
    if (count <= 0xFFFF) return s + '\x11' + be(count, 2);
    return s + '\x12' + be(count, 4);
  }
  Ref leaf(std::string bytes) {
    Object o;
    o.bytes = std::move(bytes);
    objects_.push_back(std::move(o));
    return objects_.size() - 1;
  }
  Ref container(int high, std::vector<Ref> refs) {
    Object o;
    o.high = high;
    o.count = refs.size();
    o.refs = std::move(refs);
    objects_.push_back(std::move(o));
    return objects_.size() - 1;
  }

  std::vector<Object> objects_;
};

// Bookmark data: a 48-byte header ("book", total size, version, header size), then the data
// area: the offset of the first table of contents, typed items (length, type, bytes padded to
// four), and tables of contents (length, 0xFFFFFFFE, identifier, next table, count, entries of
// key, offset and a reserved word). Offsets count from the start of the data area.
class BookmarkWriter {
 public:
  static constexpr std::uint32_t kString = 0x0101, kData = 0x0201, kNumber = 0x0304, kArray = 0x0601;

  BookmarkWriter() { area_ = le(0); }  // the first table's offset, set by finish()

  std::uint32_t item(std::uint32_t type, const std::string& bytes) {
    std::uint32_t at = static_cast<std::uint32_t>(area_.size());
    area_ += le(static_cast<std::uint32_t>(bytes.size()));
    area_ += le(type);
    area_ += bytes;
    while (area_.size() % 4) area_ += '\0';
    return at;
  }
  std::uint32_t string(const std::string& s) { return item(kString, s); }
  std::uint32_t array(const std::vector<std::uint32_t>& offsets) {
    std::string b;
    for (std::uint32_t o : offsets) b += le(o);
    return item(kArray, b);
  }
  std::uint32_t pathItem(const std::vector<std::string>& components) {
    std::vector<std::uint32_t> offs;
    for (const std::string& c : components) offs.push_back(string(c));
    return array(offs);
  }
  std::uint32_t toc(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries, std::uint32_t next = 0,
                    std::uint32_t magic = 0xFFFFFFFE) {
    std::uint32_t at = static_cast<std::uint32_t>(area_.size());
    area_ += le(static_cast<std::uint32_t>(12 + entries.size() * 12));
    area_ += le(magic);
    area_ += le(1);
    area_ += le(next);
    area_ += le(static_cast<std::uint32_t>(entries.size()));
    for (const auto& [key, off] : entries) {
      area_ += le(key);
      area_ += le(off);
      area_ += le(0);
    }
    return at;
  }
  // Patches a word of the data area (for damaged fixtures and forward references).
  void patch(std::uint32_t at, std::uint32_t value) { area_.replace(at, 4, le(value)); }

  std::string finish(std::uint32_t firstToc) const {
    std::string a = area_;
    a.replace(0, 4, le(firstToc));
    std::string out = "book";
    out += le(static_cast<std::uint32_t>(48 + a.size()));
    out += le(0x10040000);
    out += le(48);
    out += std::string(32, '\0');
    return out + a;
  }

  // A whole bookmark recording the path of `components`, with a volume entry before it.
  static std::string forPath(const std::vector<std::string>& components) {
    BookmarkWriter w;
    std::uint32_t vol = w.string("/");
    std::uint32_t path = w.pathItem(components);
    std::uint32_t ids = w.item(kNumber, std::string(8, '\x01'));
    std::uint32_t t = w.toc({{0x2002, vol}, {0x1005, ids}, {0x1004, path}});
    return w.finish(t);
  }

  static std::string le(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  }

 private:
  std::string area_;
};

// A recent-documents list as archived: $objects holds "$null", the root dictionary, the items,
// the bookmarks (plain data, or a dictionary with "NS.data"), and class descriptions.
inline std::string recentDocumentsArchive() {
  BplistWriter w;
  auto kObjects = w.ascii("$objects"), kTop = w.ascii("$top"), kRoot = w.ascii("root"),
       kArchiver = w.ascii("$archiver"), kItems = w.ascii("items"), kClass = w.ascii("$class"),
       kClassName = w.ascii("$classname"), kNsObjects = w.ascii("NS.objects"), kNsData = w.ascii("NS.data"),
       kBookmark = w.ascii("Bookmark");
  auto null = w.ascii("$null");
  // References between archived values are UIDs, resolved through $objects.
  std::vector<BplistWriter::Ref> objects = {null};
  auto objs = [&](BplistWriter::Ref r) { objects.push_back(r); return objects.size() - 1; };
  std::size_t plainBookmark = objs(w.data(BookmarkWriter::forPath({"home", "me", "a.txt"})));
  std::size_t wrapped = objs(w.dict({{kNsData, w.data(BookmarkWriter::forPath({"home", "me", "b.txt"}))},
                                     {kClass, w.uid(1)}}));
  std::size_t item = objs(w.dict({{kBookmark, w.uid(plainBookmark)}}));
  std::size_t cls = objs(w.dict({{kClassName, w.ascii("NSMutableArray")}}));
  std::size_t list = objs(w.dict({{kNsObjects, w.array({w.uid(item), w.uid(wrapped), w.uid(99)})},
                                  {kClass, w.uid(cls)}}));
  std::size_t root = objs(w.dict({{kItems, w.uid(list)}}));
  auto objectsArray = w.array(objects);
  auto top = w.dict({{kArchiver, w.ascii("NSKeyedArchiver")},
                     {kTop, w.dict({{kRoot, w.uid(root)}, {w.ascii("dangling"), w.uid(1000, 2)}})},
                     {kObjects, objectsArray}});
  return w.finish(top);
}

}  // namespace qvn::test

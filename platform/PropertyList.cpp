/*
 * Turns the bytes of a property list into a PropertyList tree. parse picks a reader by the first
 * six bytes: BinaryReader checks the trailer and then follows object references recursively from
 * the top object, while XmlReader moves one cursor forward through the text by recursive descent.
 * Both refuse nesting beyond kMaxDepth, build dictionaries through DictBuilder and give up at the
 * first error, so a caller gets a whole tree or nothing. readFile puts a size-limited file read in
 * front of the same path.
 */
#include "platform/PropertyList.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/IsoDate.h"
#include "platform/StoredFile.h"
#include "platform/Utf8.h"

namespace qvn {

// Scans the entries in order, so the cost grows with the size of the dictionary. The pointer
// returned leads into this tree and lasts only as long as the dictionary is left unchanged.
const PropertyList* PropertyList::get(std::string_view key) const {
  const Dict* d = dict();
  if (!d) return nullptr;
  for (const auto& [k, v] : *d)
    if (k == key) return &v;
  return nullptr;
}

namespace {


// Builds a dictionary; a key given twice keeps its last value at its first place.
class DictBuilder {
 public:
  void reserve(std::size_t n) { dict_.reserve(n); }
  void put(std::string key, PropertyList value) {
    // The index gets its own copy of the key, which leaves `key` intact for the move below.
    // Putting a=1, b=2, a=3 leaves a=3 followed by b=2.
    auto [it, fresh] = where_.try_emplace(key, dict_.size());
    if (!fresh) {
      dict_[it->second].second = std::move(value);
      return;
    }
    dict_.emplace_back(std::move(key), std::move(value));
  }
  // Moves the entries out while the index keeps its old positions, so this has to be the last call
  // on a builder.
  PropertyList take() { return PropertyList(std::move(dict_)); }

 private:
  PropertyList::Dict dict_;
  // Holds positions in dict_ and not pointers, because growth of the vector would invalidate
  // pointers.
  std::unordered_map<std::string, std::size_t> where_;
};

// ---------------------------------------------------------------------------------------------
// The binary form: "bplist00", the objects, the offset table, a 32-byte trailer.

class BinaryReader {
 public:
  explicit BinaryReader(std::string_view b) : b_(b) {}

  std::optional<PropertyList> read() {
    // The least size covers the 8-byte header, one object byte and the trailer, so the trailer
    // reads below stay within the input.
    if (b_.size() < 8 + 1 + 32 || b_.substr(0, 8) != "bplist00") return std::nullopt;
    const std::size_t trailer = b_.size() - 32;
    offsetSize_ = byte(trailer + 6);
    refSize_ = byte(trailer + 7);
    std::uint64_t numObjects = be(trailer + 8, 8);
    std::uint64_t top = be(trailer + 16, 8);
    std::uint64_t tableOffset = be(trailer + 24, 8);
    // This has to precede the division by offsetSize_ below. Eight is also the most bytes that be
    // can pack into 64 bits.
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return std::nullopt;
    if (numObjects == 0 || top >= numObjects) return std::nullopt;
    // Offset 9 is the earliest possible table start: the header plus at least one byte of object.
    if (tableOffset < 9 || tableOffset > trailer) return std::nullopt;
    // The table must fit between its start and the trailer.
    if (numObjects > (trailer - tableOffset) / offsetSize_) return std::nullopt;
    // Every reference must be able to name every object.
    if (refSize_ < 8 && numObjects > (std::uint64_t(1) << (8 * refSize_))) return std::nullopt;
    // The table check bounds the object count by the input size, so the count fits std::size_t and
    // onPath_ stays no larger than the input.
    numObjects_ = numObjects;
    tableOffset_ = static_cast<std::size_t>(tableOffset);
    onPath_.assign(static_cast<std::size_t>(numObjects), 0);
    // An object is decoded again for every reference to it, so a few nested arrays that share
    // children could expand enormously. The budget caps that total: an input of 1000 bytes gets
    // 64000 + 4194304 = 4258304 units.
    budget_ = 64 * b_.size() + (std::size_t(4) << 20);
    PropertyList out;
    if (!object(top, 0, out)) return std::nullopt;
    return out;
  }

 private:
  std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(b_[at]); }
  // Big-endian unsigned of `n` bytes (1..8) at `at`; the caller checked the range.
  std::uint64_t be(std::size_t at, std::size_t n) const {
    std::uint64_t v = 0;
    // The bytes 01 2C give 1 * 256 + 44 = 300.
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | byte(at + i);
    return v;
  }
  // True when [at, at + n) lies inside the object area.
  bool fits(std::size_t at, std::uint64_t n) const { return at <= tableOffset_ && n <= tableOffset_ - at; }

  // Compares before subtracting, so the unsigned budget cannot wrap. Units are not given back,
  // even when the object that used them is dropped.
  bool spend(std::uint64_t units) {
    if (units > budget_) return false;
    budget_ -= static_cast<std::size_t>(units);
    return true;
  }

  // The length that follows a marker whose low nibble is `nibble`, at `pos` (moved past it).
  bool length(std::uint8_t nibble, std::size_t& pos, std::uint64_t& out) const {
    if (nibble != 0x0F) {
      out = nibble;
      return true;
    }
    if (!fits(pos, 1)) return false;
    std::uint8_t m = byte(pos);
    // Only an integer marker of 1, 2, 4 or 8 bytes may carry a length. After a marker with nibble
    // F, the bytes 11 01 2C mean two length bytes with the value 300, and pos moves on by 3.
    if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3) return false;
    std::size_t n = std::size_t(1) << (m & 0x0F);
    if (!fits(pos + 1, n)) return false;
    out = be(pos + 1, n);
    pos += 1 + n;
    return true;
  }

  // The caller must have checked that the reference bytes lie in the object area. A number beyond
  // the last object is refused here, which is what lets object index the offset table without a
  // test of its own.
  bool ref(std::size_t at, std::uint64_t& out) const {
    out = be(at, refSize_);
    return out < numObjects_;
  }

  // Decodes the object numbered `index` into `out`, calling itself through arrayBody and dictBody
  // for containers. Every visit costs budget, including repeated visits to the same object.
  bool object(std::uint64_t index, int depth, PropertyList& out) {
    if (depth > PropertyList::kMaxDepth) return false;
    if (!spend(sizeof(PropertyList))) return false;
    std::uint64_t offset = be(tableOffset_ + static_cast<std::size_t>(index) * offsetSize_, offsetSize_);
    // The offset must point behind the header and before the table, so at least the marker byte
    // can be read.
    if (offset < 8 || offset >= tableOffset_) return false;
    std::size_t pos = static_cast<std::size_t>(offset);
    const std::uint8_t marker = byte(pos++);
    const std::uint8_t high = marker >> 4, low = marker & 0x0F;
    switch (high) {
      case 0x0:
        if (marker == 0x08 || marker == 0x09) {
          out = PropertyList(marker == 0x09);
          return true;
        }
        return false;  // null and fill bytes are no values
      case 0x1: {
        // The nibble is a power of two: 0 to 4 stand for 1, 2, 4, 8 and 16 bytes.
        if (low > 4) return false;
        std::size_t n = std::size_t(1) << low;
        if (!fits(pos, n)) return false;
        std::int64_t v;
        if (n == 16) {
          v = static_cast<std::int64_t>(be(pos + 8, 8));  // 128-bit: the low 64 bits
        } else {
          // One byte FF reads as 255, while eight bytes FF read as -1.
          v = static_cast<std::int64_t>(be(pos, n));  // 8 bytes are signed, fewer unsigned
        }
        out = PropertyList(v);
        return true;
      }
      case 0x2: {
        if (low == 2) {
          if (!fits(pos, 4)) return false;
          // be yields the bit pattern as a number in host order, so copying its bytes gives the
          // right float on either byte order: 3F C0 00 00 becomes 1.5.
          std::uint32_t raw = static_cast<std::uint32_t>(be(pos, 4));
          float f;
          std::memcpy(&f, &raw, 4);
          out = PropertyList(static_cast<double>(f));
          return true;
        }
        if (low == 3) {
          if (!fits(pos, 8)) return false;
          std::uint64_t raw = be(pos, 8);
          double d;
          std::memcpy(&d, &raw, 8);
          out = PropertyList(d);
          return true;
        }
        return false;
      }
      case 0x3: {
        if (marker != 0x33 || !fits(pos, 8)) return false;
        std::uint64_t raw = be(pos, 8);
        double d;
        std::memcpy(&d, &raw, 8);
        out = PropertyList(PropertyList::Date{d});
        return true;
      }
      case 0x4: {
        std::uint64_t n;
        // The order matters: length moves pos to the payload, fits proves that the bytes exist,
        // and spend charges for them, all before any memory is taken.
        if (!length(low, pos, n) || !fits(pos, n) || !spend(n)) return false;
        const auto* p = reinterpret_cast<const std::uint8_t*>(b_.data() + pos);
        out = PropertyList(PropertyList::Data(p, p + n));
        return true;
      }
      case 0x5: {
        std::uint64_t n;
        // Latin-1 characters from 0x80 up take two bytes in UTF-8, hence the double charge. fits
        // has already bounded n, so the product cannot wrap.
        if (!length(low, pos, n) || !fits(pos, n) || !spend(2 * n)) return false;
        std::string s;
        s.reserve(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < n; ++i) Utf8::append(s, byte(pos + i));  // Latin-1 as UTF-8
        out = PropertyList(std::move(s));
        return true;
      }
      case 0x6: {
        std::uint64_t n;
        // n counts 16-bit units, not bytes. It is compared with tableOffset_ first so that 2 * n
        // and 3 * n cannot wrap. The charge is three because one unit becomes at most three bytes
        // of UTF-8.
        if (!length(low, pos, n) || n > tableOffset_ || !fits(pos, 2 * n) || !spend(3 * n)) return false;
        std::string s;
        s.reserve(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
          std::uint32_t u = static_cast<std::uint32_t>(be(pos + 2 * i, 2));
          if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
            std::uint32_t u2 = static_cast<std::uint32_t>(be(pos + 2 * (i + 1), 2));
            if (u2 >= 0xDC00 && u2 < 0xE000) {
              // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i
              // then passes over the second half.
              Utf8::append(s, 0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00));
              ++i;
              continue;
            }
          }
          if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;  // a lone surrogate
          Utf8::append(s, u);
        }
        out = PropertyList(std::move(s));
        return true;
      }
      case 0x8: {
        // The nibble holds the byte count less one, so 0 means a single byte.
        std::size_t n = std::size_t(low) + 1;
        if (n > 8 || !fits(pos, n)) return false;
        out = PropertyList(PropertyList::Uid{be(pos, n)});
        return true;
      }
      // The 0xA and 0xC markers both become a plain array; the result does not tell them apart.
      case 0xA:
      case 0xC:
      case 0xD: {
        std::uint64_t n;
        if (!length(low, pos, n)) return false;
        const std::uint64_t slots = high == 0xD ? 2 : 1;
        // Bounding n first keeps the product from wrapping, since slots * refSize_ is at most 16.
        if (n > tableOffset_ || !fits(pos, n * slots * refSize_)) return false;
        // Charged before the bodies reserve room for n entries. The children are charged again
        // when they are decoded.
        if (!spend(n * sizeof(PropertyList))) return false;
        std::size_t i = static_cast<std::size_t>(index);
        // The flag marks containers that are being decoded right now, not ones seen before. Two
        // parents may therefore share a child, while a loop back to an open ancestor fails.
        if (onPath_[i]) return false;  // a container inside itself
        onPath_[i] = 1;
        bool ok = high == 0xD ? dictBody(pos, static_cast<std::size_t>(n), depth, out)
                              : arrayBody(pos, static_cast<std::size_t>(n), depth, out);
        // Cleared on failure as well as success, so the flag covers exactly the time the container
        // is open.
        onPath_[i] = 0;
        return ok;
      }
      default:
        // The remaining kinds, 0x7, 0x9, 0xB, 0xE and 0xF, fail the whole parse instead of being
        // skipped.
        return false;
    }
  }

  bool arrayBody(std::size_t pos, std::size_t n, int depth, PropertyList& out) {
    PropertyList::Array items;
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t r;
      if (!ref(pos + i * refSize_, r)) return false;
      // The slot is created first so that the child is decoded in place.
      items.emplace_back();
      if (!object(r, depth + 1, items.back())) return false;
    }
    out = PropertyList(std::move(items));
    return true;
  }

  bool dictBody(std::size_t pos, std::size_t n, int depth, PropertyList& out) {
    DictBuilder dict;
    dict.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t kr, vr;
      // All key references come first, then all value references. With n = 3 and one-byte
      // references, the second key is at pos + 1 and its value at pos + 4.
      if (!ref(pos + i * refSize_, kr) || !ref(pos + (n + i) * refSize_, vr)) return false;
      PropertyList key, value;
      // A key may use either string encoding, but an object of another type in its place is an
      // error.
      if (!object(kr, depth + 1, key) || !key.string()) return false;
      if (!object(vr, depth + 1, value)) return false;
      dict.put(*key.string(), std::move(value));
    }
    out = dict.take();
    return true;
  }

  // Borrowed from the caller and needed only during read; decoded values hold copies.
  std::string_view b_;
  std::size_t offsetSize_ = 0, refSize_ = 0;
  std::uint64_t numObjects_ = 0;
  // Also the end of the object area, which fits measures against.
  std::size_t tableOffset_ = 0;
  std::vector<std::uint8_t> onPath_;
  std::size_t budget_ = 0;
};


// ---------------------------------------------------------------------------------------------
// The XML form: <plist> around one value; dict, array, key, string, data, date, integer, real,
// true, false. No entity definitions are honoured beyond the five predefined ones and character
// references.

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// '/' is not a name character, so the name in <true/> ends before the slash.
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':';
}

// Returns a view into the same characters, so the argument's storage must outlive the result.
std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// White space may stand anywhere, and after the first '=' only more '=' or white space may follow.
// The number of '=' is not checked. "TQ==" collects 12 bits, 19 * 64 + 16 = 1232; shifting out the
// lower 4 gives 77, the letter M, and those 4 bits are dropped.
std::optional<PropertyList::Data> decodeBase64(std::string_view text) {
  PropertyList::Data out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t acc = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    if (isSpace(c)) continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    int v = base64Value(c);
    if (v < 0 || padding) return std::nullopt;
    // Bits already written out stay in acc and fall off the top in time; the mask below hides them
    // until then.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// Each parsing step leaves p_ just behind what it consumed. After a failure the cursor may stand
// anywhere, which is fine because read then gives up.
class XmlReader {
 public:
  explicit XmlReader(std::string_view s) : s_(s) {}

  std::optional<PropertyList> read() {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") p_ = 3;  // byte-order mark
    if (!skipMisc()) return std::nullopt;
    Tag tag;
    if (!openTag(tag)) return std::nullopt;
    PropertyList out;
    if (tag.name == "plist") {
      if (tag.empty) return std::nullopt;
      if (!skipMisc()) return std::nullopt;
      Tag inner;
      // A value inside <plist> starts at depth 1, while a bare value without that wrapper is also
      // accepted and starts at 0.
      if (!openTag(inner) || !value(inner, 1, out)) return std::nullopt;
      if (!skipMisc() || !closeTag("plist")) return std::nullopt;
    } else if (!value(tag, 0, out)) {
      return std::nullopt;
    }
    // Only white space, comments and the like may follow the value; any other trailing text
    // refuses the whole input.
    if (!skipMisc() || p_ != s_.size()) return std::nullopt;
    return out;
  }

 private:
  struct Tag {
    std::string_view name;
    bool empty = false;  // <name/>
  };

  bool startsWith(std::string_view what) const { return s_.substr(p_, what.size()) == what; }

  bool skipPast(std::string_view end) {
    std::size_t at = s_.find(end, p_);
    if (at == std::string_view::npos) return false;
    p_ = at + end.size();
    return true;
  }

  // White space, comments, processing instructions and the document type declaration.
  bool skipMisc() {
    for (;;) {
      while (p_ < s_.size() && isSpace(s_[p_])) ++p_;
      if (startsWith("<!--")) {
        if (!skipPast("-->")) return false;
      } else if (startsWith("<?")) {
        if (!skipPast("?>")) return false;
      } else if (startsWith("<!DOCTYPE")) {
        // Skips the 9 characters of the opener. A '>' within square brackets does not end the
        // declaration, and entities declared there are passed over unread.
        std::size_t q = p_ + 9;
        int brackets = 0;
        while (q < s_.size() && (s_[q] != '>' || brackets > 0)) {
          if (s_[q] == '[') ++brackets;
          if (s_[q] == ']') --brackets;
          ++q;
        }
        if (q >= s_.size()) return false;
        p_ = q + 1;
      } else {
        return true;
      }
    }
  }

  // Reads a start tag up to its '>' and keeps just the name and whether the element is empty. The
  // name is a view into the input.
  bool openTag(Tag& tag) {
    if (p_ >= s_.size() || s_[p_] != '<') return false;
    std::size_t q = p_ + 1;
    std::size_t nameStart = q;
    while (q < s_.size() && isNameChar(s_[q])) ++q;
    if (q == nameStart) return false;
    tag.name = s_.substr(nameStart, q - nameStart);
    // Attributes are skipped; quoted values may hold '>'.
    char quote = 0;
    while (q < s_.size()) {
      char c = s_[q];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      } else if (c == '<') {
        return false;
      }
      ++q;
    }
    if (q >= s_.size()) return false;
    // The slash counts only directly before the '>', also when attributes stand in between.
    tag.empty = q > nameStart && s_[q - 1] == '/';
    p_ = q + 1;
    return true;
  }

  bool closeTag(std::string_view name) {
    if (!startsWith("</")) return false;
    std::size_t q = p_ + 2;
    if (s_.substr(q, name.size()) != name) return false;
    q += name.size();
    while (q < s_.size() && isSpace(s_[q])) ++q;
    // Only white space may separate the name from '>', so </dictx> does not close a dict.
    if (q >= s_.size() || s_[q] != '>') return false;
    p_ = q + 1;
    return true;
  }

  // Character data up to the closing tag of `name`: entities and CDATA sections are decoded;
  // any element inside is an error.
  bool text(const Tag& tag, std::string& out) {
    // There is no closing tag to look for, so <string/> gives the empty string.
    if (tag.empty) return true;
    for (;;) {
      if (p_ >= s_.size()) return false;
      char c = s_[p_];
      if (c == '<') {
        if (startsWith("<![CDATA[")) {
          std::size_t end = s_.find("]]>", p_ + 9);
          if (end == std::string_view::npos) return false;
          // CDATA content is copied as it stands: an "&amp;" inside it stays five characters.
          out.append(s_.substr(p_ + 9, end - p_ - 9));
          p_ = end + 3;
        } else if (startsWith("<!--")) {
          // A comment is dropped without splitting the text, so "a<!-- x -->b" gives "ab".
          if (!skipPast("-->")) return false;
        } else {
          return closeTag(tag.name);
        }
      } else if (c == '&') {
        if (!entity(out)) return false;
      } else {
        std::size_t end = s_.find_first_of("<&", p_);
        // Text that runs to the end of the input has lost its closing tag.
        if (end == std::string_view::npos) return false;
        out.append(s_.substr(p_, end - p_));
        p_ = end;
      }
    }
  }

  bool entity(std::string& out) {
    std::size_t semi = s_.find(';', p_);
    // The distance limit rejects a stray '&' whose next ';' is far off. The longest plain form,
    // "&#x10FFFF;", has a distance of 9 and passes.
    if (semi == std::string_view::npos || semi - p_ > 12) return false;
    std::string_view name = s_.substr(p_ + 1, semi - p_ - 1);
    p_ = semi + 1;
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.size() >= 2 && name[0] == '#') {
      std::uint32_t cp = 0;
      std::string_view digits = name.substr(1);
      int base = 10;
      // "&#65;" and "&#x41;" both give A. The name has at least two characters here, so digits[0]
      // exists.
      if (digits[0] == 'x' || digits[0] == 'X') {
        digits.remove_prefix(1);
        base = 16;
      }
      if (digits.empty()) return false;
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, base);
      if (ec != std::errc() || ptr != digits.data() + digits.size()) return false;
      // Zero, surrogates and numbers past the end of Unicode are refused, so they never reach
      // Utf8::append.
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
      Utf8::append(out, cp);
    } else {
      return false;
    }
    return true;
  }

  // Expects the start tag to be consumed already and, on success, leaves the cursor behind the
  // matching end tag. Containers recurse with depth + 1.
  bool value(const Tag& tag, int depth, PropertyList& out) {
    if (depth > PropertyList::kMaxDepth) return false;
    const std::string_view n = tag.name;
    if (n == "dict") {
      DictBuilder dict;
      if (!tag.empty) {
        for (;;) {
          if (!skipMisc()) return false;
          // The end tag is looked for only where a key could start, so a key without a value is an
          // error.
          if (startsWith("</")) {
            if (!closeTag("dict")) return false;
            break;
          }
          Tag keyTag;
          if (!openTag(keyTag) || keyTag.name != "key") return false;
          std::string key;
          if (!text(keyTag, key) || !skipMisc()) return false;
          Tag valueTag;
          PropertyList v;
          if (!openTag(valueTag) || !value(valueTag, depth + 1, v)) return false;
          dict.put(std::move(key), std::move(v));
        }
      }
      out = dict.take();
      // The XML form writes an archive reference as a dictionary of one "CF$UID" integer.
      const PropertyList::Dict& d = *out.dict();
      // The Uid is built from d before the assignment replaces the dictionary that d refers to. A
      // negative number leaves an ordinary dictionary.
      if (d.size() == 1 && d[0].first == "CF$UID" && d[0].second.integer() && *d[0].second.integer() >= 0)
        out = PropertyList(PropertyList::Uid{static_cast<std::uint64_t>(*d[0].second.integer())});
      return true;
    }
    if (n == "array") {
      PropertyList::Array items;
      if (!tag.empty) {
        for (;;) {
          if (!skipMisc()) return false;
          if (startsWith("</")) {
            if (!closeTag("array")) return false;
            break;
          }
          Tag itemTag;
          items.emplace_back();
          if (!openTag(itemTag) || !value(itemTag, depth + 1, items.back())) return false;
        }
      }
      out = PropertyList(std::move(items));
      return true;
    }
    if (n == "true" || n == "false") {
      std::string t;
      // <true> </true> is accepted like <true/>, but other text inside is not.
      if (!text(tag, t) || !trim(t).empty()) return false;
      out = PropertyList(n == "true");
      return true;
    }
    // The remaining kinds all hold plain text, so it is read once here. An unknown element falls
    // through to the final return and fails the parse.
    std::string t;
    if (!text(tag, t)) return false;
    if (n == "string") {
      out = PropertyList(std::move(t));
      return true;
    }
    if (n == "data") {
      auto d = decodeBase64(t);
      if (!d) return false;
      out = PropertyList(std::move(*d));
      return true;
    }
    if (n == "date") {
      auto secs = IsoDate::parse(t);
      if (!secs) return false;
      // Subtracting the constant moves the count to the 2001 epoch that Date uses.
      out = PropertyList(PropertyList::Date{*secs - IsoDate::kSince1970To2001});
      return true;
    }
    if (n == "integer") {
      std::string_view v = trim(t);
      if (!v.empty() && v[0] == '+') v.remove_prefix(1);
      bool negative = !v.empty() && v[0] == '-';
      // The sign goes before the base prefix is looked for, so "-0x10" gives -16.
      if (negative) v.remove_prefix(1);
      int base = 10;
      if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        v.remove_prefix(2);
        base = 16;
      }
      if (v.empty()) return false;
      std::uint64_t u = 0;
      auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), u, base);
      if (ec != std::errc() || ptr != v.data() + v.size()) return false;
      std::int64_t result;
      if (negative) {
        // The negative side reaches one further than the positive: 9223372036854775808 is allowed
        // with a minus sign. Negating the unsigned value avoids overflow in signed arithmetic.
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1) return false;
        result = static_cast<std::int64_t>(0 - u);
      } else {
        // 18446744073709551615 is therefore stored as -1.
        result = static_cast<std::int64_t>(u);  // values above the signed range keep their bits
      }
      out = PropertyList(result);
      return true;
    }
    if (n == "real") {
      std::string_view v = trim(t);
      // std::from_chars takes neither a leading '+' nor white space, so both are removed by hand.
      if (!v.empty() && v[0] == '+') v.remove_prefix(1);
      if (v.empty()) return false;
      double d = 0;
      auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
      if (ec == std::errc::result_out_of_range) {
        d = (v[0] == '-' ? -1 : 1) * std::numeric_limits<double>::infinity();
      } else if (ec != std::errc() || ptr != v.data() + v.size()) {
        return false;
      }
      out = PropertyList(d);
      return true;
    }
    return false;
  }

  std::string_view s_;
  std::size_t p_ = 0;
};

}  // namespace

std::optional<PropertyList> PropertyList::parse(std::string_view bytes) {
  // Only the first six characters decide. Input with another version after "bplist" goes to the
  // binary reader, which refuses it, and is not tried as XML.
  if (bytes.substr(0, 6) == "bplist") return parseBinary(bytes);
  return parseXml(bytes);
}

std::optional<PropertyList> PropertyList::parseXml(std::string_view text) { return XmlReader(text).read(); }

std::optional<PropertyList> PropertyList::parseBinary(std::string_view bytes) {
  return BinaryReader(bytes).read();
}

std::optional<PropertyList> PropertyList::readFile(const std::string& path, std::size_t maxBytes) {
  StoredFile::Result read = StoredFile::read(path, maxBytes);
  if (!read) return std::nullopt;
  // The tree holds copies, so the file's bytes may be released on return.
  return parse(read.bytes);
}

}  // namespace qvn

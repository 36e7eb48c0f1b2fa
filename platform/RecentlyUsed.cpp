#include "platform/RecentlyUsed.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_set>

#include "platform/IsoDate.h"
#include "platform/Paths.h"
#include "platform/StoredFile.h"
#include "platform/Utf8.h"

namespace qvn {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }


// An attribute value with its references decoded, or nothing when it holds a reference that
// is no predefined entity or character reference (an entity of a document type, which is never
// expanded, or a stray "&"): such a value is not well-formed and is not read at all.
std::optional<std::string> decodeEntities(std::string_view v) {
  constexpr std::size_t kLongestReference = 12;  // "&#x0010FFFF;" and shorter
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '&') {
      out += v[i];
      continue;
    }
    std::size_t semi = v.substr(i, kLongestReference).find(';');
    if (semi == std::string_view::npos) return std::nullopt;
    std::string_view name = v.substr(i + 1, semi - 1);
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.size() >= 2 && name[0] == '#') {
      std::string_view digits = name.substr(1);
      int base = 10;
      if (digits[0] == 'x' || digits[0] == 'X') {
        digits.remove_prefix(1);
        base = 16;
      }
      std::uint32_t cp = 0;
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, base);
      if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || cp == 0 ||
          cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
        return std::nullopt;
      Utf8::append(out, cp);
    } else {
      return std::nullopt;
    }
    i += semi;
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

constexpr std::string_view kBookmarkTag = "<bookmark";
constexpr std::string_view kBookmarkEnd = "</bookmark";
// The element that carries a bookmark's MIME type, under any namespace prefix.
constexpr std::string_view kMimeTypeName = "mime-type";
constexpr std::string_view kFolderMimeType = "inode/directory";

// `at` begins with the tag `name` ("<bookmark"), followed by the end of the name.
bool isTag(std::string_view at, std::string_view name) {
  if (at.substr(0, name.size()) != name || at.size() == name.size()) return false;
  char c = at[name.size()];
  return isSpace(c) || c == '>' || c == '/';
}

// The attributes of a start tag, from just after its name, each handed to `onAttribute` with
// its references decoded (nothing for a value that is not well-formed).
struct Tag {
  std::size_t end = 0;  // just after the tag's ">"
  bool closed = false;  // the ">" was found
  bool empty = false;   // the tag ends in "/>": the element has no content
};
template <typename OnAttribute>
Tag readTag(std::string_view xml, std::size_t q, OnAttribute&& onAttribute) {
  Tag tag;
  while (q < xml.size()) {
    while (q < xml.size() && isSpace(xml[q])) ++q;
    if (q >= xml.size()) break;
    if (xml[q] == '>' || xml[q] == '/') {
      if (xml[q] == '/') {
        tag.empty = true;
        ++q;
      }
      if (q < xml.size() && xml[q] == '>') {
        tag.closed = true;
        ++q;
      }
      break;
    }
    std::size_t nameStart = q;
    while (q < xml.size() && !isSpace(xml[q]) && xml[q] != '=' && xml[q] != '>' && xml[q] != '/') ++q;
    std::string_view name = xml.substr(nameStart, q - nameStart);
    while (q < xml.size() && isSpace(xml[q])) ++q;
    if (q >= xml.size() || xml[q] != '=') {
      if (name.empty()) ++q;  // a stray character
      continue;               // an attribute without a value
    }
    ++q;
    while (q < xml.size() && isSpace(xml[q])) ++q;
    if (q >= xml.size() || (xml[q] != '"' && xml[q] != '\'')) continue;
    char quote = xml[q++];
    std::size_t end = xml.find(quote, q);
    if (end == std::string_view::npos) {
      q = xml.size();
      break;
    }
    onAttribute(name, decodeEntities(xml.substr(q, end - q)));
    q = end + 1;
  }
  tag.end = q;
  return tag;
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// The next tag called `name` ("<bookmark", "</bookmark") at or after a position, for positions
// that only grow: each search goes on from where the last one ended, so a text is searched
// once at most however many bookmarks it holds.
class NextTag {
 public:
  NextTag(std::string_view text, std::string_view name) : text_(text), name_(name) {}
  // The position of the tag's "<", or the text's size when there is none.
  std::size_t from(std::size_t pos) {
    if (searched_ && found_ >= pos) return found_;
    searched_ = true;
    for (found_ = text_.find(name_, pos); found_ != std::string_view::npos; found_ = text_.find(name_, found_ + 1))
      if (isTag(text_.substr(found_), name_)) return found_;
    found_ = text_.size();
    return found_;
  }

 private:
  std::string_view text_, name_;
  std::size_t found_ = 0;
  bool searched_ = false;
};

// The "type" of the first MIME-type element ("<mime:mime-type type=\"inode/directory\"/>",
// under any namespace prefix or none) in a bookmark's content, or empty.
std::string mimeTypeIn(std::string_view content) {
  for (std::size_t at = content.find(kMimeTypeName); at != std::string_view::npos;
       at = content.find(kMimeTypeName, at + 1)) {
    std::size_t nameStart = at;
    if (at > 0 && content[at - 1] == ':') {
      std::size_t s = at - 1;
      while (s > 0 && isNameChar(content[s - 1])) --s;
      if (s == at - 1) continue;  // an empty prefix
      nameStart = s;
    }
    if (nameStart == 0 || content[nameStart - 1] != '<') continue;
    std::size_t after = at + kMimeTypeName.size();
    if (after >= content.size()) break;
    if (!isSpace(content[after]) && content[after] != '/' && content[after] != '>') continue;
    std::string type;
    readTag(content, after, [&](std::string_view name, std::optional<std::string> value) {
      if (name == "type" && type.empty() && value) type = std::move(*value);
    });
    return type;
  }
  return {};
}

}  // namespace

std::optional<std::string> RecentlyUsed::pathOfFileUrl(std::string_view url) {
  if (!startsWithNoCase(url, "file:")) return std::nullopt;
  std::string_view rest = url.substr(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !startsWithNoCase(host, "localhost")) return std::nullopt;
    if (host.size() > 9) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  // A query or fragment is no part of the path (the path's own '?' and '#' are escaped).
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      if (i + 2 >= rest.size()) return std::nullopt;
      int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      char decoded = static_cast<char>(hi * 16 + lo);
      if (decoded == '\0') return std::nullopt;
      path += decoded;
      i += 2;
    } else {
      path += c;
    }
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::vector<RecentlyUsed::Entry> RecentlyUsed::parse(std::string_view xml) {
  std::vector<Entry> out;
  NextTag nextOpen(xml, kBookmarkTag), nextClose(xml, kBookmarkEnd);
  std::size_t p = 0;
  while (p < xml.size()) {
    std::size_t lt = xml.find('<', p);
    if (lt == std::string_view::npos) break;
    std::string_view at = xml.substr(lt);
    if (at.substr(0, 4) == "<!--") {
      std::size_t end = xml.find("-->", lt + 4);
      if (end == std::string_view::npos) break;
      p = end + 3;
      continue;
    }
    if (at.substr(0, 9) == "<![CDATA[") {
      std::size_t end = xml.find("]]>", lt + 9);
      if (end == std::string_view::npos) break;
      p = end + 3;
      continue;
    }
    if (!isTag(at, kBookmarkTag)) {
      p = lt + 1;
      continue;
    }
    std::optional<std::string> href, modified;
    Tag tag = readTag(xml, lt + kBookmarkTag.size(), [&](std::string_view name, std::optional<std::string> value) {
      if (name == "href") href = std::move(value);
      else if (name == "modified") modified = std::move(value);
    });
    if (!tag.closed) break;  // a tag cut off ends the reading
    p = tag.end;
    bool folder = false;
    if (!tag.empty) {
      // The bookmark's content runs to its end tag; a missing end tag ends it at the next
      // bookmark or at the end of the text.
      std::size_t end = std::min(nextOpen.from(p), nextClose.from(p));
      folder = mimeTypeIn(xml.substr(p, end - p)) == kFolderMimeType;
      p = end;
    }
    if (!href) continue;
    std::optional<std::string> path = pathOfFileUrl(*href);
    if (!path) continue;
    Entry e{std::move(*path), std::nullopt, folder};
    if (modified) e.modified = IsoDate::parse(*modified);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<RecentlyUsed::Entry> RecentlyUsed::distinctNewestFirst(std::vector<Entry> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.modified && b.modified) return *a.modified > *b.modified;
    return a.modified.has_value() && !b.modified.has_value();
  });
  std::vector<Entry> out;
  std::unordered_set<std::string> seen;
  for (Entry& e : entries)
    if (seen.insert(e.path).second) out.push_back(std::move(e));
  return out;
}

std::vector<std::string> RecentlyUsed::newestFirst(std::vector<Entry> entries) {
  std::vector<std::string> out;
  for (Entry& e : distinctNewestFirst(std::move(entries))) out.push_back(std::move(e.path));
  return out;
}

std::string RecentlyUsed::defaultFile() { return Paths::dataHome() + "/" + kFileName; }

std::vector<RecentlyUsed::Entry> RecentlyUsed::entries(const std::string& file) {
  constexpr std::size_t kMaxBytes = std::size_t(64) << 20;
  StoredFile::Result read = StoredFile::read(file, kMaxBytes);
  if (!read) return {};
  return distinctNewestFirst(parse(read.bytes));
}

std::vector<std::string> RecentlyUsed::paths(const std::string& file) {
  std::vector<std::string> out;
  for (Entry& e : entries(file)) out.push_back(std::move(e.path));
  return out;
}

}  // namespace qvn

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


// An attribute value with its entities decoded; an unknown entity is kept as it stands.
std::string decodeEntities(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '&') {
      out += v[i];
      continue;
    }
    std::size_t semi = v.find(';', i);
    if (semi == std::string_view::npos || semi - i > 12) {
      out += v[i];
      continue;
    }
    std::string_view name = v.substr(i + 1, semi - i - 1);
    bool done = true;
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
      if (!digits.empty() && ec == std::errc() && ptr == digits.data() + digits.size() && cp != 0 &&
          cp <= 0x10FFFF && (cp < 0xD800 || cp >= 0xE000))
        Utf8::append(out, cp);
      else
        done = false;
    } else {
      done = false;
    }
    if (done) {
      i = semi;
    } else {
      out += v[i];
    }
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
    constexpr std::string_view kTag = "<bookmark";
    if (at.substr(0, kTag.size()) != kTag || at.size() == kTag.size() ||
        !(isSpace(at[kTag.size()]) || at[kTag.size()] == '>' || at[kTag.size()] == '/')) {
      p = lt + 1;
      continue;
    }
    // The attributes, up to the tag's end; a tag cut off ends the reading.
    std::size_t q = lt + kTag.size();
    std::optional<std::string> href, modified;
    bool closed = false;
    while (q < xml.size()) {
      while (q < xml.size() && isSpace(xml[q])) ++q;
      if (q >= xml.size()) break;
      if (xml[q] == '>' || xml[q] == '/') {
        if (xml[q] == '/') ++q;
        if (q < xml.size() && xml[q] == '>') {
          closed = true;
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
      std::string value = decodeEntities(xml.substr(q, end - q));
      q = end + 1;
      if (name == "href") href = std::move(value);
      else if (name == "modified") modified = std::move(value);
    }
    if (!closed) break;
    p = q;
    if (!href) continue;
    std::optional<std::string> path = pathOfFileUrl(*href);
    if (!path) continue;
    Entry e{std::move(*path), std::nullopt};
    if (modified) e.modified = IsoDate::parse(*modified);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<std::string> RecentlyUsed::newestFirst(std::vector<Entry> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.modified && b.modified) return *a.modified > *b.modified;
    return a.modified.has_value() && !b.modified.has_value();
  });
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (Entry& e : entries)
    if (seen.insert(e.path).second) out.push_back(std::move(e.path));
  return out;
}

std::string RecentlyUsed::defaultFile() { return Paths::dataHome() + "/" + kFileName; }

std::vector<std::string> RecentlyUsed::paths(const std::string& file) {
  constexpr std::size_t kMaxBytes = std::size_t(64) << 20;
  StoredFile::Result read = StoredFile::read(file, kMaxBytes);
  if (!read) return {};
  return newestFirst(parse(read.bytes));
}

}  // namespace qvn

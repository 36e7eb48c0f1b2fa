#include "history/FoldersFile.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/StoredFile.h"

namespace qvn {
namespace {

using json = nlohmann::json;
using Saved = FolderTracker::Saved;
using Visit = FolderTracker::Visit;

constexpr const char* kFileName = "/folders.json";

// ---- Writing -------------------------------------------------------------------------------

// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF. Exactly what the reader accepts, so everything written reads back.
bool validUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < len) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (std::size_t i = 2; i < len; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += len;
  }
  return true;
}

// A JSON string: quotes, backslashes, solidus and control characters escaped; everything
// else, UTF-8 included, as it stands.
void putString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// The shortest decimal that reads back to the same double: plain digits for the usual range
// (times are about 1.7e9), exponent form for the very small and the very large.
void putNumber(std::string& out, double v) {
  if (v == 0) {
    // "-0" would read back as the integer 0.
    out += std::signbit(v) ? "-0.0" : "0";
    return;
  }
  const double mag = std::fabs(v);
  const auto format = mag >= 1e-6 && mag < 1e21 ? std::chars_format::fixed : std::chars_format::scientific;
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, format);
  if (ec != std::errc()) {
    // Cannot happen for a finite double in this range; keep the file valid regardless.
    out.push_back('0');
    return;
  }
  out.append(buf, end);
}

void putStringArray(std::string& out, const std::vector<std::string>& items) {
  out.push_back('[');
  bool first = true;
  for (const std::string& s : items) {
    if (!validUtf8(s)) continue;
    if (!first) out.push_back(',');
    first = false;
    putString(out, s);
  }
  out.push_back(']');
}

// ---- Reading -------------------------------------------------------------------------------

// Builds the content straight from the parser's events, checking the shape as it goes, so a
// foreign file is refused at its first wrong value and an ignored member costs no memory.
class SavedReader final : public nlohmann::json_sax<json> {
 public:
  explicit SavedReader(Saved& out) : out_(out) {}

  // The top-level object was closed and held all five members.
  bool complete() const { return closed_ && seen_ == kAllMembers; }

  bool null() override { return value(Event::scalar); }
  bool boolean(bool v) override {
    if (skipping()) return true;
    if (where() == Where::root && key_ == "seeded") {
      out_.seeded = v;
      seen_ |= kSeeded;
      return true;
    }
    return value(Event::scalar);
  }
  bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) override { return number(v); }
  bool string(string_t& v) override {
    if (skipping()) return true;
    switch (where()) {
      case Where::strings:
        target_.back()->push_back(std::move(v));
        return true;
      case Where::visit:
        if (key_ == "path") {
          visit_.path = std::move(v);
          hasPath_ = true;
          return true;
        }
        break;
      default:
        break;
    }
    return value(Event::scalar);
  }
  bool binary(binary_t&) override { return false; }
  bool key(string_t& k) override {
    if (!skipping()) key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t) override {
    if (skipping()) return ++skip_, true;
    switch (where()) {
      case Where::top:
        if (closed_) return false;
        return push(Where::root);
      case Where::visits:
        visit_ = Visit{};
        hasPath_ = hasT_ = false;
        return push(Where::visit);
      case Where::root:
        if (key_ == "seenDocs") {
          out_.seenDocs.clear();
          seen_ |= kSeenDocs;
          return push(Where::seenDocs);
        }
        break;
      default:
        break;
    }
    return value(Event::container);
  }
  bool end_object() override {
    if (skipping()) return --skip_, true;
    switch (where()) {
      case Where::root:
        closed_ = true;
        break;
      case Where::visit:
        if (!hasPath_ || !hasT_) return false;
        out_.visits.push_back(std::move(visit_));
        break;
      default:
        break;
    }
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (skipping()) return ++skip_, true;
    switch (where()) {
      case Where::root:
        if (key_ == "visits") {
          out_.visits.clear();
          seen_ |= kVisits;
          return push(Where::visits);
        }
        if (key_ == "pinned" || key_ == "hidden") {
          bool pinned = key_ == "pinned";
          std::vector<std::string>* list = pinned ? &out_.pinned : &out_.hidden;
          list->clear();
          seen_ |= pinned ? kPinned : kHidden;
          target_.push_back(list);
          return push(Where::strings);
        }
        break;
      case Where::seenDocs: {
        std::vector<std::string>* list = &out_.seenDocs[key_];
        list->clear();
        target_.push_back(list);
        return push(Where::strings);
      }
      default:
        break;
    }
    return value(Event::container);
  }
  bool end_array() override {
    if (skipping()) return --skip_, true;
    if (where() == Where::strings) target_.pop_back();
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Where { top, root, visits, visit, strings, seenDocs };
  enum class Event { scalar, container };
  enum : unsigned {
    kVisits = 1,
    kPinned = 2,
    kHidden = 4,
    kSeenDocs = 8,
    kSeeded = 16,
    kAllMembers = 31,
  };

  Where where() const { return stack_.empty() ? Where::top : stack_.back(); }
  bool skipping() const { return skip_ > 0; }
  bool push(Where w) {
    stack_.push_back(w);
    return true;
  }

  bool number(double v) {
    if (skipping()) return true;
    if (where() == Where::visit && key_ == "t") {
      if (!std::isfinite(v)) return false;
      visit_.t = v;
      hasT_ = true;
      return true;
    }
    return value(Event::scalar);
  }

  // A value that is none of the shapes the handlers above take: allowed only as the value of
  // a member with another name, in the top object or in a visit. A container there is skipped
  // whole; anything else is the wrong type and refuses the file.
  bool value(Event e) {
    Where w = where();
    bool ignored = (w == Where::root && !isRootMember(key_)) ||
                   (w == Where::visit && key_ != "path" && key_ != "t");
    if (!ignored) return false;
    if (e == Event::container) skip_ = 1;
    return true;
  }

  static bool isRootMember(const std::string& k) {
    return k == "visits" || k == "pinned" || k == "hidden" || k == "seenDocs" || k == "seeded";
  }

  Saved& out_;
  std::vector<Where> stack_;
  std::vector<std::vector<std::string>*> target_;
  std::size_t skip_ = 0;
  std::string key_;
  Visit visit_;
  bool hasPath_ = false;
  bool hasT_ = false;
  bool closed_ = false;
  unsigned seen_ = 0;
};

bool isPresent(const std::string& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0;
}

}  // namespace

std::string FoldersFile::path() { return Paths::supportDir() + kFileName; }

std::string FoldersFile::encode(const Saved& saved) {
  std::string out;
  out.reserve(64 + saved.visits.size() * 80);
  out += "{\"visits\":[";
  bool first = true;
  for (const Visit& v : saved.visits) {
    if (!validUtf8(v.path) || !std::isfinite(v.t)) continue;
    if (!first) out.push_back(',');
    first = false;
    out += "{\"path\":";
    putString(out, v.path);
    out += ",\"t\":";
    putNumber(out, v.t);
    out.push_back('}');
  }
  out += "],\"pinned\":";
  putStringArray(out, saved.pinned);
  out += ",\"hidden\":";
  putStringArray(out, saved.hidden);
  out += ",\"seenDocs\":{";
  first = true;
  for (const auto& [name, paths] : saved.seenDocs) {
    if (!validUtf8(name)) continue;
    if (!first) out.push_back(',');
    first = false;
    putString(out, name);
    out.push_back(':');
    putStringArray(out, paths);
  }
  out += "},\"seeded\":";
  out += saved.seeded ? "true" : "false";
  out.push_back('}');
  return out;
}

std::optional<Saved> FoldersFile::decode(std::string_view bytes) {
  Saved saved;
  SavedReader reader(saved);
  bool ok = false;
  try {
    ok = json::sax_parse(bytes.begin(), bytes.end(), &reader);
  } catch (const std::exception&) {
    // The parser reports through the reader; this only catches running out of memory.
    return std::nullopt;
  }
  if (!ok || !reader.complete()) return std::nullopt;
  return saved;
}

std::optional<Saved> FoldersFile::load(const std::string& file) {
  AtomicFile::removeLeftovers(file);
  StoredFile::Result read = StoredFile::read(file, maxBytes);
  if (read) {
    if (std::optional<Saved> saved = decode(read.bytes)) return saved;
  }
  if (isPresent(file)) StoredFile::keepAside(file);
  return std::nullopt;
}

bool FoldersFile::store(const std::string& file, const Saved& saved) {
  return AtomicFile::write(file, encode(saved));
}

}  // namespace qvn

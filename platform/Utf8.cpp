/*
 * Walks byte strings one UTF-8 sequence at a time. Checking and repair share one decoder, which
 * gives the length of a good sequence or of the broken part to skip, so both agree on what is
 * invalid. Checking stops at the first broken part, while repair writes one replacement for it and
 * goes on.
 */
#include "platform/Utf8.h"

#include <cstdint>
#include <cstring>

namespace qvn {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at p[0], or 0 when the bytes from p form an
// invalid sequence; `bad` is then the length of its maximal subpart (at least 1).
std::size_t sequence(const unsigned char* p, std::size_t n, std::size_t& bad) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  bad = 1;
  std::size_t need;
  // These bounds apply to the second byte only. Narrowing them shuts out overlongs (E0, F0),
  // surrogates (ED) and values above U+10FFFF (F4): ED A0 80 would be U+D800, but A0 is over 9F,
  // so `bad` stays 1.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // Text cut off mid-sequence: a final E2 82 leaves `bad` at 2, so both bytes become one
    // replacement.
    if (k >= n) return 0;
    unsigned char b = p[k];
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    bad = k + 1;
  }
  return need + 1;
}

bool asciiOnly(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

bool Utf8::valid(std::string_view s) {
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      // Runs of ASCII are passed eight bytes at a time.
      std::uint64_t word = 0;
      // The mask tests the top bit of each byte; memcpy allows the read at any alignment.
      while (i + 8 <= n && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080ull) == 0))
        i += 8;
      while (i < n && p[i] < 0x80) ++i;
      continue;
    }
    std::size_t bad = 0, len = sequence(p + i, n - i, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

void Utf8::repairInto(std::string_view s, std::string& out) {
  // `s` must not view `out`, which is emptied before `s` is read.
  out.clear();
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      out.push_back(static_cast<char>(p[i]));
      ++i;
      continue;
    }
    std::size_t bad = 0, len = sequence(p + i, n - i, bad);
    if (len == 0) {
      out.append(kReplacement);
      // `bad` is at least 1 here, so the loop always moves on.
      i += bad;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
}

std::string Utf8::repaired(std::string_view s) {
  std::string out;
  repairInto(s, out);
  return out;
}

std::string_view Utf8::view(std::string_view s, std::string& scratch) {
  if (asciiOnly(s) || valid(s)) return s;
  repairInto(s, scratch);
  return scratch;
}

void Utf8::append(std::string& out, std::uint32_t cp) {
  // U+20AC takes the three-byte branch and gives E2 82 AC.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace qvn

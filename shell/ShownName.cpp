/*
 * Wraps text in an isolate so that its writing direction does not disturb its surroundings.
 * shownName() also decodes the bytes and replaces the controls listed in the table with visible
 * labels; it adds its own isolate pair outside that loop, so the pair itself stays in effect.
 */
#include "shell/ShownName.h"

namespace qvn {
namespace {

// The formatting characters that change the order in which text is shown, and their names.
struct BidiControl {
  char16_t code;
  const char* name;
};
constexpr BidiControl kBidiControls[] = {
    {0x061C, "ALM"}, {0x200E, "LRM"}, {0x200F, "RLM"}, {0x202A, "LRE"}, {0x202B, "RLE"}, {0x202C, "PDF"},
    {0x202D, "LRO"}, {0x202E, "RLO"}, {0x2066, "LRI"}, {0x2067, "RLI"}, {0x2068, "FSI"}, {0x2069, "PDI"},
};
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopIsolate = 0x2069;

const char* controlName(char16_t c) {
  for (const BidiControl& b : kBidiControls)
    if (b.code == c) return b.name;
  return nullptr;
}

}  // namespace

QString isolated(const QString& text) { return QChar(kFirstStrongIsolate) + text + QChar(kPopIsolate); }

QString shownName(std::string_view name) {
  const QString raw = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  QString out;
  out.reserve(raw.size() + 2);
  out += QChar(kFirstStrongIsolate);
  // Single UTF-16 units are enough: no code in the table is a surrogate, so both halves of a pair
  // pass through unchanged.
  for (QChar c : raw) {
    if (const char* control = controlName(c.unicode())) {
      out += QChar(0x2039);  // ‹
      out += QLatin1String(control);
      out += QChar(0x203A);  // ›
    } else {
      out += c;
    }
  }
  out += QChar(kPopIsolate);
  return out;
}

}  // namespace qvn

#include "engine/Lang.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>

#include "engine/ArabicTable.h"
#include "engine/PlatformWords.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "platform/Paths.h"
#include "platform/UserLocale.h"

namespace qvn {
namespace {

constexpr const char* kLangKey = "lang";

// Fills the "%@" directives of `text` with `args` in order. "%N$@" takes argument N (from 1),
// "%%" gives one "%". A directive without an argument left gives nothing; arguments left over
// are ignored; any other "%" stays as it is.
std::string fill(std::string_view text, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(text.size() + 16 * args.size());
  std::size_t next = 0;
  auto arg = [&](std::size_t i) -> const std::string* { return i < args.size() ? &args[i] : nullptr; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '%' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    char d = text[i + 1];
    if (d == '@') {
      if (const std::string* a = arg(next)) out += *a;
      ++next;
      ++i;
      continue;
    }
    if (d == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Positional form: digits, "$", "@".
    std::size_t j = i + 1;
    std::size_t pos = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && pos < 1000)
      pos = pos * 10 + static_cast<std::size_t>(text[j++] - '0');
    if (j > i + 1 && pos > 0 && j + 1 < text.size() && text[j] == '$' && text[j + 1] == '@') {
      if (const std::string* a = arg(pos - 1)) out += *a;
      i = j + 1;
      continue;
    }
    out += c;
  }
  return out;
}

// The Arabic plural form's key suffix for a count.
const char* arabicPluralSuffix(std::int64_t n) {
  if (n == 1) return "|1";
  if (n == 2) return "|2";
  std::int64_t r = n % 100;  // keeps the sign of n, so negative counts fall to "|many"
  if (r >= 3 && r <= 10) return "|few";
  return "|many";
}

}  // namespace

std::atomic<bool> Lang::isAr_{false};
std::atomic<bool> Lang::noSave_{false};

Lang& Lang::shared() {
  static Lang instance;
  return instance;
}

Lang::Lang() : ar_(initialAr()) { isAr_.store(ar_, std::memory_order_relaxed); }

bool Lang::initialAr() {
  if (std::optional<std::string> stored = Defaults::string(kLangKey)) return *stored == "ar";
  std::vector<std::string> preferred = Paths::preferredLanguages();
  return !preferred.empty() && preferred.front().starts_with("ar");
}

void Lang::setAr(bool value) {
  if (value == ar_) return;
  ar_ = value;
  isAr_.store(value, std::memory_order_relaxed);
  if (!noSave()) Defaults::set(kLangKey, value ? "ar" : "en");
  Notify::post(kLanguageChangedNotification);
}

const std::unordered_map<std::string, std::string>& Lang::map() {
  static const std::unordered_map<std::string, std::string> table = [] {
    std::unordered_map<std::string, std::string> m;
    m.reserve(ArabicTable::rows().size());
    for (const ArabicTable::Row& row : ArabicTable::rows()) m.emplace(row.english, row.arabic);
    return m;
  }();
  return table;
}

std::string tr(std::string_view key, const std::vector<std::string>& args) {
  std::string_view text = key;
  if (const PlatformWords::Row* row = PlatformWords::find(key)) {
    text = Lang::isAr() ? row->arabic : row->english;
  } else if (Lang::isAr()) {
    const auto& m = Lang::map();
    if (auto it = m.find(std::string(key)); it != m.end()) text = it->second;
  }
  // Without arguments the text is not a format: a "%" in it stays.
  if (args.empty()) return std::string(text);
  return fill(text, args);
}

std::string itemCount(std::int64_t n) { return trn(n, "1 item", "%@ items"); }

std::string isolatedName(std::string_view name) {
  if (!Lang::isAr()) return std::string(name);
  // U+2068 FIRST STRONG ISOLATE ... U+2069 POP DIRECTIONAL ISOLATE.
  return "\u2068" + std::string(name) + "\u2069";
}

std::string leftToRight(std::string_view text) {
  if (!Lang::isAr()) return std::string(text);
  // U+2066 LEFT-TO-RIGHT ISOLATE ... U+2069 POP DIRECTIONAL ISOLATE.
  return "\u2066" + std::string(text) + "\u2069";
}

std::string countText(std::int64_t n) {
  // One formatter per thread, made again when the user's number locale changes.
  struct Cache {
    std::string locale;
    std::unique_ptr<icu::NumberFormat> format;
  };
  thread_local Cache cache;
  const icu::Locale locale = UserLocale::numbers();
  if (!cache.format || cache.locale != locale.getName()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status) || !f) return std::to_string(n);
    f->setGroupingUsed(true);
    cache.locale = locale.getName();
    cache.format = std::move(f);
  }
  icu::UnicodeString text;
  cache.format->format(static_cast<int64_t>(n), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string trn(std::int64_t n, std::string_view singular, std::string_view plural) {
  std::string count = countText(n);
  if (Lang::isAr()) {
    std::string key(plural);
    key += arabicPluralSuffix(n);
    const auto& m = Lang::map();
    if (auto it = m.find(key); it != m.end()) return fill(it->second, {count});
  }
  if (n == 1) return tr(singular);
  return tr(plural, {count});
}

}  // namespace qvn

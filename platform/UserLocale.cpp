/*
 * Turns the POSIX locale environment into ICU locales for dates and numbers. posixName() picks the
 * variable in force, icuId() rewrites its value as an ICU identifier, and names it cannot parse
 * fall back to one fixed locale.
 */
#include "platform/UserLocale.h"

#include <cstdlib>

namespace qvn {
namespace {

constexpr const char* kPosixLocale = "en_US_POSIX";

// The value of an environment variable, or empty when it is unset.
std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The modifiers that name a script, with the script's ISO 15924 code.
struct ScriptModifier {
  std::string_view modifier;
  std::string_view script;
};
constexpr ScriptModifier kScriptModifiers[] = {
    {"latin", "Latn"}, {"cyrillic", "Cyrl"}, {"devanagari", "Deva"}};

}  // namespace

// The first non-empty variable wins, LC_ALL before the category and LANG last; one set to an empty
// string counts as unset.
std::string UserLocale::posixName(const char* categoryVariable) {
  for (const char* var : {"LC_ALL", categoryVariable, "LANG"})
    if (std::string_view v = env(var); !v.empty()) return std::string(v);
  return {};
}

// Drops the encoding and puts the script of a known modifier between language and territory:
// "sr_RS.UTF-8@latin" gives "sr_Latn_RS". Other modifiers are ignored, so "de_DE@euro" gives
// "de_DE".
std::string UserLocale::icuId(std::string_view name) {
  std::string_view modifier;
  if (std::size_t at = name.find('@'); at != std::string_view::npos) {
    modifier = name.substr(at + 1);
    name = name.substr(0, at);
  }
  if (std::size_t dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  if (std::size_t dot = modifier.find('.'); dot != std::string_view::npos) modifier = modifier.substr(0, dot);
  if (name.empty() || name == "C" || name == "POSIX") return kPosixLocale;

  // language: letters; territory: letters or digits ("es_419").
  std::size_t underscore = name.find('_');
  // With no underscore, npos makes substr take the whole name.
  std::string_view language = name.substr(0, underscore);
  std::string_view territory =
      underscore == std::string_view::npos ? std::string_view() : name.substr(underscore + 1);
  if (language.size() < 2 || language.size() > 8) return kPosixLocale;
  for (char c : language)
    if (!isLetter(c)) return kPosixLocale;
  // A trailing underscore, as in "de_", is rejected, while plain "de" passes with no territory.
  if (underscore != std::string_view::npos && territory.empty()) return kPosixLocale;
  for (char c : territory)
    if (!isLetter(c) && !isDigit(c)) return kPosixLocale;

  std::string id(language);
  for (const ScriptModifier& m : kScriptModifiers)
    if (modifier == m.modifier) {
      id += '_';
      id += m.script;
    }
  if (!territory.empty()) {
    id += '_';
    id += territory;
  }
  return id;
}

icu::Locale UserLocale::dates() { return icu::Locale(icuId(posixName("LC_TIME")).c_str()); }

icu::Locale UserLocale::numbers() { return icu::Locale(icuId(posixName("LC_NUMERIC")).c_str()); }

}  // namespace qvn

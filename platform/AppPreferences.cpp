/*
 * Turns an application identifier into a plist path and picks one key out of that file, which is
 * parsed anew on each call.
 */
#include "platform/AppPreferences.h"

#include "platform/Paths.h"

namespace qvn {

std::string AppPreferences::file(std::string_view appId) {
  std::string home = Paths::home();
  // An empty home gives "/Library/Preferences/...", an absolute path instead of one relative to
  // the working directory.
  if (home.empty() || home.back() != '/') home += '/';
  return home + "Library/Preferences/" + std::string(appId) + ".plist";
}

std::optional<PropertyList> AppPreferences::copyAppValue(std::string_view key, std::string_view appId) {
  // An identifier that could name another folder reads nothing.
  if (appId.empty() || appId.find('/') != std::string_view::npos || appId == "." || appId == "..")
    return std::nullopt;
  std::optional<PropertyList> prefs = PropertyList::readFile(file(appId), std::size_t(16) << 20);
  if (!prefs) return std::nullopt;
  const PropertyList* v = prefs->get(key);
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace qvn

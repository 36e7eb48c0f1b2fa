/*
 * Derives the user's folders and language list from environment variables, read afresh on each
 * call, with home() as the base when a config, data or cache folder has to be defaulted.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace qvn {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string xdg(const char* var, const char* fallback) {
  std::string v = env(var);
  // The XDG rules ignore a relative path.
  if (!v.empty() && v[0] == '/') return v;
  return Paths::home() + fallback;
}

}  // namespace

std::string Paths::home() {
  std::string h = env("HOME");
  if (!h.empty()) return h;
  // getpwuid returns null when the user has no entry, which leaves "/" as the last resort.
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string Paths::configHome() { return xdg("XDG_CONFIG_HOME", "/.config"); }
std::string Paths::dataHome() { return xdg("XDG_DATA_HOME", "/.local/share"); }
std::string Paths::cacheHome() { return xdg("XDG_CACHE_HOME", "/.cache"); }

std::string Paths::runtimeDir() {
  std::string v = env("XDG_RUNTIME_DIR");
  if (v.empty() || v[0] != '/') return "";
  while (v.size() > 1 && v.back() == '/') v.pop_back();
  return v;
}

std::string Paths::supportDir() {
  std::string s = env("QVN_SUPPORT");
  if (!s.empty()) return s;
  return dataHome() + "/Quarvelin";
}

std::vector<std::string> Paths::preferredLanguages() {
  std::vector<std::string> out;
  std::string list = env("LANGUAGE");
  std::stringstream ss(list);
  for (std::string item; std::getline(ss, item, ':');)
    if (!item.empty()) out.push_back(item);
  // The break lets only the first variable that is set count: LANGUAGE="de:fr" with LC_ALL="it_IT"
  // and LANG="en_US" gives de, fr, it_IT.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v = env(var);
    if (!v.empty()) {
      out.push_back(v);
      break;
    }
  }
  return out;
}

}  // namespace qvn

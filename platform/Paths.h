#pragma once
// Where things live on this platform.

#include <string>
#include <vector>

namespace qvn {

inline constexpr const char* kAppId = "org.quarvelin.Quarvelin";

struct Paths {
  // $HOME, else the password database.
  static std::string home();
  // $XDG_CONFIG_HOME or ~/.config.
  static std::string configHome();
  // $XDG_DATA_HOME or ~/.local/share.
  static std::string dataHome();
  // $XDG_CACHE_HOME or ~/.cache.
  static std::string cacheHome();
  // $XDG_RUNTIME_DIR without trailing "/", or "" when it is unset, empty or relative (the
  // session has no runtime folder then: nothing is guessed in its place).
  static std::string runtimeDir();
  // The support folder: $QVN_SUPPORT when set, else dataHome()/Quarvelin.
  static std::string supportDir();
  // Preferred languages: the items of LANGUAGE (a colon list), then the first of LC_ALL,
  // LC_MESSAGES and LANG; an empty variable or item counts as unset.
  static std::vector<std::string> preferredLanguages();
};

}  // namespace qvn

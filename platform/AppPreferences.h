#pragma once
// Another application's stored preferences, read only: the property list
// "~/Library/Preferences/<application identifier>.plist" where such a file exists (copied
// from elsewhere or kept by a compatible program). On a desktop without it every key is
// missing, and the caller's missing-preference path runs.

#include <optional>
#include <string>
#include <string_view>

#include "platform/PropertyList.h"

namespace qvn {

struct AppPreferences {
  // The file that holds the preferences of `appId`.
  static std::string file(std::string_view appId);
  // The value of `key` in the preferences of `appId`; nothing when the file is missing, does
  // not parse, is no dictionary, or lacks the key.
  static std::optional<PropertyList> copyAppValue(std::string_view key, std::string_view appId);
};

}  // namespace qvn

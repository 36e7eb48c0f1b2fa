#pragma once
// Reading OneDrive account folders (".../Library/CloudStorage/OneDrive-<tenant>"): their shared
// libraries, dated old copies and the account's display suffix. No state.

#include <string>
#include <string_view>
#include <vector>

namespace qvn {

struct OneDrive {
  // The names of the shared libraries at the top of an account folder: entries not beginning
  // with ".", containing " - ", that are folders (links followed). Sorted by code point; empty
  // when the folder cannot be read.
  static std::vector<std::string> sharedTops(std::string_view path);
  // Whether the folder's last component ends in a parenthesised date such as "(12-3-2024)" or
  // "(1-12-2024 10.33)": a copy left behind by an earlier account set-up.
  static bool isOldCopy(std::string_view path);
  // The account's display suffix: "OneDrive-AcmeCorp" gives "Acme Corp"; a long name with
  // more than two capitals gives the capitals ("HLTG"); "OneDrive" alone gives "".
  static std::string tenant(std::string_view path);
  // Whether `path` is an account folder or lies in one: it begins with the home folder's
  // ".../Library/CloudStorage/OneDrive" (which covers "OneDrive-" folders too).
  static bool isAccountPath(std::string_view path);
};

}  // namespace qvn

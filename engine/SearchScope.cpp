/*
 * Converts a search scope to and from its saved text and decides which part of a place it covers.
 * The constructor turns text into a case and a value, saved() reverses that, and filter() tests a
 * place against both. The prefixes must stay the same in both directions, or stored settings fall
 * back to everywhere.
 */
#include "engine/SearchScope.h"

#include <set>

#include "engine/OneDrive.h"
#include "engine/PlaceKind.h"

namespace qvn {

SearchScope::SearchScope(std::optional<std::string_view> saved)
    : kind_(Case::everywhere) {
  std::string_view s = saved.value_or(std::string_view());
  // "mac" is the stored word of settings written so far; "computer" is the one the command line
  // shows.
  if (s == "mac" || s == "computer") {
    kind_ = Case::thisComputer;
  } else if (s == "servers") {
    kind_ = Case::servers;
  } else if (s.starts_with("cloud:")) {
    kind_ = Case::cloud;
    // Skips the 6 characters of the prefix, so "cloud:a:b" gives "a:b" and "cloud:" alone gives an
    // empty value.
    value_ = s.substr(6);
  } else if (s.starts_with("onedrive:")) {
    kind_ = Case::oneDrive;
    value_ = s.substr(9);
  } else if (s == "shared") {
    kind_ = Case::shared;
  } else if (s.starts_with("drive:")) {
    kind_ = Case::drive;
    value_ = s.substr(6);
  }
}

std::string SearchScope::saved() const {
  switch (kind_) {
    case Case::everywhere: return "all";
    // Text read as "computer" is also written back as "mac".
    case Case::thisComputer: return "mac";
    case Case::cloud: return "cloud:" + value_;
    case Case::oneDrive: return "onedrive:" + value_;
    case Case::shared: return "shared";
    case Case::drive: return "drive:" + value_;
    case Case::servers: return "servers";
    case Case::fileManagerFolder: return "all";
  }
  return "all";
}

std::optional<RootFilter> SearchScope::filter(const LocationInfo& loc) const {
  switch (kind_) {
    case Case::everywhere:
    case Case::fileManagerFolder:
      return RootFilter::all();
    case Case::thisComputer:
      if (PlaceKind::of(loc) == PlaceKind::computer()) return RootFilter::all();
      return std::nullopt;
    case Case::cloud:
      // Account folders are left out even when the provider matches; the OneDrive cases below
      // handle those.
      if (PlaceKind::of(loc) == PlaceKind::cloud(value_) && !OneDrive::isAccountPath(loc.path))
        return RootFilter::all();
      return std::nullopt;
    case Case::oneDrive:
      if (loc.path == value_)
        return RootFilter::except(std::set<std::string>(loc.sharedTops.begin(), loc.sharedTops.end()));
      return std::nullopt;
    case Case::shared:
      if (!loc.sharedTops.empty())
        return RootFilter::only(std::set<std::string>(loc.sharedTops.begin(), loc.sharedTops.end()));
      return std::nullopt;
    case Case::drive:
      if (loc.path == value_) return RootFilter::all();
      return std::nullopt;
    case Case::servers:
      if (loc.network && loc.connected) return RootFilter::all();
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qvn

#include "engine/PlaceKind.h"

#include "platform/VolumeContainers.h"
#include "platform/Paths.h"

namespace qvn {
namespace {

// The home folder without trailing slashes, so that HOME="/home/a/" still forms "/home/a/...".
std::string homeFolder() {
  std::string home = Paths::home();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home == "/") home.clear();
  return home;
}

// The first non-empty part of `text` split at `sep`; `found` tells whether there is one.
std::string_view firstPart(std::string_view text, char sep, bool& found) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      found = true;
      return text.substr(start, end - start);
    }
    start = end + 1;
  }
  found = false;
  return {};
}

}  // namespace

std::string PlaceKind::cloudStoragePrefix() { return homeFolder() + "/Library/CloudStorage/"; }

PlaceKind PlaceKind::of(const LocationInfo& loc) {
  if (loc.network) return server();
  // A GVFS share that is no longer mounted is a drive, as a volume in a container is.
  if (VolumeContainers::prefixLength(loc.path) > 0 || VolumeContainers::isInGvfsShare(loc.path))
    return drive();
  std::string prefix = cloudStoragePrefix();
  if (std::string_view(loc.path).starts_with(prefix)) {
    bool found = false;
    std::string_view first =
        firstPart(std::string_view(loc.path).substr(prefix.size()), '/', found);
    return cloud(provider(found ? first : std::string_view()));
  }
  return computer();
}

std::string PlaceKind::provider(std::string_view folderName) {
  bool found = false;
  std::string_view part = firstPart(folderName, '-', found);
  if (!found) part = folderName;
  if (part == "GoogleDrive") return "Google Drive";
  return std::string(part);
}

}  // namespace qvn

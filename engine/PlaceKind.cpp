#include "engine/PlaceKind.h"

#include "engine/VolumeContainers.h"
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

// First piece of `text` split at `sep` with empty pieces left out; nullopt-like empty when none.
std::string_view firstPiece(std::string_view text, char sep, bool& found) {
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
  if (!volumeContainerPrefix(loc.path).empty()) return drive();
  std::string prefix = cloudStoragePrefix();
  if (std::string_view(loc.path).starts_with(prefix)) {
    bool found = false;
    std::string_view first =
        firstPiece(std::string_view(loc.path).substr(prefix.size()), '/', found);
    return cloud(provider(found ? first : std::string_view()));
  }
  return mac();
}

std::string PlaceKind::provider(std::string_view folderName) {
  bool found = false;
  std::string_view piece = firstPiece(folderName, '-', found);
  if (!found) piece = folderName;
  if (piece == "GoogleDrive") return "Google Drive";
  return std::string(piece);
}

}  // namespace qvn

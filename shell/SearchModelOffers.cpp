// The search model's offers: the scopes of the scope bar with how each is shown, and the chips
// of the chip bar. Computed from the place rows, the folder history, the file manager's folder
// and the last result at every read; nothing is cached.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/AppTag.h"
#include "engine/IndexStatus.h"
#include "engine/Lang.h"
#include "engine/OneDrive.h"
#include "engine/PlaceKind.h"
#include "engine/Search.h"
#include "history/FolderTracker.h"
#include "shell/SearchModel.h"

namespace qvn {
namespace {

// The result holds pointers into the status's list, not copies: use it within one call and do not
// store it.
std::vector<const LocationInfo*> enabledPlaces(const IndexStatus& status) {
  std::vector<const LocationInfo*> out;
  for (const LocationInfo& loc : status.locations())
    if (loc.enabled) out.push_back(&loc);
  return out;
}

std::vector<const LocationInfo*> oneDriveAccounts(const std::vector<const LocationInfo*>& places) {
  std::vector<const LocationInfo*> out;
  for (const LocationInfo* loc : places)
    if (OneDrive::isAccountPath(loc->path)) out.push_back(loc);
  return out;
}

// Every shared library of every account, distinct, in plain byte order.
std::vector<std::string> sharedNames(const std::vector<const LocationInfo*>& accounts) {
  // Sorting brings equal names together, which std::unique needs as it drops only neighbours: {B,
  // A} and {B} become A, B, B and then A, B.
  std::vector<std::string> names;
  for (const LocationInfo* loc : accounts) names.insert(names.end(), loc->sharedTops.begin(), loc->sharedTops.end());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// The last component of a path ("" for "/" or "").
std::string lastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "/Volumes/Disk/" has lost its last slash by now and gives "Disk". "/" is kept by the loop's
  // size test, and the part after its slash is "".
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The order matters beyond display: pickScope() counts positions in this list, so a scope put in
// earlier shifts the numbers of those after it.
std::vector<SearchScope> SearchModel::scopeOptions() const {
  std::vector<const LocationInfo*> places = enabledPlaces(*services_.status);
  std::vector<SearchScope> options{SearchScope::everywhere(), SearchScope::thisComputer()};
  // Drops a scope equal to one already listed, so two places of the same cloud provider give one
  // entry.
  auto add = [&options](SearchScope scope) {
    if (std::find(options.begin(), options.end(), scope) == options.end()) options.push_back(std::move(scope));
  };

  std::vector<const LocationInfo*> accounts = oneDriveAccounts(places);
  // Current accounts go before old copies, and the stable sort keeps the places' order within each
  // group: old A, B, C becomes B, C, A.
  std::stable_sort(accounts.begin(), accounts.end(),
                   [](const LocationInfo* a, const LocationInfo* b) { return !a->oldCopy && b->oldCopy; });
  for (const LocationInfo* loc : accounts) add(SearchScope::oneDrive(loc->path));
  if (std::any_of(accounts.begin(), accounts.end(), [](const LocationInfo* l) { return !l->sharedTops.empty(); }))
    add(SearchScope::shared());

  // OneDrive accounts are passed over here because each has had its own scope added above.
  for (const LocationInfo* loc : places) {
    PlaceKind kind = PlaceKind::of(*loc);
    if (kind.kind() == PlaceKind::Case::cloud && !OneDrive::isAccountPath(loc->path))
      add(SearchScope::cloud(kind.providerName()));
  }
  // Connection is not tested: a disconnected drive stays on offer, and scopeInfo() shows it with
  // another symbol and help text.
  for (const LocationInfo* loc : places)
    if (PlaceKind::of(*loc).kind() == PlaceKind::Case::drive) add(SearchScope::drive(loc->path));
  // Offered even with no server connected; scopeInfo() then marks it unavailable, which is what
  // makes prepare() leave it.
  add(SearchScope::servers());
  if (fileManagerFolder_) add(SearchScope::fileManagerFolder());
  return options;
}

// Also answers for a scope that is no longer offered, such as one read from the defaults, so a
// place looked up by path may be missing.
ScopeInfo SearchModel::scopeInfo(const SearchScope& scope) const {
  std::vector<const LocationInfo*> places = enabledPlaces(*services_.status);
  switch (scope.kind()) {
    case SearchScope::Case::everywhere:
      return {qvn::tr("Everywhere"), "globe", true, qvn::tr("Every location: this Mac, cloud folders, drives and servers")};
    case SearchScope::Case::thisComputer:
      return {qvn::tr("This Mac"), "desktopcomputer", true, qvn::tr("Home, iCloud Drive and the apps on this Mac")};
    case SearchScope::Case::shared: {
      std::vector<std::string> names = sharedNames(oneDriveAccounts(places));
      return {qvn::tr("Shared with me"), "person.2", !names.empty(), qvn::tr("Shared with you in OneDrive: ") + join(names, ", ")};
    }
    case SearchScope::Case::servers: {
      // One list decides both the help text and the availability: a network place that is enabled
      // but not connected counts for neither.
      std::vector<std::string> names;
      for (const LocationInfo* loc : places)
        if (loc->network && loc->connected) names.push_back(loc->name);
      std::string help = names.empty() ? qvn::tr("No server is connected - connect one in Finder (⌘K)")
                                       : qvn::tr("Connected servers: ") + join(names, ", ");
      return {qvn::tr("Servers"), "server.rack", !names.empty(), help};
    }
    case SearchScope::Case::fileManagerFolder: {
      // Without a folder the path is empty and the scope unavailable. The title shows the display
      // name, the tool tip the whole path.
      std::string folder = fileManagerFolder_.value_or("");
      return {qvn::tr("In “%@”", {FolderTracker::displayName(folder)}), "folder", !folder.empty(), folder};
    }
    case SearchScope::Case::cloud: {
      // Counts the enabled places of this provider. With two the help names the number of
      // accounts; with one it is the provider's name alone.
      std::int64_t count = 0;
      for (const LocationInfo* loc : places) {
        PlaceKind kind = PlaceKind::of(*loc);
        if (kind.kind() == PlaceKind::Case::cloud && kind.providerName() == scope.value()) ++count;
      }
      std::string help = count >= 2 ? qvn::tr("All %@ %@ accounts", {countText(count), scope.value()}) : scope.value();
      return {scope.value(), "cloud", true, help};
    }
    case SearchScope::Case::oneDrive: {
      // Stays null when no enabled place has this path. The scope is then described by its tenant,
      // without the note on shared folders and not as an old copy.
      const LocationInfo* account = nullptr;
      for (const LocationInfo* loc : places) {
        if (loc->path == scope.value()) {
          account = loc;
          break;
        }
      }
      std::string tenant = OneDrive::tenant(scope.value());
      std::string sharedNote =
          account && !account->sharedTops.empty() ? qvn::tr(", without the folders others shared with you") : "";
      if (account && account->oldCopy) {
        return {qvn::tr("OneDrive %@ (old copy)", {tenant}), "clock.arrow.circlepath", true,
                qvn::tr("The copy macOS kept when the %@ account was unlinked - no longer synced", {tenant}) + sharedNote};
      }
      // Old copies are not counted: one current account beside an old copy is still "My OneDrive",
      // while two current ones need the tenant in the title to be told apart.
      std::vector<const LocationInfo*> accounts = oneDriveAccounts(places);
      auto current = std::count_if(accounts.begin(), accounts.end(), [](const LocationInfo* l) { return !l->oldCopy; });
      std::string title = current < 2 ? qvn::tr("My OneDrive") : "OneDrive " + tenant;
      return {title, "cloud", true, "OneDrive – " + tenant + sharedNote};
    }
    case SearchScope::Case::drive: {
      const LocationInfo* place = nullptr;
      for (const LocationInfo* loc : places) {
        if (loc->path == scope.value()) {
          place = loc;
          break;
        }
      }
      // A drive missing from the enabled places takes its title from its path and counts as not
      // connected. Either way the scope remains available.
      std::string title = place ? place->name : lastComponent(scope.value());
      bool connected = place && place->connected;
      if (connected) return {title, "externaldrive", true, scope.value()};
      return {title, "externaldrive.badge.xmark", true, qvn::tr("%@ is not connected - its saved list is searched", {title})};
    }
  }
  return {};
}

std::vector<Chip> SearchModel::availableChips() const {
  // Read once, since noText() parses the query at each call and the test below runs for many
  // chips.
  const bool plain = noText();
  // Without text there is no query to count for, so the chip passes. With text it needs a hit in
  // the last delivered result, unless it is on: an active chip has to stay visible to be switched
  // off.
  auto offered = [&](const Chip& chip) {
    if (plain || chips_.count(chip)) return true;
    auto it = result_->counts.find(chip);
    return it != result_->counts.end() && it->second > 0;
  };
  std::vector<Chip> chips;
  const FolderTracker& t = *services_.tracker;
  bool history = !t.recent().empty() || !t.frequent().empty() || !t.pinnedStats().empty();
  // Without text this chip depends on the folder history instead, as offered() would let it
  // through even with nothing to show.
  if (plain ? history : offered(Chip::recent())) chips.push_back(Chip::recent());
  if (offered(Chip::logos())) chips.push_back(Chip::logos());
  for (Category c : Search::chipOrder())
    if (offered(Chip::cat(c))) chips.push_back(Chip::cat(c));
  // App tags skip offered(), so they appear whatever the counts say.
  for (AppTag tag : allAppTags()) chips.push_back(Chip::tag(tag));
  return chips;
}

}  // namespace qvn

/*
 * Checks the path from a stored scope text to the part of a place that gets searched. A text is
 * parsed into a scope, a place is classified by its path and network flag, and filter() combines
 * the two. Its result is empty when the place is left out, all() when it is searched whole, and
 * only() or except() when the shared top folders are picked or skipped. Some paths are built from
 * the current user's home folder and login name, so expected values vary with the account running
 * the tests.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/LocationInfo.h"
#include "engine/PlaceKind.h"
#include "engine/RootFilter.h"
#include "engine/SearchScope.h"
#include "platform/VolumeContainers.h"
#include "platform/Paths.h"

namespace qvn {
namespace {

std::string home() { return Paths::home(); }
// Ends in a slash so that a provider folder can be appended directly. Used alone, it tests the
// bare prefix with no provider after it.
std::string cloudDir() { return home() + "/Library/CloudStorage/"; }

// getpwuid returns null for a uid without an entry; that case and a null name both become an empty
// string. The name is copied into the result because the entry lives in storage that later calls
// may overwrite.
std::string userName() {
  passwd* pw = getpwuid(getuid());
  return pw && pw->pw_name ? pw->pw_name : "";
}

// The defaults describe a connected local place without shared folders, so a test spells out only
// what it varies. enabled is set to true here and changed afterwards where it matters.
LocationInfo place(std::string path, bool network = false, bool connected = true,
                   std::vector<std::string> sharedTops = {}) {
  LocationInfo loc;
  loc.path = std::move(path);
  loc.enabled = true;
  loc.network = network;
  loc.connected = connected;
  loc.sharedTops = std::move(sharedTops);
  return loc;
}

// ---- saved forms

TEST(SearchScopeSaved, RoundTripsEveryRestorableScope) {
  // fileManagerFolder() is missing because it does not survive saving. Empty payloads and a path
  // holding both a blank and a colon are included, since everything after the first colon must
  // come back unchanged.
  const std::vector<SearchScope> scopes = {
      SearchScope::everywhere(),        SearchScope::thisComputer(),
      SearchScope::cloud("Dropbox"),    SearchScope::cloud("Google Drive"),
      SearchScope::cloud(""),           SearchScope::oneDrive("/home/a/Library/CloudStorage/OneDrive-Acme"),
      SearchScope::oneDrive(""),        SearchScope::shared(),
      SearchScope::drive("/Volumes/Backup"), SearchScope::drive("/media/a/USB stick: x"),
      SearchScope::servers(),
  };
  for (const SearchScope& s : scopes) {
    // The saved text may be a temporary that ends with this statement, so the new scope has to own
    // its payload for the comparisons below.
    SearchScope back(s.saved());
    EXPECT_EQ(back, s) << s.saved();
    EXPECT_EQ(back.saved(), s.saved());
  }
}

TEST(SearchScopeSaved, SavedFormsAreExact) {
  // A changed spelling would make scopes stored earlier parse as everywhere, because unknown texts
  // fall back to that.
  EXPECT_EQ(SearchScope::everywhere().saved(), "all");
  EXPECT_EQ(SearchScope::thisComputer().saved(), "mac");
  EXPECT_EQ(SearchScope::cloud("Dropbox").saved(), "cloud:Dropbox");
  EXPECT_EQ(SearchScope::oneDrive("/x/OneDrive-A").saved(), "onedrive:/x/OneDrive-A");
  EXPECT_EQ(SearchScope::shared().saved(), "shared");
  EXPECT_EQ(SearchScope::drive("/Volumes/Backup").saved(), "drive:/Volumes/Backup");
  EXPECT_EQ(SearchScope::servers().saved(), "servers");
  EXPECT_EQ(SearchScope::fileManagerFolder().saved(), "all");
}

TEST(SearchScopeSaved, FileManagerFolderComesBackAsEverywhere) {
  // Saving loses the difference: both scopes are written as "all", although they are unequal in
  // memory.
  EXPECT_EQ(SearchScope(SearchScope::fileManagerFolder().saved()), SearchScope::everywhere());
}

struct ParseCase {
  // nullopt stands for no stored value at all. It is a separate input from the empty text, though
  // both parse to everywhere.
  std::optional<std::string> text;
  SearchScope expected;
};

TEST(SearchScopeSaved, ParsesKnownAndUnknownTexts) {
  // Plain words must match whole and in exact case, so "Mac", "mac " and "computers" fall back to
  // everywhere, as do bytes that are not valid UTF-8. "computer" is a second spelling of
  // thisComputer(), which itself saves as "mac". The other forms need their colon: "cloud" falls
  // back, while "cloud:" gives a cloud scope with an empty name. Only the first prefix counts, so
  // "cloud:onedrive:x" is a cloud named "onedrive:x".
  const std::vector<ParseCase> cases = {
      {std::nullopt, SearchScope::everywhere()},
      {"", SearchScope::everywhere()},
      {"all", SearchScope::everywhere()},
      {"ALL", SearchScope::everywhere()},
      {"Mac", SearchScope::everywhere()},
      {"mac ", SearchScope::everywhere()},
      {"sharedx", SearchScope::everywhere()},
      {"finder", SearchScope::everywhere()},
      {"cloud", SearchScope::everywhere()},
      {"drive", SearchScope::everywhere()},
      {"\xff\xfe", SearchScope::everywhere()},
      {"mac", SearchScope::thisComputer()},
      {"computer", SearchScope::thisComputer()},
      {"computers", SearchScope::everywhere()},
      {"servers", SearchScope::servers()},
      {"shared", SearchScope::shared()},
      {"cloud:", SearchScope::cloud("")},
      {"cloud:Dropbox", SearchScope::cloud("Dropbox")},
      {"cloud:onedrive:x", SearchScope::cloud("onedrive:x")},
      {"onedrive:", SearchScope::oneDrive("")},
      {"onedrive:/a/b", SearchScope::oneDrive("/a/b")},
      {"onedrive:drive:x", SearchScope::oneDrive("drive:x")},
      {"drive:/Volumes/Backup", SearchScope::drive("/Volumes/Backup")},
      {"drive:cloud:x", SearchScope::drive("cloud:x")},
      {"drive:", SearchScope::drive("")},
  };
  for (const ParseCase& c : cases) {
    // Both branches need one common type, hence the explicit optional. The view points into
    // c.text, which outlives the call.
    SearchScope got(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
    EXPECT_EQ(got, c.expected) << (c.text ? *c.text : "<absent>");
  }
}

TEST(SearchScopeSaved, EqualityAndHashFollowCaseAndPayload) {
  // Six entries leave five: the second drive("/a") is a duplicate, while oneDrive("/a") stays
  // because the case counts as well as the path.
  std::unordered_set<SearchScope> set = {SearchScope::drive("/a"), SearchScope::drive("/a"),
                                         SearchScope::drive("/b"), SearchScope::oneDrive("/a"),
                                         SearchScope::everywhere(), SearchScope::fileManagerFolder()};
  EXPECT_EQ(set.size(), 5u);
  EXPECT_NE(SearchScope::everywhere(), SearchScope::fileManagerFolder());
  EXPECT_EQ(SearchScope(), SearchScope::everywhere());
}

// ---- place kinds

struct KindCase {
  std::string path;
  bool network;
  PlaceKind expected;
};

// The network flag outranks the path: even Documents in the home folder is a server when it is
// set. Without it, a folder below a mount container is a drive, while the container itself, such
// as "/mnt", belongs to the computer. "/mntx/data" shows that a container name must end at a
// slash.
TEST(PlaceKindOf, ClassifiesByNetworkContainerAndCloudFolder) {
  const std::string user = userName();
  // With an empty name, "/media/" + user + "/USB" would collapse to "/media//USB" and test another
  // path than intended.
  ASSERT_FALSE(user.empty());
  // Cloud places take their name from the first folder below CloudStorage, whatever lies deeper. A
  // doubled slash is skipped, and the bare prefix gives an empty name. Without its final slash,
  // CloudStorage counts as an ordinary folder of the computer.
  const std::vector<KindCase> cases = {
      {home(), false, PlaceKind::computer()},
      {home() + "/Documents", false, PlaceKind::computer()},
      {"/", false, PlaceKind::computer()},
      {"/Volumes/Backup", false, PlaceKind::drive()},
      {"/mnt/data", false, PlaceKind::drive()},
      {"/media/" + user + "/USB", false, PlaceKind::drive()},
      {"/run/media/" + user + "/USB", false, PlaceKind::drive()},
      {"/media/someone-else-entirely/USB", false, PlaceKind::drive()},
      {"/mnt", false, PlaceKind::computer()},
      {"/mntx/data", false, PlaceKind::computer()},
      {"/Volumes/Share", true, PlaceKind::server()},
      {VolumeContainers::gvfsFolder() + "/smb-share:server=nas,share=photos", true, PlaceKind::server()},
      {VolumeContainers::gvfsFolder() + "/smb-share:server=nas,share=photos", false, PlaceKind::drive()},
      {VolumeContainers::gvfsFolder() + "/sftp:host=pi/photos/2024", false, PlaceKind::drive()},
      {VolumeContainers::gvfsFolder(), false, PlaceKind::computer()},
      {home() + "/Documents", true, PlaceKind::server()},
      {cloudDir() + "Dropbox", false, PlaceKind::cloud("Dropbox")},
      {cloudDir() + "Dropbox/Sub/Deeper", false, PlaceKind::cloud("Dropbox")},
      {cloudDir() + "GoogleDrive-me@example.com", false, PlaceKind::cloud("Google Drive")},
      {cloudDir() + "OneDrive-Acme", false, PlaceKind::cloud("OneDrive")},
      {cloudDir() + "OneDrive-Acme (12-3-2024)", false, PlaceKind::cloud("OneDrive")},
      {cloudDir() + "Box-Box", false, PlaceKind::cloud("Box")},
      {cloudDir(), false, PlaceKind::cloud("")},
      {cloudDir() + "/Dropbox", false, PlaceKind::cloud("Dropbox")},
      {home() + "/Library/CloudStorageX/Dropbox", false, PlaceKind::computer()},
      {home() + "/Library/CloudStorage", false, PlaceKind::computer()},
  };
  for (const KindCase& c : cases)
    EXPECT_EQ(PlaceKind::of(place(c.path, c.network)), c.expected)
        << c.path << " network=" << c.network;
}

TEST(PlaceKindProvider, TakesTextBeforeFirstHyphen) {
  // Leading hyphens are skipped before the cut, so "--Box-x" gives "Box"; a name made only of
  // hyphens is returned whole. "GoogleDrive" gains its blank after the cut and only on an exact
  // match, which leaves "googledrive" and "GoogleDriveX" as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"OneDrive-Acme", "OneDrive"}, {"Dropbox", "Dropbox"},
      {"GoogleDrive", "Google Drive"}, {"GoogleDrive-me@example.com", "Google Drive"},
      {"Box-", "Box"}, {"--Box-x", "Box"}, {"", ""}, {"-", "-"}, {"---", "---"},
      {"googledrive-x", "googledrive"}, {"GoogleDriveX", "GoogleDriveX"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(PlaceKind::provider(name), expected) << name;
}

TEST(VolumeContainers, PrefixNamesTheContainer) {
  const std::string user = userName();
  // The length covers the container and its closing slash: "/Volumes/" is 9, and
  // "/media/someone-else/" is 7 + 12 + 1 = 20. It is 0 when no name follows the container, as in
  // "/mnt/".
  const std::pair<std::string, std::size_t> cases[] = {
      {"/Volumes/Backup/x", 9},
      {"/mnt/a", 5},
      {"/media/" + user + "/USB", 8 + user.size()},
      {"/run/media/" + user + "/USB", 12 + user.size()},
      {"/media/someone-else/USB", 20},
      {"/media/" + user, 0},
      {"/mnt/", 0},
      {"/home/a", 0},
      {"", 0},
  };
  for (const auto& [path, length] : cases) EXPECT_EQ(VolumeContainers::prefixLength(path), length) << path;
  EXPECT_TRUE(VolumeContainers::isContainer("/mnt"));
  EXPECT_TRUE(VolumeContainers::isContainer("/media/" + user));
  // The container is the per-user folder, not "/media" above it. A trailing slash also prevents a
  // match.
  EXPECT_FALSE(VolumeContainers::isContainer("/media"));
  EXPECT_FALSE(VolumeContainers::isContainer("/mnt/"));
}

// ---- filters

TEST(SearchScopeFilter, EverywhereAndFileManagerFolderSearchEveryPlaceWhole) {
  // Includes a disconnected server and a OneDrive with a shared folder, both of which narrower
  // scopes leave out or split.
  const std::vector<LocationInfo> places = {
      place(home()), place("/Volumes/X"), place("/Volumes/S", true, false),
      place(cloudDir() + "OneDrive-Acme", false, true, {"Team - Docs"})};
  for (const LocationInfo& loc : places) {
    EXPECT_EQ(SearchScope::everywhere().filter(loc), RootFilter::all()) << loc.path;
    EXPECT_EQ(SearchScope::fileManagerFolder().filter(loc), RootFilter::all()) << loc.path;
  }
}

TEST(SearchScopeFilter, IgnoresEnabled) {
  // filter() does not look at enabled, so leaving out places that are switched off is up to its
  // caller.
  LocationInfo loc = place("/Volumes/X");
  loc.enabled = false;
  EXPECT_EQ(SearchScope::drive("/Volumes/X").filter(loc), RootFilter::all());
  EXPECT_EQ(SearchScope::everywhere().filter(loc), RootFilter::all());
}

TEST(SearchScopeFilter, EachScopeOverEachKindOfPlace) {
  const std::string oneDrive = cloudDir() + "OneDrive-Acme";
  const std::string oneDrive2 = cloudDir() + "OneDrive-Beta";
  const LocationInfo mac = place(home());
  const LocationInfo usb = place("/mnt/usb");
  const LocationInfo volume = place("/Volumes/Backup");
  const LocationInfo server = place("/Volumes/Share", true, true);
  const LocationInfo lostServer = place("/Volumes/Gone", true, false);
  const LocationInfo dropbox = place(cloudDir() + "Dropbox");
  // sharedTops divides a OneDrive in two: oneDrive() searches all except these names, shared()
  // only these, so together they cover the place without overlap.
  const LocationInfo acme = place(oneDrive, false, true, {"Team - Docs", "Z - Q"});
  const LocationInfo beta = place(oneDrive2, false, true, {"B - Share"});
  const LocationInfo plainOneDrive = place(cloudDir() + "OneDrive-Solo");

  // An empty optional means the place is not searched at all, which differs from a filter that
  // holds no names.
  const std::optional<RootFilter> none;
  const auto all = std::optional<RootFilter>(RootFilter::all());
  struct Row {
    SearchScope scope;
    // Points at the locations above, which must outlive the rows.
    const LocationInfo* loc;
    std::optional<RootFilter> expected;
  };
  // Names and paths are compared exactly: "dropbox" misses Dropbox, and a trailing slash misses
  // the volume. cloud("OneDrive") matches no OneDrive place; those are reached through oneDrive()
  // with their path, or through shared(). Without shared folders, oneDrive() gives except({}),
  // while shared() leaves the place out instead of returning an empty only(). servers() also
  // requires the server to be connected.
  const std::vector<Row> rows = {
      {SearchScope::thisComputer(), &mac, all},
      {SearchScope::thisComputer(), &usb, none},
      {SearchScope::thisComputer(), &server, none},
      {SearchScope::thisComputer(), &dropbox, none},
      {SearchScope::thisComputer(), &acme, none},
      {SearchScope::cloud("Dropbox"), &dropbox, all},
      {SearchScope::cloud("Dropbox"), &mac, none},
      {SearchScope::cloud("dropbox"), &dropbox, none},
      {SearchScope::cloud("OneDrive"), &acme, none},
      {SearchScope::cloud("OneDrive"), &plainOneDrive, none},
      {SearchScope::oneDrive(oneDrive), &acme, RootFilter::except({"Team - Docs", "Z - Q"})},
      {SearchScope::oneDrive(oneDrive), &beta, none},
      {SearchScope::oneDrive(oneDrive2), &beta, RootFilter::except({"B - Share"})},
      {SearchScope::oneDrive(plainOneDrive.path), &plainOneDrive, RootFilter::except({})},
      {SearchScope::oneDrive(""), &acme, none},
      {SearchScope::oneDrive(""), &mac, none},
      {SearchScope::shared(), &acme, RootFilter::only({"Team - Docs", "Z - Q"})},
      {SearchScope::shared(), &beta, RootFilter::only({"B - Share"})},
      {SearchScope::shared(), &plainOneDrive, none},
      {SearchScope::shared(), &mac, none},
      {SearchScope::shared(), &volume, none},
      {SearchScope::drive("/Volumes/Backup"), &volume, all},
      {SearchScope::drive("/Volumes/Backup"), &usb, none},
      {SearchScope::drive("/Volumes/Backup/"), &volume, none},
      {SearchScope::drive("/mnt/usb"), &usb, all},
      {SearchScope::servers(), &server, all},
      {SearchScope::servers(), &lostServer, none},
      {SearchScope::servers(), &volume, none},
      {SearchScope::servers(), &mac, none},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.scope.filter(*r.loc), r.expected) << r.scope.saved() << " over " << r.loc->path;
}

TEST(SearchScopeFilter, UnmountedShareBecomesDriveAndLeavesServers) {
  // After the next discovery an unmounted share is no longer network.
  LocationInfo share = place("/Volumes/Share", false, false);
  EXPECT_EQ(PlaceKind::of(share), PlaceKind::drive());
  EXPECT_EQ(SearchScope::servers().filter(share), std::nullopt);
  // The drive scope matches by path and ignores connected, which is false here, so the share can
  // still be selected after it leaves servers().
  EXPECT_EQ(SearchScope::drive("/Volumes/Share").filter(share), RootFilter::all());
}

TEST(RootFilterValue, ComparesCaseAndNames) {
  EXPECT_EQ(RootFilter::only({"a"}), RootFilter::only({"a"}));
  EXPECT_NE(RootFilter::only({"a"}), RootFilter::except({"a"}));
  EXPECT_NE(RootFilter::only({"a"}), RootFilter::only({"b"}));
  // Both sides have an empty name list, so comparing names alone would make them equal; the case
  // has to be compared too.
  EXPECT_NE(RootFilter::only({}), RootFilter::all());
  EXPECT_TRUE(RootFilter::all().names().empty());
}

}  // namespace
}  // namespace qvn

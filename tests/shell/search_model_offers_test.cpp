// The scopes and chips the search model offers, computed from the place rows, the folder
// history, the file manager's folder and the last result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/Lang.h"
#include "engine/OneDrive.h"
#include "engine/SearchRequest.h"
#include "tests/support/ModelKit.h"
#include "tests/support/TreeFixture.h"

namespace qvn {
namespace {

using test::ModelKit;
using test::TreeFixture;
using Scopes = std::vector<SearchScope>;

std::string home() { return std::getenv("HOME"); }
// cloud("Dropbox") gives HOME followed by /Library/CloudStorage/Dropbox. No test here creates such
// a folder, so the model has to work from the path text of the rows.
std::string cloud(const std::string& folder) { return home() + "/Library/CloudStorage/" + folder; }

// An enabled local row, connected unless told otherwise. server() and oneDrive() start from it, so
// a test differs from the plain case only in the fields it names.
LocationInfo place(std::string path, std::string name, bool connected = true) {
  LocationInfo l;
  l.path = std::move(path);
  l.name = std::move(name);
  l.enabled = true;
  l.connected = connected;
  return l;
}

// The network flag separates a server from a drive: /mnt/Share and /mnt/Backup in the drives test
// have alike paths but land in different scopes.
LocationInfo server(std::string path, std::string name, bool connected) {
  LocationInfo l = place(std::move(path), std::move(name), connected);
  l.network = true;
  return l;
}

// An entry in shared brings up the "Shared with me" scope, and old puts the account behind the
// current ones wherever it stands in the list.
LocationInfo oneDrive(const std::string& folder, std::vector<std::string> shared = {}, bool old = false) {
  LocationInfo l = place(cloud(folder), folder);
  l.sharedTops = std::move(shared);
  l.oldCopy = old;
  return l;
}

// Takes the row by value, so it can wrap any builder above without changing the caller's row.
LocationInfo disabled(LocationInfo l) {
  l.enabled = false;
  return l;
}

class SearchModelOffersTest : public ::testing::Test {
 protected:
  // The stored values go before the kit is built, because the model takes its starting sort and
  // scope from them. One left by an earlier test would change the start.
  void SetUp() override {
    Defaults::reload();
    for (const char* key : {"sort", "scope", "roots"}) Defaults::remove(key);
    // One stem in two kinds: "report" then has PDF and text hits but no Word hit, which the chip
    // test with text relies on.
    tree.file("docs/report.pdf", 10, 1000);
    tree.file("docs/report.txt", 10, 1000);
    tree.dir("home");
    kit = std::make_unique<ModelKit>(std::vector<std::string>{tree.path("docs")}, tree.path("home"));
    kit->start();
  }

  // Replaces the whole list, so a test that adds a row passes the earlier ones again.
  void rows(std::vector<LocationInfo> list) { kit->status.setLocations(std::move(list)); }
  SearchModel& model() { return *kit->model; }

  // Declared before kit and so destroyed after it: the tree outlives the kit that was given its
  // paths.
  TreeFixture tree;
  std::unique_ptr<ModelKit> kit;
};

TEST_F(SearchModelOffersTest, OnlyTheHomeFolder) {
  rows({place(home(), tr("Home"))});
  // Servers is listed although no server row exists. Being offered and being available are
  // separate: the option stays in place and its info says it can't be used.
  EXPECT_EQ(model().scopeOptions(), (Scopes{SearchScope::everywhere(), SearchScope::thisComputer(), SearchScope::servers()}));
  EXPECT_EQ(model().scopeInfo(SearchScope::everywhere()),
            (ScopeInfo{tr("Everywhere"), "globe", true, tr("Every location: this Mac, cloud folders, drives and servers")}));
  EXPECT_EQ(model().scopeInfo(SearchScope::thisComputer()),
            (ScopeInfo{tr("This Mac"), "desktopcomputer", true, tr("Home, iCloud Drive and the apps on this Mac")}));
  EXPECT_EQ(model().scopeInfo(SearchScope::servers()),
            (ScopeInfo{tr("Servers"), "server.rack", false, tr("No server is connected - connect one in Finder (⌘K)")}));
  // The shared scope is not among the options here, yet asking for its info still gets an answer,
  // marked unavailable.
  EXPECT_EQ(model().scopeInfo(SearchScope::shared()).available, false);
}

TEST_F(SearchModelOffersTest, OneDriveAccountsCurrentBeforeOldCopies) {
  LocationInfo old = oneDrive("OneDrive-Acme (1-12-2024 10.33)", {}, true);
  LocationInfo current = oneDrive("OneDrive-Beta Corp");
  // The old copy comes first in the rows, so the expected order below can't come from merely
  // keeping the order of the list.
  rows({place(home(), "Home"), old, current});
  EXPECT_EQ(model().scopeOptions(),
            (Scopes{SearchScope::everywhere(), SearchScope::thisComputer(), SearchScope::oneDrive(current.path),
                    SearchScope::oneDrive(old.path), SearchScope::servers()}));
  const std::string beta = OneDrive::tenant(current.path), acme = OneDrive::tenant(old.path);
  // The old copy doesn't count as a second account: with two OneDrive rows but one current, the
  // title is still "My OneDrive".
  EXPECT_EQ(model().scopeInfo(SearchScope::oneDrive(current.path)),
            (ScopeInfo{tr("My OneDrive"), "cloud", true, "OneDrive – " + beta}));
  EXPECT_EQ(model().scopeInfo(SearchScope::oneDrive(old.path)),
            (ScopeInfo{tr("OneDrive %@ (old copy)", {acme}), "clock.arrow.circlepath", true,
                       tr("The copy macOS kept when the %@ account was unlinked - no longer synced", {acme})}));

  // A second current account: each is named by its tenant.
  LocationInfo third = oneDrive("OneDrive-Gamma");
  rows({place(home(), "Home"), old, current, third});
  EXPECT_EQ(model().scopeInfo(SearchScope::oneDrive(current.path)).title, "OneDrive " + beta);
  EXPECT_EQ(model().scopeInfo(SearchScope::oneDrive(third.path)).title, "OneDrive " + OneDrive::tenant(third.path));
  // A scope of an account that is no longer listed still has its texts.
  EXPECT_EQ(model().scopeInfo(SearchScope::oneDrive(cloud("OneDrive-Gone"))).symbol, "cloud");
}

TEST_F(SearchModelOffersTest, SharedLibrariesAddTheSharedScopeAfterTheAccounts) {
  LocationInfo a = oneDrive("OneDrive-Acme", {"Team - Docs", "Art - Shared"});
  LocationInfo b = oneDrive("OneDrive-Old (12-3-2024)", {"Team - Docs", "Zed - X"}, true);
  rows({a, b, place(cloud("Dropbox"), "Dropbox")});
  EXPECT_EQ(model().scopeOptions(),
            (Scopes{SearchScope::everywhere(), SearchScope::thisComputer(), SearchScope::oneDrive(a.path),
                    SearchScope::oneDrive(b.path), SearchScope::shared(), SearchScope::cloud("Dropbox"),
                    SearchScope::servers()}));
  // The names of both accounts are merged, sorted and stripped of duplicates: Team, Art and Team,
  // Zed give Art, Team, Zed. The old copy contributes too.
  EXPECT_EQ(model().scopeInfo(SearchScope::shared()),
            (ScopeInfo{tr("Shared with me"), "person.2", true,
                       tr("Shared with you in OneDrive: ") + "Art - Shared, Team - Docs, Zed - X"}));
  EXPECT_EQ(model().scopeInfo(SearchScope::oneDrive(a.path)).help,
            "OneDrive – " + OneDrive::tenant(a.path) + tr(", without the folders others shared with you"));
  EXPECT_TRUE(model().scopeInfo(SearchScope::oneDrive(b.path)).help.ends_with(tr(", without the folders others shared with you")));
}

TEST_F(SearchModelOffersTest, CloudProvidersInOrderOfFirstAppearance) {
  rows({place(cloud("GoogleDrive-ann@example.com"), "G"), place(cloud("Dropbox"), "D1"),
        place(cloud("Dropbox-Work"), "D2"), disabled(place(cloud("Box"), "Box"))});
  // The provider comes from the folder name, not from the row names G, D1 and D2. Both Dropbox
  // folders share one scope, and the switched-off Box gives none.
  EXPECT_EQ(model().scopeOptions(),
            (Scopes{SearchScope::everywhere(), SearchScope::thisComputer(), SearchScope::cloud("Google Drive"),
                    SearchScope::cloud("Dropbox"), SearchScope::servers()}));
  EXPECT_EQ(model().scopeInfo(SearchScope::cloud("Dropbox")),
            (ScopeInfo{"Dropbox", "cloud", true, tr("All %@ %@ accounts", {countText(2), "Dropbox"})}));
  EXPECT_EQ(model().scopeInfo(SearchScope::cloud("Google Drive")),
            (ScopeInfo{"Google Drive", "cloud", true, "Google Drive"}));
}

TEST_F(SearchModelOffersTest, DrivesPluggedUnpluggedAndSwitchedOff) {
  rows({place("/mnt/Backup", "Backup"), place("/mnt/Photos", "Photos", false), disabled(place("/mnt/Old", "Old")),
        server("/mnt/Share", "Share", true)});
  // Four rows give two drives: the unplugged one stays, the switched-off one is left out, and the
  // network one belongs to Servers.
  EXPECT_EQ(model().scopeOptions(),
            (Scopes{SearchScope::everywhere(), SearchScope::thisComputer(), SearchScope::drive("/mnt/Backup"),
                    SearchScope::drive("/mnt/Photos"), SearchScope::servers()}));
  EXPECT_EQ(model().scopeInfo(SearchScope::drive("/mnt/Backup")),
            (ScopeInfo{"Backup", "externaldrive", true, "/mnt/Backup"}));
  // Unlike Servers, a drive stays available while unplugged, since its saved list can be searched.
  // Only the symbol and the help text tell the difference.
  EXPECT_EQ(model().scopeInfo(SearchScope::drive("/mnt/Photos")),
            (ScopeInfo{"Photos", "externaldrive.badge.xmark", true,
                       tr("%@ is not connected - its saved list is searched", {"Photos"})}));
  // A drive that is switched off, or not listed at all, is named by its folder and counts as
  // not connected.
  EXPECT_EQ(model().scopeInfo(SearchScope::drive("/mnt/Old")).title, "Old");
  // The trailing slash must not leave the name empty.
  EXPECT_EQ(model().scopeInfo(SearchScope::drive("/mnt/Gone/")).title, "Gone");
  EXPECT_EQ(model().scopeInfo(SearchScope::drive("/mnt/Gone")).symbol, "externaldrive.badge.xmark");
  EXPECT_EQ(model().scopeInfo(SearchScope::drive("")).title, "");
}

TEST_F(SearchModelOffersTest, ServersAvailableOnlyWithAConnectedServer) {
  rows({server("/mnt/Alpha", "Alpha", false)});
  EXPECT_FALSE(model().scopeInfo(SearchScope::servers()).available);
  // Beta is not connected and Delta is switched off, so neither may appear in the help text:
  // "Alpha, Gamma" remains.
  rows({server("/mnt/Alpha", "Alpha", true), server("/mnt/Beta", "Beta", false), server("/mnt/Gamma", "Gamma", true),
        disabled(server("/mnt/Delta", "Delta", true))});
  EXPECT_EQ(model().scopeInfo(SearchScope::servers()),
            (ScopeInfo{tr("Servers"), "server.rack", true, tr("Connected servers: ") + "Alpha, Gamma"}));
}

TEST_F(SearchModelOffersTest, TheFileManagerFolderComesLast) {
  rows({place(home(), "Home"), place("/mnt/Backup", "Backup")});
  EXPECT_EQ(model().scopeInfo(SearchScope::fileManagerFolder()),
            (ScopeInfo{tr("In “%@”", {FolderTracker::displayName("")}), "folder", false, ""}));
  // prepare(true) asks the file manager, and the kit keeps the question open until the test
  // answers it. The folder scope is offered only after that answer.
  model().prepare(true);
  kit->files.pendingAnswers.at(0)(home());
  Scopes options = model().scopeOptions();
  EXPECT_EQ(options.back(), SearchScope::fileManagerFolder());
  // Everywhere, this computer, the Backup drive, Servers and the folder.
  EXPECT_EQ(options.size(), 5u);
  EXPECT_EQ(model().scopeInfo(SearchScope::fileManagerFolder()),
            (ScopeInfo{tr("In “%@”", {tr("Home")}), "folder", true, home()}));
}

struct PickCase {
  const char* name;
  // Counted from 1, as the case with position 2 shows: it picks the second option.
  int position;
  SearchScope expected;
};

class PickScope : public SearchModelOffersTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickScope, PicksOnlyAnAvailableOptionThatExists) {
  rows({place(home(), "Home")});  // everywhere, this computer, servers (unavailable)
  // Sets a known scope first, so that a refused pick shows as everywhere left unchanged.
  model().setScope(SearchScope::everywhere());
  model().pickScope(GetParam().position);
  EXPECT_EQ(model().scope(), GetParam().expected);
}

// Three options are offered, so 3 names one that exists but is unavailable and 4 is one past the
// end. The largest int checks that the range test holds at the limit of the type.
INSTANTIATE_TEST_SUITE_P(Cases, PickScope,
                         ::testing::Values(PickCase{"Second", 2, SearchScope::thisComputer()},
                                           PickCase{"ThirdUnavailable", 3, SearchScope::everywhere()},
                                           PickCase{"FourthOfThree", 4, SearchScope::everywhere()},
                                           PickCase{"Zero", 0, SearchScope::everywhere()},
                                           PickCase{"Negative", -1, SearchScope::everywhere()},
                                           PickCase{"Huge", 2147483647, SearchScope::everywhere()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchModelOffersTest, ADriveScopeSearchesOnlyThatDrive) {
  rows({place(tree.path("docs"), "docs"), place("/mnt/Backup", "Backup")});
  // The docs row gets no scope of its own, so the third option is the Backup drive, after
  // everywhere and this computer.
  model().pickScope(3);
  EXPECT_EQ(model().scope(), SearchScope::drive("/mnt/Backup"));
  SearchRequest r = model().buildRequest();
  ASSERT_TRUE(r.roots.has_value());
  EXPECT_EQ(r.roots->size(), 1u);
  EXPECT_EQ(r.roots->count("/mnt/Backup"), 1u);
}

// ---- Chips --------------------------------------------------------------------------------------

std::vector<Chip> allKindsAndTags() {
  // Kinds in chip order first, then the application tags. The callers compare whole vectors, so
  // the order counts as much as the content.
  std::vector<Chip> chips;
  for (Category c : Search::chipOrder()) chips.push_back(Chip::cat(c));
  for (AppTag t : allAppTags()) chips.push_back(Chip::tag(t));
  return chips;
}

TEST_F(SearchModelOffersTest, WithoutTextEveryChipIsOfferedAndRecentNeedsAHistory) {
  std::vector<Chip> expected{Chip::logos()};
  for (const Chip& c : allKindsAndTags()) expected.push_back(c);
  EXPECT_EQ(model().availableChips(), expected);
  // One pin is enough history for the recent chip, which goes in front of logos.
  kit->tracker->pin("/srv/p");
  expected.insert(expected.begin(), Chip::recent());
  EXPECT_EQ(model().availableChips(), expected);
  // Chips on and filter words alone still count as no text.
  model().setChips({Chip::cat(Category::video)});
  EXPECT_EQ(model().availableChips(), expected);
}

TEST_F(SearchModelOffersTest, WithTextOnlyChipsWithHitsOrOnAndEveryApplication) {
  kit->type("report");
  const auto& counts = model().result().counts;
  // Without a PDF hit the expected list would lack the kinds this test is about, so it stops here.
  ASSERT_GT(counts.at(Chip::cat(Category::pdf)), 0);
  std::vector<Chip> expected;
  for (const Chip& c : std::vector<Chip>{Chip::recent(), Chip::logos()})
    if (counts.count(c) && counts.at(c) > 0) expected.push_back(c);
  for (Category k : Search::chipOrder())
    if (counts.count(Chip::cat(k)) && counts.at(Chip::cat(k)) > 0) expected.push_back(Chip::cat(k));
  // Application tags are added without looking at the counts; the kinds above need a hit.
  for (AppTag t : allAppTags()) expected.push_back(Chip::tag(t));
  std::vector<Chip> offered = model().availableChips();
  EXPECT_EQ(offered, expected);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), Chip::cat(Category::word)), 0);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), Chip::cat(Category::text)), 1);

  // A chip that is on stays offered even without hits.
  model().setChips({Chip::cat(Category::word)});
  // Lets the search for the new chip finish, so the offer is read from a result that belongs to
  // it.
  kit->settle();
  offered = model().availableChips();
  EXPECT_EQ(std::count(offered.begin(), offered.end(), Chip::cat(Category::word)), 1);
}

}  // namespace
}  // namespace qvn

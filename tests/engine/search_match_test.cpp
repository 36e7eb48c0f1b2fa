// Which entries a search finds: tokens in names and folder paths with their tiers, place
// filters, the file-manager folder scope, kinds and extensions, browse-only chips, recent
// scores, dead entries, staleness, the split over threads, and hostile query texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/Chip.h"
#include "engine/ParsedQuery.h"
#include "engine/RootIndex.h"
#include "engine/Search.h"
#include "engine/SearchRequest.h"
#include "engine/SearchResult.h"
#include "tests/support/TableFixture.h"

namespace qvn {
namespace {

using test::TableFixture;
using C = Category;

// Builds small in-memory tables with TableFixture, runs Search::run over them and compares the
// ids, totals and sections that come back with lists written by hand. A test fills a fixture,
// hands its table to Places, which owns it, and asks through request() and must(). Most tests
// compare ids as a set, because order is checked just where it is the point. The split tests
// change worker settings that belong to Search as a whole and must put them back before they end.
// Expected totals depend on copies being merged: files with the same folded name and size count
// once.
constexpr double kT = 1500000000;  // July 2017
// Dates are in seconds since 1970, so this is one day's worth of them.
constexpr double kDay = 86400;

// Leaves `roots` unset, which searches every place without a filter. A map that is set but empty
// searches nothing, so tests of the filter must call emplace() themselves.
SearchRequest request(std::string_view text) {
  SearchRequest r;
  r.query = ParsedQuery::parse(text);
  return r;
}

// Owns the tables, while roots() hands out plain pointers to them; those pointers hold just as
// long as this object and its vector entries do.
struct Places {
  std::vector<std::unique_ptr<RootIndex>> tables;

  std::vector<const RootIndex*> roots() const {
    std::vector<const RootIndex*> out;
    for (const auto& t : tables) out.push_back(t.get());
    return out;
  }
  // Marks every place as connected, so the connection never decides which copy wins here. An empty
  // `current` is replaced by a check that always says the search is still wanted; the result is
  // empty when such a check says no.
  std::optional<SearchResult> search(const SearchRequest& r, const Search::IsCurrent& current = {}) const {
    Search::Connected connected;
    for (const auto& t : tables) connected.insert(t->path);
    return Search::run(r, roots(), {}, connected, current ? current : [] { return true; });
  }
  // Uses EXPECT because gtest's ASSERT macros need a function that returns void. When no result
  // comes back, the failure is recorded and an empty result returned, so the optional is not read
  // while empty.
  SearchResult must(const SearchRequest& r) const {
    std::optional<SearchResult> res = search(r);
    EXPECT_TRUE(res.has_value());
    return res ? *res : SearchResult{};
  }
};

Places one(const TableFixture& f) {
  Places r;
  r.tables.push_back(f.table());
  EXPECT_NE(r.tables.back(), nullptr);
  return r;
}

// Keeps the order of sections and of the items inside them, so comparing two of these lists also
// compares the sorting. Merged copies are not listed.
std::vector<std::string> ids(const SearchResult& res) {
  std::vector<std::string> out;
  for (const ResultSection& s : res.sections)
    for (const ResultItem& i : s.items) out.push_back(i.id);
  return out;
}

// Drops order and repeats; a test that cares about either needs ids() or the total as well.
std::set<std::string> idSet(const SearchResult& res) {
  std::vector<std::string> v = ids(res);
  return {v.begin(), v.end()};
}

// Passing std::nullopt asks for the recent section, the one that has no kind. The pointer leads
// into `res`, so it must not be used after the result is gone.
const ResultSection* section(const SearchResult& res, std::optional<Category> cat) {
  for (const ResultSection& s : res.sections)
    if (s.cat == cat) return &s;
  return nullptr;
}

// ---- Tokens and tiers ----

TEST(SearchTokens, FoundInNameOrFolderPathWithNameMatchesFirst) {
  TableFixture f("/home/a");
  f.folder("Clients", kT).folder("Clients/Acme", kT).folder("Work", kT).folder("Other", kT);
  f.file("Clients/Acme/Logo.svg", 10, kT + 5 * kDay);  // "client" only in the folder path
  f.file("Work/client-logo.svg", 20, kT);               // both tokens in the name, older
  f.file("Other/logo.svg", 30, kT + 9 * kDay);          // "client" nowhere
  f.file("Clients/readme.txt", 40, kT);                  // "logo" nowhere
  Places r = one(f);
  SearchResult res = r.must(request("client logo"));
  const ResultSection* vec = section(res, C::vector);
  ASSERT_NE(vec, nullptr);
  std::vector<std::string> got;
  for (const ResultItem& i : vec->items) got.push_back(i.id);
  // The tier-0 hit sorts before the newer tier-1 hit.
  EXPECT_EQ(got, (std::vector<std::string>{"/home/a/Work/client-logo.svg", "/home/a/Clients/Acme/Logo.svg"}));
  // The folders Clients and Clients/Acme satisfy "client" but not "logo", so they add nothing to
  // the two files.
  EXPECT_EQ(res.total, 2);
}

TEST(SearchTokens, EveryLevelOfTheFolderPathCountsButNotThePlacePath) {
  TableFixture f("/srv/client");
  f.file("Clients/a/b/logo.svg", 1, kT);  // "client" two levels up
  f.file("x/logo.svg", 2, kT);             // "client" only in the place's own path
  f.file("logo.svg", 3, kT);               // top folder: only its own name counts
  f.file("client logo.svg", 4, kT);
  Places r = one(f);
  EXPECT_EQ(idSet(r.must(request("client logo"))),
            (std::set<std::string>{"/srv/client/Clients/a/b/logo.svg", "/srv/client/client logo.svg"}));
}

TEST(SearchTokens, MatchesInsideOneNameOnly) {
  // Names lie back to back in memory: a match must not run from one name into the next.
  TableFixture f("/p");
  // Joined, the names read abcdxbcxbc. There "bc" also appears across the borders ab|cd and b|c,
  // and "abcd" spans the first two names; xbcx alone holds "bc" inside one name.
  f.file("ab", 1, kT).file("cd", 2, kT).file("xbcx", 3, kT).file("b", 4, kT).file("c", 5, kT);
  Places r = one(f);
  EXPECT_EQ(idSet(r.must(request("bc"))), (std::set<std::string>{"/p/xbcx"}));
  EXPECT_EQ(r.must(request("abcd")).total, 0);
}

TEST(SearchTokens, DriverTokenFoundInFoldersToo) {
  // "src" is in folder paths, so every entry is visited; "main" only in names.
  TableFixture f("/p");
  f.folder("src", kT).file("src/main.c", 1, kT).file("src/util.c", 2, kT).file("srcmain.txt", 3, kT);
  f.file("docs/main.md", 4, kT).file("docs/src-notes.txt", 5, kT);
  Places r = one(f);
  // Each token may be met in a different spot: for src/main.c "src" comes from the folder and
  // "main" from the name. docs/main.md lacks "src" and docs/src-notes.txt lacks "main".
  EXPECT_EQ(idSet(r.must(request("src main"))), (std::set<std::string>{"/p/src/main.c", "/p/srcmain.txt"}));
  EXPECT_EQ(idSet(r.must(request("src"))),
            (std::set<std::string>{"/p/src", "/p/src/main.c", "/p/src/util.c", "/p/srcmain.txt",
                                   "/p/docs/src-notes.txt"}));
}

TEST(SearchTokens, FoldedAndPluralStrippedTokens) {
  TableFixture f("/p");
  f.file("RÉSUMÉ final.pdf", 1, kT).file("Logo-Files.zip", 2, kT).file("glass.txt", 3, kT);
  Places r = one(f);
  EXPECT_EQ(idSet(r.must(request("resume"))), (std::set<std::string>{"/p/RÉSUMÉ final.pdf"}));
  // The name contains "logo-" and not "logos", so this hit depends on the plural s being dropped
  // from the query word.
  EXPECT_EQ(idSet(r.must(request("logos files"))), (std::set<std::string>{"/p/Logo-Files.zip"}));
  EXPECT_EQ(idSet(r.must(request("GLASS"))), (std::set<std::string>{"/p/glass.txt"}));
}

// ---- Place filters ----

struct FilterCase {
  const char* label;
  std::optional<RootFilter> filter;  // absent: the place has no entry in the map
  std::set<std::string> expected;
};

TEST(SearchPlaceFilter, OnlyExceptAllAndAbsent) {
  TableFixture f("/od");
  f.folder("Team - Docs", kT).file("Team - Docs/a.txt", 1, kT).file("Team - Docs/sub/b.txt", 2, kT);
  f.file("notes.txt", 3, kT).folder("Other", kT).file("Other/c.txt", 4, kT);
  Places r = one(f);
  // The filter looks at the first component of an entry's path, so sub/b.txt goes with "Team -
  // Docs", and so does the entry of that folder itself.
  const std::set<std::string> team = {"/od/Team - Docs", "/od/Team - Docs/a.txt", "/od/Team - Docs/sub/b.txt"};
  const std::set<std::string> rest = {"/od/notes.txt", "/od/Other", "/od/Other/c.txt"};
  std::set<std::string> everything = team;
  everything.insert(rest.begin(), rest.end());
  // The two empty lists are opposites: "only" with no names lets nothing through, while "except"
  // with no names lets everything through, the same as all().
  const std::vector<FilterCase> cases = {
      {"only", RootFilter::only({"Team - Docs"}), team},
      {"except", RootFilter::except({"Team - Docs"}), rest},
      {"all", RootFilter::all(), everything},
      {"only nothing", RootFilter::only({}), {}},
      {"except nothing", RootFilter::except({}), everything},
      {"absent", std::nullopt, {}},
  };
  for (const FilterCase& c : cases) {
    SearchRequest req = request("");  // browse without chips: every live entry
    // The map must exist even for the "absent" case. Left unset it would mean no filtering, and
    // the place would be searched whole instead of skipped.
    req.roots.emplace();
    if (c.filter) req.roots->emplace("/od", *c.filter);
    SearchResult res = r.must(req);
    EXPECT_EQ(idSet(res), c.expected) << c.label;
    // The set above would hide an entry returned twice, so the total has to agree too.
    EXPECT_EQ(res.total, static_cast<std::int64_t>(c.expected.size())) << c.label;
  }
}

TEST(SearchPlaceFilter, TopLevelFileJudgedByItsOwnName) {
  TableFixture f("/od");
  f.file("Team - Docs", 1, kT).file("Team - Docs.txt", 2, kT);
  Places r = one(f);
  SearchRequest req = request("team");
  req.roots.emplace();
  // The whole name is compared, extension included: "Team - Docs.txt" matches the query but starts
  // with the allowed name without being equal to it.
  req.roots->emplace("/od", RootFilter::only({"Team - Docs"}));
  EXPECT_EQ(idSet(r.must(req)), (std::set<std::string>{"/od/Team - Docs"}));
}

TEST(SearchPlaceFilter, EmptyMapSearchesNothing) {
  TableFixture f("/p");
  f.file("a.txt", 1, kT);
  Places r = one(f);
  SearchRequest req = request("a");
  // Set but holding no place, unlike the unset default that searches them all.
  req.roots.emplace();
  SearchResult res = r.must(req);
  EXPECT_TRUE(res.sections.empty());
  EXPECT_EQ(res.total, 0);
  EXPECT_TRUE(res.counts.empty());
}

// ---- The file-manager folder scope ----

struct ScopeCase {
  const char* scope;
  std::set<std::string> expected;
};

TEST(SearchScopeFolder, ThreeRelationsOfScopeAndPlace) {
  Places r;
  {
    TableFixture f("/Users/a");
    f.folder("Projects", kT).file("Projects/p.txt", 1, kT).folder("Projects/Sub", kT);
    f.file("Projects/Sub/s.txt", 2, kT).file("top.txt", 3, kT).folder("Projects 2", kT);
    f.file("Projects 2/q.txt", 4, kT).folder("Café", kT).file("Café/c.txt", 5, kT);
    r.tables.push_back(f.table());
  }
  {
    // This place lies inside a folder of the first one, with a table of its own. A scope above it
    // must take it in whole, while a scope equal to its path must leave the first place out.
    TableFixture f("/Users/a/Projects/Sub2");
    f.file("inner.txt", 6, kT);
    r.tables.push_back(f.table());
  }
  // The scope folder's own entry is not part of its contents, so /Users/a/Projects is missing
  // here. "Projects 2" shares the leading text but is another folder, so a match must end at a
  // path separator.
  const std::set<std::string> projects = {"/Users/a/Projects/p.txt", "/Users/a/Projects/Sub",
                                          "/Users/a/Projects/Sub/s.txt", "/Users/a/Projects/Sub2/inner.txt"};
  const std::vector<ScopeCase> cases = {
      {"/Users/a/Projects", projects},
      {"/Users/a/Projects/Sub", {"/Users/a/Projects/Sub/s.txt"}},
      {"/Users/a/Projects/Sub2", {"/Users/a/Projects/Sub2/inner.txt"}},
      {"/Users/a/Proj", {}},
      {"/Users/b", {}},
      {"/Users/a/Missing", {}},
      // Canonically equivalent spellings name the same folder (decomposed é here).
      {"/Users/a/Cafe\u0301", {"/Users/a/Café/c.txt"}},
      {"/Users", {}},  // filled below: every entry of both places
  };
  SearchRequest all = request("");
  std::set<std::string> everything = idSet(r.must(all));
  for (const ScopeCase& c : cases) {
    SearchRequest req = request("");
    req.scope = c.scope;
    // "/Users" lies above both places, so it must give the same as a search without a scope.
    std::set<std::string> expected = std::string(c.scope) == "/Users" ? everything : c.expected;
    EXPECT_EQ(idSet(r.must(req)), expected) << c.scope;
  }
  // Nine entries come from the first place and one from the second. Six of them are text files,
  // exactly what a kind section shows when there are two kinds (see search_merge_test.cpp); a
  // seventh would be cut off and missing from `everything`.
  EXPECT_EQ(everything.size(), 10u);
}

TEST(SearchScopeFolder, ScopeEqualToThePlaceSearchesItWhole) {
  TableFixture f("/Users/a");
  f.file("x.txt", 1, kT).file("d/y.txt", 2, kT);
  Places r = one(f);
  SearchRequest req = request("");
  req.scope = "/Users/a";
  // Two and not three: file() adds no entry for the folder "d", which would need its own folder()
  // call.
  EXPECT_EQ(r.must(req).total, 2);
  req.scope = "/Users/a/";  // the place path plus "/" leaves an empty folder path: whole place
  EXPECT_EQ(r.must(req).total, 2);
}

// ---- Kinds and extensions ----

TEST(SearchKinds, KindWordsAndExtensionsAreAlternatives) {
  TableFixture f("/p");
  f.file("a.png", 1, kT).file("b.pdf", 2, kT).file("c.txt", 3, kT).folder("pdf", kT);
  f.file("d.jpg", 4, kT).file("e.xyzunseen1", 5, kT);
  Places r = one(f);
  // The word "pdf" is read as an extension here, not as text to find in names, so the folder
  // called "pdf" stays out.
  EXPECT_EQ(idSet(r.must(request("photos pdf"))), (std::set<std::string>{"/p/a.png", "/p/b.pdf", "/p/d.jpg"}));
  // An extension no scan has interned matches nothing by itself ...
  EXPECT_EQ(r.must(request(".neverseenext")).total, 0);
  // ... but beside a kind word the kind still matches.
  EXPECT_EQ(idSet(r.must(request("photos .neverseenext"))), (std::set<std::string>{"/p/a.png", "/p/d.jpg"}));
  // A folder carries no extension: only its kind lets it through.
  EXPECT_EQ(idSet(r.must(request("folders"))), (std::set<std::string>{"/p/pdf"}));
  // Text and kinds must both hold: b.pdf has the extension, but no name or folder contains
  // "report".
  EXPECT_EQ(idSet(r.must(request("report pdf"))), (std::set<std::string>{}));
}

// ---- Browse-only chips ----

TEST(SearchBrowseChips, ChipsDriveABrowseQuery) {
  TableFixture f("/p");
  f.folder("Logos", kT).file("Logos/mark.svg", 1, kT).file("Logos/notes.docx", 2, kT);
  f.file("photo.png", 3, kT).file("teams/chat.txt", 4, kT);
  f.folder("R", kT).file("R/near.txt", 5, kT);
  Places r = one(f);

  SearchRequest logos = request("");
  logos.chips = {Chip::logos()};
  // mark.svg counts as a logo through its folder, as its own name does not say so. The folder
  // entry and the .docx beside it do not count.
  EXPECT_EQ(idSet(r.must(logos)), (std::set<std::string>{"/p/Logos/mark.svg"}));

  SearchRequest raster = request("");
  raster.chips = {Chip::cat(C::raster)};
  EXPECT_EQ(idSet(r.must(raster)), (std::set<std::string>{"/p/photo.png"}));

  SearchRequest teams = request("");
  teams.chips = {Chip::tag(AppTag::teams)};
  // The tag comes from the folder "teams" in the path; the name chat.txt says nothing of it.
  EXPECT_EQ(idSet(r.must(teams)), (std::set<std::string>{"/p/teams/chat.txt"}));

  SearchRequest recent = request("");
  recent.chips = {Chip::recent()};
  // The pair is the number of visits, then the score; the score is what makes the folder recent.
  recent.folderScores["/p/R"] = {3, 0.5};
  EXPECT_EQ(idSet(r.must(recent)), (std::set<std::string>{"/p/R/near.txt", "/p/R"}));

  SearchRequest browse = request("");
  browse.chips = {Chip::logos()};
  SearchResult res = r.must(browse);
  EXPECT_TRUE(res.browse);
  EXPECT_TRUE(res.counts.empty());  // no counts for a browse query
  EXPECT_EQ(res.total, 1);          // counted after the chips
}

// ---- Recent scores ----

TEST(SearchRecent, ScoresFromFolderParentAndGrandparent) {
  TableFixture f("/h");
  f.folder("R", kT).file("R/in.txt", 1, kT).folder("R/x", kT).file("R/x/child.txt", 2, kT);
  f.folder("R/x/y", kT).file("R/x/y/deep.txt", 3, kT).file("top.txt", 4, kT);
  Places r = one(f);
  SearchRequest req = request("");
  req.folderScores["/h/R"] = {2, 0.3};
  req.folderScores["/h"] = {9, 5.0};          // the place's own path: no score
  req.folderScores["/h/Unknown"] = {1, 1.0};  // a folder the table does not hold
  req.folderScores["/elsewhere/R"] = {1, 1.0};
  SearchResult res = r.must(req);
  ASSERT_FALSE(res.sections.empty());
  EXPECT_FALSE(res.sections[0].cat.has_value());
  std::set<std::string> recent;
  for (const ResultItem& i : res.sections[0].items) {
    recent.insert(i.id);
    EXPECT_TRUE(i.inRecent);
  }
  // The score of R reaches what lies directly in R and in R's direct subfolders. So R/x/child.txt
  // has it, but R/x/y/deep.txt is one level too deep, although the folder R/x/y itself still
  // counts. R is included through its own path.
  EXPECT_EQ(recent, (std::set<std::string>{"/h/R", "/h/R/in.txt", "/h/R/x", "/h/R/x/child.txt", "/h/R/x/y"}));
  for (const ResultSection& s : res.sections) {
    // Entries without a score, such as top.txt and deep.txt, must be in the kind sections and must
    // not carry the recent mark.
    if (!s.cat) continue;
    for (const ResultItem& i : s.items) EXPECT_FALSE(i.inRecent) << i.id;
  }
}

TEST(SearchRecent, ScoresBelowTheThresholdAreIgnored) {
  TableFixture f("/h");
  f.folder("R", kT).file("R/in.txt", 1, kT);
  Places r = one(f);
  SearchRequest req = request("");
  req.folderScores["/h/R"] = {2, 0.039};
  // The temporary result lives to the end of this statement, so the pointer into it may be
  // compared here but not kept.
  EXPECT_TRUE(section(r.must(req), std::nullopt) == nullptr);
  // The limit itself counts: 0.04 makes the folder recent, 0.039 does not.
  req.folderScores["/h/R"] = {2, 0.04};
  EXPECT_FALSE(section(r.must(req), std::nullopt) == nullptr);
}

TEST(SearchRecent, FolderScoresOfOnePlace) {
  TableFixture f("/h");
  f.folder("A", kT).folder("A/B", kT).folder("A/B/C", kT).folder("Z", kT);
  std::unique_ptr<RootIndex> t = f.table();
  // /h/A is listed twice, and the 0.7 must win over the 0.5. Both returned lists have one slot per
  // folder row: `own` holds the folder's own score, `near` the larger of its own and its parent's.
  auto [near, own] = Search::recentFolders(*t, {{"/h/A", 0.5}, {"/h/A/B/C", 0.2}, {"/h/A", 0.7}, {"/h", 3.0}});
  // Gives the row of a folder path relative to the place, "" being the top folder. It reads the
  // optional unchecked, so it may be used just for folders that the table holds.
  auto id = [&](const char* rel) { return static_cast<std::size_t>(*t->dirID(rel)); };
  ASSERT_EQ(own.size(), t->dirCount());
  EXPECT_EQ(own[id("A")], 0.7);
  EXPECT_EQ(own[id("A/B")], 0.0);
  EXPECT_EQ(own[id("A/B/C")], 0.2);
  EXPECT_EQ(own[id("")], 0.0);
  EXPECT_EQ(near[id("A/B")], 0.7);
  // C has 0.2 itself and its parent A/B has 0.0, so 0.2 stays. The 0.7 of A is two levels up and
  // must not arrive here.
  EXPECT_EQ(near[id("A/B/C")], 0.2);
  EXPECT_EQ(near[id("Z")], 0.0);
  // With no usable score both lists come back empty instead of full of zeros, so a caller must
  // test for that before indexing by row.
  auto none = Search::recentFolders(*t, {{"/h", 1.0}, {"/other/A", 1.0}});
  EXPECT_TRUE(none.first.empty());
  EXPECT_TRUE(none.second.empty());
}

// ---- Dead entries ----

TEST(SearchAlive, DeadEntriesNeverMatch) {
  TableFixture f("/p");
  f.file("keep.txt", 1, kT).file("gone.txt", 2, kT).folder("d", kT).file("d/inner.txt", 3, kT);
  Places r = one(f);
  // Takes an entry's position in the table: 0 is keep.txt and 1 is gone.txt, in the order they
  // were added.
  r.tables[0]->kill(1);
  r.tables[0]->killSubtree("d");  // the folder's contents; its own entry stays
  EXPECT_EQ(idSet(r.must(request(""))), (std::set<std::string>{"/p/d", "/p/keep.txt"}));
  EXPECT_EQ(r.must(request("gone")).total, 0);
}

// ---- Staleness ----

TEST(SearchStale, EveryCheckpointEndsTheSearch) {
  Places r;
  for (const char* place : {"/a", "/b"}) {
    TableFixture f(place);
    // Three extensions of three kinds give the three section checks counted below. Adding a kind
    // here changes the expected number of calls.
    f.file("x.txt", 1, kT).file("x.pdf", 2, kT).file("x.png", 3, kT);
    r.tables.push_back(f.table());
  }
  SearchRequest req = request("x");
  // Checks: one per place (2), after the last place (1), one per kind section (3).
  int calls = 0;
  ASSERT_TRUE(r.search(req, [&] { ++calls; return true; }).has_value());
  EXPECT_EQ(calls, 6);
  for (int failAt = 1; failAt <= 6; ++failAt) {
    int n = 0;
    // Answers true until call number failAt and false then: with failAt 3 the answers are true,
    // true, false. Finding n equal to failAt afterwards shows that the search did not ask again
    // after the no.
    EXPECT_FALSE(r.search(req, [&] { return ++n < failAt; }).has_value()) << failAt;
    EXPECT_EQ(n, failAt);
  }
}

TEST(SearchStale, ALongQueryIsAskedAlongItsTokens) {
  TableFixture f("/p");
  f.file("a.txt", 1, kT);
  Places r = one(f);
  std::string text;
  // None of these hundred different words is in a.txt, so there are no hits and no section checks;
  // the extra calls must come from working through the tokens.
  for (int k = 0; k < 100; ++k) text += " w" + std::to_string(k);
  const SearchRequest req = request(text);
  int calls = 0;
  ASSERT_TRUE(r.search(req, [&] { ++calls; return true; }).has_value());
  EXPECT_GT(calls, 3);  // more than the place, the end of the places and the sections
  int n = 0;
  EXPECT_FALSE(r.search(req, [&] { return ++n < 2; }).has_value());
  EXPECT_EQ(n, 2);
}

TEST(SearchStale, ALongEntryLoopIsAskedAlongTheWay) {
  TableFixture f("/p");
  for (int k = 0; k < 40000; ++k) f.file("d" + std::to_string(k % 10) + "/file " + std::to_string(k) + ".txt", 1, kT);
  Places r = one(f);
  const SearchRequest req = request("file");
  int calls = 0;
  ASSERT_TRUE(r.search(req, [&] { ++calls; return true; }).has_value());
  // One place, the end of the places and one text section make three calls, so a fourth can come
  // just from inside the loop over the entries.
  EXPECT_GT(calls, 3);
  int n = 0;
  EXPECT_FALSE(r.search(req, [&] { return ++n < 2; }).has_value());
  EXPECT_EQ(n, 2);
}

// ---- Repeated tokens ----

TEST(SearchTokens, RepeatedWordsFindWhatEachWordFindsOnce) {
  TableFixture f("/p");
  f.file("Clients/Acme/Logo.svg", 1, kT)
      .file("Clients/Acme/brief.pdf", 2, kT + kDay)
      .file("client-logo.png", 3, kT + 2 * kDay)
      .file("logo notes.txt", 4, kT + 3 * kDay)
      .file("Archive/client-logo.png", 3, kT + 4 * kDay)
      .file("other.txt", 5, kT);
  Places r = one(f);
  std::string many;
  // Makes 2500 of each word, starting with "logo", so the repeated query also begins with a
  // different word than the short one.
  for (int k = 0; k < 5000; ++k) many += k % 2 ? " client" : " logo";
  struct Case {
    std::string once, repeated;
  };
  const std::vector<Case> cases = {
      {"logo", "logo logo logo"},
      {"client logo", "client logo client logo logo"},
      {"client logo", many},
      {"acme", "ACME acme Acme"},
      {"logo svg", "logo .svg logo svg"},
      {"brief nothing", "brief nothing brief"},
  };
  for (const Case& c : cases) {
    const SearchResult once = r.must(request(c.once));
    const SearchResult repeated = r.must(request(c.repeated));
    EXPECT_EQ(ids(repeated), ids(once)) << c.once;
    EXPECT_EQ(repeated.total, once.total) << c.once;
    EXPECT_EQ(repeated.counts, once.counts) << c.once;
    // ASSERT and not EXPECT, because the loop below indexes both lists with the same number.
    ASSERT_EQ(repeated.sections.size(), once.sections.size()) << c.once;
    for (std::size_t s = 0; s < once.sections.size(); ++s)
      EXPECT_EQ(repeated.sections[s].total, once.sections[s].total) << c.once;
  }
  // Logo.svg has "client" from its folder. The two client-logo.png files have the same name and
  // size, so they merge into one item and the total is 2, not 3.
  EXPECT_EQ(r.must(request("client logo")).total, 2);
}

// ---- The split over threads ----

TEST(SearchSplit, SameResultOnOneOrManyThreads) {
  TableFixture f("/big");
  // The fixed seed repeats the same random numbers on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  const char* words[] = {"report", "logo", "photo", "draft", "final", "invoice", "src", "main"};
  const char* exts[] = {"pdf", "svg", "png", "txt", "docx", "c"};
  // 200 folders with 150 files each make 30200 entries, far above the split threshold of 1000 set
  // below, so the second search of each request is large enough to be split.
  for (int d = 0; d < 200; ++d) {
    std::string dir = std::string(words[d % 8]) + "-" + std::to_string(d);
    f.folder(dir, kT + d);
    for (int k = 0; k < 150; ++k) {
      std::string name = std::string(words[rng() % 8]) + " " + std::to_string(rng() % 1000) + "." + exts[rng() % 6];
      f.file(dir + "/" + name, static_cast<std::int64_t>(rng() % 50), kT + static_cast<double>(rng() % 1000) * kDay);
    }
  }
  Places r = one(f);
  // A dead entry in the middle of the table, which the single sweep and the split one must both
  // skip.
  r.tables[0]->kill(77);
  std::vector<SearchRequest> reqs = {request("report"), request("src main"), request("logo svg"),
                                     request("photos"), request("final 12"), request("")};
  // At this point the last request is the empty one, so the chip turns it into a browse query. The
  // next line adds "draft", and back() then means that one.
  reqs.back().chips = {Chip::logos()};
  reqs.push_back(request("draft"));
  reqs.back().folderScores["/big/draft-3"] = {1, 0.9};
  for (const SearchRequest& req : reqs) {
    Search::setMaxWorkers(1);
    SearchResult serial = r.must(req);
    Search::setMaxWorkers(4);
    Search::setSplitThreshold(1000);
    SearchResult split = r.must(req);
    // These settings outlive the test, so the threshold of 262144 entries and the eight workers
    // are put back before anything is checked.
    Search::setSplitThreshold(std::size_t{1} << 18);
    Search::setMaxWorkers(8);
    EXPECT_EQ(ids(serial), ids(split)) << req.query.raw;
    EXPECT_EQ(serial.total, split.total) << req.query.raw;
    EXPECT_EQ(serial.counts, split.counts) << req.query.raw;
    // The id check above does not stop the test, so the loop stays within the shorter list when
    // the numbers of sections differ.
    for (std::size_t s = 0; s < serial.sections.size() && s < split.sections.size(); ++s)
      EXPECT_EQ(serial.sections[s].total, split.sections[s].total);
    // Guards against a query that finds nothing, where two empty results would agree without
    // proving anything.
    EXPECT_GT(serial.total, 0) << req.query.raw;
  }
}

TEST(SearchSplit, SearchesFromSeveralThreadsAtOnce) {
  // The shared workers serve one search at a time; the others sweep on their own thread.
  TableFixture f("/big");
  for (int k = 0; k < 20000; ++k)
    f.file("d" + std::to_string(k % 97) + "/file " + std::to_string(k) + (k % 3 ? ".txt" : ".pdf"), k, kT + k);
  Places r = one(f);
  Search::setSplitThreshold(1000);
  Search::setMaxWorkers(4);
  const SearchResult expected = r.must(request("file 12"));
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes to its own element alone, so no lock is
  // needed and nothing moves in memory.
  std::vector<SearchResult> got(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // The check behind search() always says yes, so the optional holds a result. Each round
      // overwrites the one before, and the fifth is compared.
      for (int k = 0; k < 5; ++k) got[static_cast<std::size_t>(t)] = *r.search(request("file 12"));
    });
  // All threads must be done before the settings change and before `got` is read.
  for (std::thread& t : threads) t.join();
  Search::setSplitThreshold(std::size_t{1} << 18);
  Search::setMaxWorkers(8);
  for (const SearchResult& g : got) {
    EXPECT_EQ(ids(g), ids(expected));
    EXPECT_EQ(g.total, expected.total);
    EXPECT_EQ(g.counts, expected.counts);
  }
  // The files 1200 to 1299 already give 100 hits and file 12 one more, so the total has to exceed
  // 100.
  EXPECT_GT(expected.total, 100);
}

// ---- Hostile query texts ----

TEST(SearchBadInput, AnyQueryTextParsesAndSearches) {
  TableFixture f("/p");
  // Names with an invisible direction mark or with nothing but accents, so that odd text meets odd
  // names as well as plain ones.
  f.file("a\u200Fb.txt", 1, kT).file("\u0301", 2, kT).file("plain.pdf", 3, kT).folder("\u0301\u0301", kT);
  Places r = one(f);
  // Texts with control bytes, or with a zero byte inside, are built with an explicit length, since
  // a plain literal would end at the zero. Others are invalid UTF-8, only separators, or very
  // long.
  std::vector<std::string> texts = {
      "", " ", " , - _\t", std::string("\x01\x02\x7f", 3), std::string(10000, 'a'),
      std::string(10000, '-'), "\xff\xfe\xc3", "\xed\xa0\x80", "\u0301", "\u0301 \u0301",
      "\u200F", "\u200Fb", "a\u200Fb", std::string("a\0b", 3), ".", "..", ".\xff", "logos",
  };
  std::string mixed;
  for (int k = 0; k < 2000; ++k) mixed += ".x" + std::to_string(k) + " ";
  texts.push_back(mixed);
  for (const std::string& text : texts) {
    SearchRequest req = request(text);
    std::optional<SearchResult> res = r.search(req);
    ASSERT_TRUE(res.has_value());
    // The raw text must come back byte for byte, including zero bytes and invalid UTF-8, whatever
    // the parser made of it.
    EXPECT_EQ(res->query.raw, text);
  }
  EXPECT_EQ(idSet(r.must(request("\u200Fb"))), (std::set<std::string>{"/p/a\u200Fb.txt"}));
}

TEST(SearchBadInput, NullAndEmptyTablesAreHarmless) {
  TableFixture f("/p");
  f.file("a.txt", 1, kT);
  std::unique_ptr<RootIndex> t = f.table();
  RootIndex empty("/empty");
  // A null pointer and a table without entries stand before the real one, so the search must pass
  // over both and still reach a.txt.
  std::vector<const RootIndex*> roots = {nullptr, &empty, t.get()};
  // Calls Search::run directly to leave out what Places fills in: no place is connected and the
  // check for staleness is empty. The entry must still be found.
  std::optional<SearchResult> res = Search::run(request("a"), roots, {}, {}, {});
  ASSERT_TRUE(res.has_value());
  EXPECT_EQ(res->total, 1);
}

}  // namespace
}  // namespace qvn

// What a search returns from its hits: copies merged under the better one, counts per chip,
// groups and the three section orders with application chips, limits and the expanded rule,
// item orders (with future dates), and the items' fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <tuple>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/AppTag.h"
#include "engine/Category.h"
#include "engine/Chip.h"
#include "engine/Fold.h"
#include "engine/MergeKey.h"
#include "engine/ParsedQuery.h"
#include "engine/RootIndex.h"
#include "engine/Search.h"
#include "engine/SearchRequest.h"
#include "engine/SearchResult.h"
#include "tests/support/IndexProbe.h"
#include "tests/support/TableFixture.h"
#include "tests/support/TreeFixture.h"

namespace qvn {
namespace {

using test::marksHold;
using test::TableFixture;
using C = Category;

constexpr double kT = 1500000000;  // July 2017
constexpr double kDay = 86400;

double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

SearchRequest request(std::string_view text) {
  SearchRequest r;
  r.query = ParsedQuery::parse(text);
  return r;
}

struct Places {
  std::vector<std::unique_ptr<RootIndex>> tables;
  Search::PlaceNames names;
  Search::Connected connected;

  void add(const TableFixture& f, bool isConnected = true) {
    tables.push_back(f.table());
    ASSERT_NE(tables.back(), nullptr);
    if (isConnected) connected.insert(tables.back()->path);
  }
  SearchResult search(const SearchRequest& r) const {
    std::vector<const RootIndex*> roots;
    for (const auto& t : tables) roots.push_back(t.get());
    std::optional<SearchResult> res = Search::run(r, roots, names, connected, [] { return true; });
    EXPECT_TRUE(res.has_value());
    return res ? *res : SearchResult{};
  }
};

std::vector<std::string> itemIds(const ResultSection& s) {
  std::vector<std::string> out;
  for (const ResultItem& i : s.items) out.push_back(i.id);
  return out;
}

std::vector<std::optional<Category>> sectionKinds(const SearchResult& res) {
  std::vector<std::optional<Category>> out;
  for (const ResultSection& s : res.sections) out.push_back(s.cat);
  return out;
}

const ResultItem* find(const SearchResult& res, std::string_view id) {
  for (const ResultSection& s : res.sections)
    for (const ResultItem& i : s.items)
      if (i.id == id) return &i;
  return nullptr;
}

// ---- Merging copies ----

TEST(SearchMerge, ConnectedCopyStandsForADisconnectedOne) {
  Places p;
  TableFixture drive("/media/u/Backup");
  drive.file("Docs/plan.pdf", 100, kT + 9 * kDay);  // newer, but the drive is not connected
  p.add(drive, false);
  TableFixture home("/home/a");
  home.file("plan.pdf", 100, kT);
  p.add(home);
  SearchResult res = p.search(request("plan"));
  EXPECT_EQ(res.total, 1);
  const ResultItem* item = find(res, "/home/a/plan.pdf");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->copies, (std::vector<std::string>{"/media/u/Backup/Docs/plan.pdf"}));
  EXPECT_TRUE(item->connected);
}

struct BetterCase {
  const char* label;
  double mtimeA, mtimeB;
  bool recentA, recentB;  // whether the copy lies in a recent folder
  const char* winner;
};

TEST(SearchMerge, BetterCopyByRecentScoreThenTierThenDateThenPlaceOrder) {
  const std::vector<BetterCase> cases = {
      {"recent wins over newer", kT + kDay, kT, false, true, "/b/R/x.pdf"},
      {"newer wins", kT, kT + kDay, false, false, "/b/R/x.pdf"},
      {"newer wins either way", kT + kDay, kT, false, false, "/a/R/x.pdf"},
      {"full tie: first place", kT, kT, false, false, "/a/R/x.pdf"},
      {"both recent, tie: first place", kT, kT, true, true, "/a/R/x.pdf"},
  };
  for (const BetterCase& c : cases) {
    Places p;
    TableFixture a("/a"), b("/b");
    a.file("R/x.pdf", 7, c.mtimeA);
    b.file("R/x.pdf", 7, c.mtimeB);
    p.add(a);
    p.add(b);
    SearchRequest req = request("x");
    if (c.recentA) req.folderScores["/a/R"] = {1, 0.5};
    if (c.recentB) req.folderScores["/b/R"] = {1, 0.5};
    SearchResult res = p.search(req);
    ASSERT_EQ(res.total, 1) << c.label;
    ASSERT_EQ(res.sections.size(), 1u) << c.label;
    ASSERT_EQ(res.sections[0].items.size(), 1u) << c.label;
    const ResultItem& item = res.sections[0].items[0];
    EXPECT_EQ(item.id, c.winner) << c.label;
    EXPECT_EQ(item.copies.size(), 1u) << c.label;
  }
}

TEST(SearchMerge, CopiesListInTheOrderTheyLost) {
  Places p;
  TableFixture a("/a"), b("/b");
  a.file("report/x.pdf", 7, kT + kDay);  // "report" only in the folder path: tier 1
  b.file("report x/report x.pdf", 7, kT);
  b.file("report x.pdf", 7, kT);
  a.file("report x.pdf", 7, kT + 5 * kDay);
  p.add(a);
  p.add(b);
  SearchResult res = p.search(request("report x"));
  // Two keys: "x.pdf" (tier 1, alone) and "report x.pdf" (three copies, the newest wins).
  EXPECT_EQ(res.total, 2);
  const ResultItem* item = find(res, "/a/report x.pdf");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->copies, (std::vector<std::string>{"/b/report x/report x.pdf", "/b/report x.pdf"}));
}

TEST(SearchMerge, FilesByFoldedNameAndSizeFoldersByFoldedPath) {
  Places p;
  TableFixture a("/a"), b("/b");
  a.file("Report.PDF", 10, kT).file("memo.txt", 1, kT).folder("Projects", kT).folder("Projects/2024", kT);
  b.file("x/report.pdf", 10, kT - 1).file("memo.txt", 2, kT).folder("projects", kT).folder("projects/2024", kT);
  b.folder("Other", kT).folder("Other/2024", kT);
  a.file("Report.pdf", 10, kT - 2);  // a copy in the same place
  p.add(a);
  p.add(b);
  SearchResult res = p.search(request(""));
  // Report (3 copies), memo x2 (sizes differ), Projects (2), 2024 under Projects (2), Other, Other/2024.
  EXPECT_EQ(res.total, 7);
  const ResultItem* report = find(res, "/a/Report.PDF");
  ASSERT_NE(report, nullptr);
  // Losers in the order they lost: the same-place copy came first.
  EXPECT_EQ(report->copies, (std::vector<std::string>{"/a/Report.pdf", "/b/x/report.pdf"}));
  const ResultItem* projects = find(res, "/a/Projects");
  ASSERT_NE(projects, nullptr);
  EXPECT_EQ(projects->copies, (std::vector<std::string>{"/b/projects"}));
  const ResultItem* year = find(res, "/a/Projects/2024");
  ASSERT_NE(year, nullptr);
  EXPECT_EQ(year->copies, (std::vector<std::string>{"/b/projects/2024"}));
  EXPECT_NE(find(res, "/b/Other/2024"), nullptr);
}

TEST(SearchMerge, FoldersWhosePathsOnlyShowAlikeAreNotCopies) {
  // "F\xE9" and "F\xFF" are not UTF-8 and show as "F\uFFFD", like the third folder's real
  // name: three folders on disk, three items. The same bytes in another place are a copy.
  Places p;
  TableFixture a("/a"), b("/b");
  a.folder("F\xE9", kT).folder("F\xFF", kT).folder("F\xEF\xBF\xBD", kT);
  a.folder("F\xE9/inner", kT).folder("F\xEF\xBF\xBD/inner", kT);
  b.folder("F\xE9", kT - 1);
  p.add(a);
  p.add(b);
  SearchResult res = p.search(request(""));
  EXPECT_EQ(res.total, 5);
  struct Want {
    std::string id;
    std::vector<std::string> copies;
    std::string crumbs;
  };
  const Want wants[] = {
      {"/a/F\xE9", {"/b/F\xE9"}, "a"},
      {"/a/F\xFF", {}, "a"},
      {"/a/F\xEF\xBF\xBD", {}, "a"},
      {"/a/F\xE9/inner", {}, "a \u203A F\xEF\xBF\xBD"},
      {"/a/F\xEF\xBF\xBD/inner", {}, "a \u203A F\xEF\xBF\xBD"},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(::testing::PrintToString(w.id));
    const ResultItem* item = find(res, w.id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->copies, w.copies);
    EXPECT_EQ(item->crumbs, w.crumbs);
    // What is shown is text: the name with its invalid bytes repaired.
    EXPECT_EQ(item->name, w.id.ends_with("inner") ? "inner" : "F\xEF\xBF\xBD");
  }
}

// ---- Counts ----

TEST(SearchCounts, EveryChipOverAllDistinctHitsBeforeChipsFilter) {
  Places p;
  TableFixture f("/h");
  f.folder("R", kT).file("R/logo-a.svg", 1, kT).file("logo-b.svg", 2, kT).file("logo.pdf", 3, kT);
  f.file("logo notes.docx", 4, kT).file("teams/logo call.eml", 5, kT).folder("logo folder", kT);
  p.add(f);
  SearchRequest req = request("logo");
  req.folderScores["/h/R"] = {1, 0.9};
  req.chips = {Chip::logos()};
  SearchResult res = p.search(req);
  EXPECT_EQ(res.total, 6);
  const std::map<Chip, std::int64_t> expected = {
      {Chip::recent(), 1},          {Chip::logos(), 3},           {Chip::cat(C::vector), 2},
      {Chip::cat(C::pdf), 1},       {Chip::cat(C::word), 1},      {Chip::cat(C::email), 1},
      {Chip::cat(C::folder), 1},    {Chip::tag(AppTag::outlook), 1}, {Chip::tag(AppTag::teams), 1},
  };
  EXPECT_EQ(res.counts, expected);
  // Only logo hits are shown; the recent one only in the recent section.
  std::set<std::string> shown;
  for (const ResultSection& s : res.sections)
    for (const ResultItem& i : s.items) shown.insert(i.id);
  EXPECT_EQ(shown, (std::set<std::string>{"/h/R/logo-a.svg", "/h/logo-b.svg", "/h/logo.pdf"}));
  ASSERT_FALSE(res.sections.empty());
  EXPECT_FALSE(res.sections[0].cat.has_value());
  EXPECT_EQ(itemIds(res.sections[0]), (std::vector<std::string>{"/h/R/logo-a.svg"}));
  EXPECT_TRUE(res.expanded);
}

// ---- Section orders ----

struct OrderCase {
  const char* label;
  const char* query;
  std::set<Chip> chips;
  std::vector<Category> expected;
};

TEST(SearchSectionOrder, DefaultLogoBrowseAndApplicationOrders) {
  Places p;
  TableFixture f("/h");
  // One entry of many kinds, each with "zz" and "logo" in its name, and tagged as needed.
  const char* names[] = {"zz logo.svg",  "zz logo.png",  "zz logo.pdf",  "zz logo.psd", "zz logo.indd",
                         "zz logo.docx", "zz logo.pptx", "zz logo.xlsx", "zz logo.eml",  "zz logo.qqq",
                         "zz logo.app",  "zz logo.txt",  "zz logo.zelto", "zz logo.tovanix"};
  for (const char* n : names) f.file(n, 1, kT);
  f.folder("zz logo dir", kT);
  p.add(f);
  const std::vector<Category> kinds = {C::app,  C::folder, C::vector,     C::raster, C::pdf,
                                       C::indesign, C::design, C::word, C::powerpoint, C::excel,
                                       C::text, C::email, C::other};
  auto keep = [&](const Search::KindOrder& order, std::vector<Category> first = {}) {
    std::vector<Category> out = first;
    for (Category c : order)
      if (std::find(kinds.begin(), kinds.end(), c) != kinds.end() &&
          std::find(first.begin(), first.end(), c) == first.end())
        out.push_back(c);
    return out;
  };
  const std::vector<OrderCase> cases = {
      {"default", "zz", {}, keep(Search::sectionOrder(false, false))},
      {"logo word", "zz logo", {}, keep(Search::sectionOrder(true, false))},
      {"logos chip", "zz", {Chip::logos()}, {C::vector, C::pdf, C::raster, C::design}},
      {"browse, tag chip", "", {Chip::tag(AppTag::outlook)}, {C::email}},
  };
  for (const OrderCase& c : cases) {
    SearchRequest req = request(c.query);
    req.chips = c.chips;
    std::vector<std::optional<Category>> got = sectionKinds(p.search(req));
    std::vector<std::optional<Category>> want(c.expected.begin(), c.expected.end());
    EXPECT_EQ(got, want) << c.label;
  }
  EXPECT_EQ(keep(Search::sectionOrder(true, false)).front(), C::vector);
  // The logo order puts the four image kinds before folders.
  std::vector<Category> logo = keep(Search::sectionOrder(true, false));
  EXPECT_EQ(std::vector<Category>(logo.begin(), logo.begin() + 5),
            (std::vector<Category>{C::vector, C::pdf, C::raster, C::design, C::folder}));
}

TEST(SearchSectionOrder, ApplicationChipsPutTheirKindsFirst) {
  Places p;
  TableFixture f("/h");
  // Outlook: email files and "outlook" names; ZELTO and Tovanix: their design files.
  f.file("mail.eml", 1, kT).file("outlook notes.txt", 2, kT).file("outlook.qqq", 3, kT);
  f.file("art.zelto", 4, kT).file("art.tovanix", 5, kT).file("zelto.png", 6, kT).file("tovanix guide.pdf", 7, kT);
  p.add(f);

  SearchRequest outlook = request("");
  outlook.chips = {Chip::tag(AppTag::outlook)};
  std::vector<std::optional<Category>> got = sectionKinds(p.search(outlook));
  std::vector<Category> own = ownCategories(AppTag::outlook);
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(got.front(), own.front());
  EXPECT_EQ(got, (std::vector<std::optional<Category>>{C::email, C::other, C::text}));

  SearchRequest design = request("");
  design.chips = {Chip::tag(AppTag::zelto), Chip::tag(AppTag::tovanix)};
  got = sectionKinds(p.search(design));
  EXPECT_EQ(got, (std::vector<std::optional<Category>>{C::design, C::raster, C::pdf}));
}

// ---- Limits and the expanded rule ----

TEST(SearchLimits, OneKindIsExpandedTwoKindsAreCut) {
  Places p;
  TableFixture f("/h");
  for (int k = 0; k < 10; ++k) f.file("note " + std::to_string(k) + ".txt", k, kT + k);
  p.add(f);
  SearchResult one = p.search(request("note"));
  EXPECT_TRUE(one.expanded);
  ASSERT_EQ(one.sections.size(), 1u);
  EXPECT_EQ(one.sections[0].items.size(), 10u);

  TableFixture g("/g");
  for (int k = 0; k < 10; ++k) g.file("note " + std::to_string(k) + ".pdf", k, kT + k);
  p.add(g);
  SearchResult two = p.search(request("note"));
  EXPECT_FALSE(two.expanded);
  ASSERT_EQ(two.sections.size(), 2u);
  for (const ResultSection& s : two.sections) {
    EXPECT_EQ(s.items.size(), 6u);
    EXPECT_EQ(s.total, 10);
  }
  // Newest first.
  EXPECT_EQ(two.sections[1].items[0].name, "note 9.txt");
}

TEST(SearchLimits, RecentSectionShowsEightBesideAKindSection) {
  Places p;
  TableFixture f("/h");
  for (int k = 0; k < 9; ++k) f.file("R/memo " + std::to_string(k) + ".txt", k, kT + k);
  f.file("memo.pdf", 1, kT);
  p.add(f);
  SearchRequest req = request("memo");
  req.folderScores["/h/R"] = {1, 0.2};
  SearchResult res = p.search(req);
  ASSERT_EQ(res.sections.size(), 2u);
  EXPECT_FALSE(res.sections[0].cat.has_value());
  EXPECT_EQ(res.sections[0].items.size(), 8u);
  EXPECT_EQ(res.sections[0].total, 9);
  EXPECT_FALSE(res.expanded);
}

TEST(SearchLimits, ChipsExpandToFourHundred) {
  Places p;
  TableFixture f("/h");
  for (int k = 0; k < 450; ++k) f.file("img " + std::to_string(k) + ".png", k, kT + k);
  f.file("img.pdf", 1, kT);
  p.add(f);
  SearchRequest req = request("img");
  req.chips = {Chip::cat(C::raster)};
  SearchResult res = p.search(req);
  EXPECT_TRUE(res.expanded);
  ASSERT_EQ(res.sections.size(), 1u);
  EXPECT_EQ(res.sections[0].items.size(), 400u);
  EXPECT_EQ(res.sections[0].total, 450);
  EXPECT_EQ(res.total, 451);
}

TEST(SearchLimits, NoHits) {
  Places p;
  TableFixture f("/h");
  f.file("a.txt", 1, kT);
  p.add(f);
  SearchResult res = p.search(request("zzz"));
  EXPECT_TRUE(res.sections.empty());
  EXPECT_TRUE(res.counts.empty());
  EXPECT_EQ(res.total, 0);
  EXPECT_FALSE(res.expanded);
  SearchRequest chip = request("zzz");
  chip.chips = {Chip::logos()};
  EXPECT_TRUE(p.search(chip).expanded);
}

// ---- Item orders ----

TEST(SearchItemOrder, FutureDatesPastTwoDaysSortAsOld) {
  Places p;
  TableFixture f("/h");
  const double t = now();
  f.file("a old.txt", 1, 915148800);          // 1999
  f.file("b plus3.txt", 2, t + 3 * kDay);      // past the cutoff: counts as 1970
  f.file("c plus1.txt", 3, t + kDay);          // within two days: newest
  f.file("d now.txt", 4, t - 60);
  f.file("e nan.txt", 5, std::numeric_limits<double>::quiet_NaN());
  f.file("f inf.txt", 6, std::numeric_limits<double>::infinity());
  p.add(f);
  SearchResult res = p.search(request(".txt"));
  ASSERT_EQ(res.sections.size(), 1u);
  std::vector<std::string> names;
  for (const ResultItem& i : res.sections[0].items) names.push_back(i.name);
  EXPECT_EQ(names, (std::vector<std::string>{"c plus1.txt", "d now.txt", "a old.txt", "b plus3.txt",
                                             "e nan.txt", "f inf.txt"}));
}

TEST(SearchItemOrder, SortKeysPickTheirColumn) {
  Places p;
  TableFixture f("/h");
  // name: mtime, btime, added
  f.file("x1.txt", 1, kT + 3, kT + 1, kT + 2);
  f.file("x2.txt", 2, kT + 1, kT + 2, kT + 3);
  f.file("x3.txt", 3, kT + 2, kT + 3, kT + 1);
  f.file("xa.txt", 4, kT, 0, 0);
  p.add(f);
  struct Case {
    SortKey key;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {SortKey::modified, {"x1.txt", "x3.txt", "x2.txt", "xa.txt"}},
      {SortKey::created, {"x3.txt", "x2.txt", "x1.txt", "xa.txt"}},
      {SortKey::added, {"x2.txt", "x1.txt", "x3.txt", "xa.txt"}},
      {SortKey::name, {"x1.txt", "x2.txt", "x3.txt", "xa.txt"}},
  };
  for (const Case& c : cases) {
    SearchRequest req = request("x");
    req.sort = c.key;
    SearchResult res = p.search(req);
    ASSERT_EQ(res.sections.size(), 1u);
    std::vector<std::string> names;
    for (const ResultItem& i : res.sections[0].items) names.push_back(i.name);
    EXPECT_EQ(names, c.names) << rawValue(c.key);
  }
}

TEST(SearchItemOrder, NameOrderIsByFoldedBytes) {
  Places p;
  TableFixture f("/h");
  f.file("abd.txt", 1, kT).file("ABCD.txt", 2, kT).file("abc.txt", 3, kT).file("Äbc.txt", 4, kT);
  p.add(f);
  SearchRequest req = request("ab");
  req.sort = SortKey::name;
  SearchResult res = p.search(req);
  ASSERT_EQ(res.sections.size(), 1u);
  std::vector<std::string> names;
  for (const ResultItem& i : res.sections[0].items) names.push_back(i.name);
  // "Äbc" folds to "abc" and ties with it: the one found first stays first.
  EXPECT_EQ(names, (std::vector<std::string>{"abc.txt", "Äbc.txt", "ABCD.txt", "abd.txt"}));
}

TEST(SearchItemOrder, RecentOrderUsesTheScoreAfterTheTier) {
  Places p;
  TableFixture f("/h");
  f.file("A/memo a.txt", 1, kT + 9).file("B/memo b.txt", 2, kT).file("B/memo c.txt", 3, kT + 5);
  p.add(f);
  SearchRequest req = request("memo");
  req.folderScores["/h/A"] = {1, 0.3};
  req.folderScores["/h/B"] = {1, 0.6};
  SearchResult res = p.search(req);
  ASSERT_FALSE(res.sections.empty());
  EXPECT_EQ(itemIds(res.sections[0]),
            (std::vector<std::string>{"/h/B/memo c.txt", "/h/B/memo b.txt", "/h/A/memo a.txt"}));
}

TEST(SearchItemOrder, RecentOrderPutsANameMatchBeforeAPathMatchWhateverTheScores) {
  Places p;
  TableFixture f("/h");
  // "memo" in the name: tier 0; only in the folder's path ("Memos"): tier 1.
  f.file("A/memo low.txt", 1, kT).file("Memos/plan.txt", 2, kT + 9).file("Memos/memo high.txt", 3, kT);
  p.add(f);
  SearchRequest req = request("memo");
  req.folderScores["/h/A"] = {1, 0.04};
  req.folderScores["/h/Memos"] = {9, 0.9};
  SearchResult res = p.search(req);
  ASSERT_FALSE(res.sections.empty());
  ASSERT_FALSE(res.sections[0].cat) << "the recent-folders section comes first";
  std::vector<std::string> files;
  for (const std::string& id : itemIds(res.sections[0]))
    if (id.ends_with(".txt")) files.push_back(id);
  EXPECT_EQ(files, (std::vector<std::string>{"/h/Memos/memo high.txt", "/h/A/memo low.txt", "/h/Memos/plan.txt"}))
      << "the newer, higher-scored path match still comes after every name match";
}

TEST(SearchItemOrder, PartialOrderEqualsFullOrder) {
  // A large group is ordered only as far as its cut; the cut must be what a full stable sort
  // gives, ties included.
  Places p;
  TableFixture f("/h");
  for (int k = 0; k < 300; ++k) f.file("dup " + std::to_string(k % 7) + ".txt", k, kT + (k % 5));
  f.file("dup.pdf", 1, kT);
  p.add(f);
  SearchResult res = p.search(request("dup"));
  const ResultSection* text = nullptr;
  for (const ResultSection& s : res.sections)
    if (s.cat == C::text) text = &s;
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->items.size(), 6u);
  // Newest date (kT + 4) first, then folded name, then the order found: k = 4, 39, 74 ... have
  // date kT+4; of those k % 7 gives the name.
  std::vector<std::string> want;
  std::vector<std::pair<std::string, int>> rows;
  for (int k = 0; k < 300; ++k)
    if (k % 5 == 4) rows.push_back({"dup " + std::to_string(k % 7) + ".txt", k});
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t k = 0; k < 6; ++k) want.push_back("/h/" + rows[k].first);
  std::vector<std::string> got = itemIds(*text);
  EXPECT_EQ(got, want);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(text->items[k].size, rows[k].second) << k;
}

// ---- Items ----

TEST(SearchItems, FieldsCrumbsAndVisits) {
  Places p;
  TableFixture f("/home/a");
  f.file("top.svg", 12, kT, kT - 5, kT - 2).folder("A", kT).folder("A/B", kT + 1);
  f.file("A/B/deep logo.png", 34, kT + 2, kT - 1, kT + 3).file("A/B/top.svg.keep", 1, kT);
  p.add(f);
  TableFixture g("/mnt/disk/");  // no display name given: the last component
  g.file("x/top.svg", 99, kT);
  p.add(g, false);
  p.names["/home/a"] = "Home";
  SearchRequest req = request("");
  req.folderScores["/home/a/A/B"] = {7, 0.01};  // below the recent threshold
  SearchResult res = p.search(req);

  const ResultItem* top = find(res, "/home/a/top.svg");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->name, "top.svg");
  EXPECT_FALSE(top->isDir);
  EXPECT_EQ(top->cat, C::vector);
  EXPECT_EQ(top->ext, "svg");
  EXPECT_EQ(top->size, 12);
  EXPECT_EQ(top->modified, kT);
  EXPECT_EQ(top->created, kT - 5);
  EXPECT_EQ(top->added, kT - 2);
  EXPECT_EQ(top->location, "Home");
  EXPECT_EQ(top->crumbs, "Home");
  EXPECT_EQ(top->folder, "/home/a");
  EXPECT_TRUE(top->connected);
  EXPECT_EQ(top->visits, 0);
  EXPECT_FALSE(top->inRecent);

  const ResultItem* deep = find(res, "/home/a/A/B/deep logo.png");
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->crumbs, "Home \u203A A \u203A B");
  EXPECT_EQ(deep->folder, "/home/a/A/B");
  EXPECT_TRUE(deep->isLogo);
  EXPECT_EQ(deep->cat, C::raster);

  const ResultItem* b = find(res, "/home/a/A/B");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->isDir);
  EXPECT_EQ(b->ext, "");
  EXPECT_EQ(b->cat, C::folder);
  EXPECT_EQ(b->visits, 7);

  const ResultItem* disk = find(res, "/mnt/disk//x/top.svg");
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->location, "disk");
  EXPECT_EQ(disk->crumbs, "disk \u203A x");
  EXPECT_FALSE(disk->connected);
  EXPECT_EQ(res.sections.size(), 4u);  // vector, raster, other, folder: browse order
  EXPECT_TRUE(res.browse);
}


// ---- Many hits against a plain reference ----

namespace reference {

// What the search must return, computed the plain way: every hit built, copies merged through
// an ordered map, every group sorted whole with a stable sort.
struct Hit {
  std::size_t root;
  std::size_t i;
  int tier;
  double recent;
};

struct Section {
  std::optional<Category> cat;
  std::int64_t total = 0;
  std::vector<std::string> ids;
  std::vector<std::vector<std::string>> copies;
  bool operator==(const Section&) const = default;
};

struct Result {
  std::vector<Section> sections;
  std::map<Chip, std::int64_t> counts;
  std::int64_t total = 0;
  bool expanded = false;
  bool operator==(const Result&) const = default;
};

std::string absolute(const RootIndex& t, std::size_t i) { return t.absolute(t.relPath(i)); }

Result run(const SearchRequest& req, const std::vector<const RootIndex*>& roots,
           const Search::Connected& connected) {
  const ParsedQuery& q = req.query;
  const bool browse = q.tokens.empty() && q.cats.empty() && q.exts.empty();
  Search::RecentList recentList;
  for (const auto& [path, vs] : req.folderScores)
    if (vs.second >= 0.04) recentList.emplace_back(path, vs.second);
  bool catChips = false, logoChip = false, recentChip = false;
  std::set<Category> cats;
  for (const Chip& c : req.chips) {
    if (c.kind() == Chip::Case::cat) catChips = true, cats.insert(c.category());
    if (c.kind() == Chip::Case::logos) logoChip = true;
    if (c.kind() == Chip::Case::recent) recentChip = true;
  }
  auto dateOf = [&](const RootIndex& t, std::size_t i) {
    switch (req.sort) {
      case SortKey::modified: return t.mtime()[i];
      case SortKey::created: return t.btime()[i];
      case SortKey::added: return t.added()[i];
      case SortKey::name: break;
    }
    return 0.0;
  };

  // Matching (text queries and browse queries without kind words or application chips).
  std::vector<Hit> hits;
  for (std::size_t r = 0; r < roots.size(); ++r) {
    const RootIndex& t = *roots[r];
    auto [near, own] = Search::recentFolders(t, recentList);
    for (std::size_t i = 0; i < t.count(); ++i) {
      if (!t.alive(i)) continue;
      const std::int32_t parent = t.parent()[i];
      int tier = 0;
      bool in = true;
      for (const std::string& token : q.tokens) {
        if (t.folds(i).find(token) != std::string_view::npos) continue;
        if (t.dirFold(parent).find(token) != std::string_view::npos) tier = 1;
        else in = false;
      }
      if (!in) continue;
      double recent = near.empty() ? 0 : near[static_cast<std::size_t>(parent)];
      if (!own.empty() && t.isFolder(i))
        if (auto row = t.dirID(t.relPath(i))) recent = std::max(recent, own[static_cast<std::size_t>(*row)]);
      // A browse query applies its chips while matching.
      if (browse && catChips && !cats.count(categoryFromRaw(t.cat()[i]))) continue;
      if (browse && logoChip && !(t.flags()[i] & kEntryLogo)) continue;
      if (browse && recentChip && !(recent > 0)) continue;
      hits.push_back(Hit{r, i, tier, recent});
    }
  }

  // Merging.
  auto table = [&](const Hit& h) -> const RootIndex& { return *roots[h.root]; };
  auto isConnected = [&](const Hit& h) { return connected.count(table(h).path) != 0; };
  auto better = [&](const Hit& a, const Hit& b) {
    if (isConnected(a) != isConnected(b)) return isConnected(a);
    if (a.recent != b.recent) return a.recent > b.recent;
    if (a.tier != b.tier) return a.tier < b.tier;
    double ma = table(a).mtime()[a.i], mb = table(b).mtime()[b.i];
    if (std::isnan(ma)) ma = 0;
    if (std::isnan(mb)) mb = 0;
    if (ma != mb) return ma > mb;
    return a.root < b.root;
  };
  std::map<std::tuple<std::string, std::int64_t, std::string>, std::size_t> index;
  std::vector<Hit> distinct;
  std::map<std::size_t, std::vector<Hit>> copies;
  for (const Hit& h : hits) {
    const RootIndex& t = table(h);
    auto key = t.isFolder(h.i) ? std::make_tuple(std::string(), std::int64_t{-1}, Fold::string(t.relPath(h.i)))
                               : std::make_tuple(std::string(t.folds(h.i)), t.size()[h.i], std::string());
    auto [it, made] = index.emplace(key, distinct.size());
    if (made) {
      distinct.push_back(h);
    } else if (better(h, distinct[it->second])) {
      copies[it->second].push_back(distinct[it->second]);
      distinct[it->second] = h;
    } else {
      copies[it->second].push_back(h);
    }
  }

  Result out;
  out.total = static_cast<std::int64_t>(distinct.size());
  auto catOf = [&](const Hit& h) { return categoryFromRaw(table(h).cat()[h.i]); };
  auto isLogo = [&](const Hit& h) { return (table(h).flags()[h.i] & kEntryLogo) != 0; };
  if (!browse) {
    for (const Hit& h : distinct) {
      ++out.counts[Chip::cat(catOf(h))];
      if (isLogo(h)) ++out.counts[Chip::logos()];
      if (h.recent > 0) ++out.counts[Chip::recent()];
      for (AppTag a : allAppTags())
        if (table(h).tags()[h.i] & bit(a)) ++out.counts[Chip::tag(a)];
    }
  }

  // Groups, limits, orders.
  std::vector<std::size_t> recentGroup;
  std::map<Category, std::vector<std::size_t>> kindGroups;
  for (std::size_t p = 0; p < distinct.size(); ++p) {
    const Hit& h = distinct[p];
    if (catChips && !cats.count(catOf(h))) continue;
    if (logoChip && !isLogo(h)) continue;
    if (recentChip && !(h.recent > 0)) continue;
    if (h.recent > 0) recentGroup.push_back(p);
    else kindGroups[catOf(h)].push_back(p);
  }
  const std::size_t sections = kindGroups.size() + (recentGroup.empty() ? 0 : 1);
  out.expanded = !req.chips.empty() || sections == 1;
  const double cutoff = now() + 2 * kDay;
  auto date = [&](std::size_t p) {
    const double d = dateOf(table(distinct[p]), distinct[p].i);
    return d <= cutoff ? d : 0;
  };
  auto name = [&](std::size_t p) { return table(distinct[p]).folds(distinct[p].i); };
  auto emit = [&](std::optional<Category> cat, std::vector<std::size_t> group, std::size_t limit) {
    std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
      if (distinct[a].tier != distinct[b].tier) return distinct[a].tier < distinct[b].tier;
      if (!cat && distinct[a].recent != distinct[b].recent) return distinct[a].recent > distinct[b].recent;
      if (date(a) != date(b)) return date(a) > date(b);
      return name(a) < name(b);
    });
    Section s;
    s.cat = cat;
    s.total = static_cast<std::int64_t>(group.size());
    for (std::size_t k = 0; k < std::min(limit, group.size()); ++k) {
      s.ids.push_back(absolute(table(distinct[group[k]]), distinct[group[k]].i));
      std::vector<std::string> c;
      for (const Hit& h : copies[group[k]]) c.push_back(absolute(table(h), h.i));
      s.copies.push_back(c);
    }
    out.sections.push_back(s);
  };
  if (!recentGroup.empty()) emit(std::nullopt, recentGroup, out.expanded ? 400 : 8);
  for (Category c : Search::sectionOrder(q.logoWord || logoChip, browse))
    if (kindGroups.count(c)) emit(c, kindGroups[c], out.expanded ? 400 : 6);
  return out;
}

Result of(const SearchResult& res) {
  Result out;
  out.total = res.total;
  out.counts = res.counts;
  out.expanded = res.expanded;
  for (const ResultSection& s : res.sections) {
    Section o;
    o.cat = s.cat;
    o.total = s.total;
    for (const ResultItem& i : s.items) {
      o.ids.push_back(i.id);
      o.copies.push_back(i.copies);
    }
    out.sections.push_back(o);
  }
  return out;
}

std::string describe(const Result& r) {
  std::string out = "total " + std::to_string(r.total) + (r.expanded ? " expanded" : "") + "\n";
  for (const Section& s : r.sections) {
    out += (s.cat ? "c" + std::to_string(raw(*s.cat)) : std::string("recent")) + " total " +
           std::to_string(s.total) + ":";
    for (std::size_t k = 0; k < s.ids.size() && k < 12; ++k)
      out += " " + s.ids[k] + (s.copies[k].empty() ? "" : "(+" + std::to_string(s.copies[k].size()) + ")");
    out += "\n";
  }
  return out;
}

}  // namespace reference

// Three places with the same folders and many files of the same names and sizes, in several
// kinds, with tied, future and missing dates; the last place is not connected.
struct ManyHits {
  Places places;
  ManyHits() {
    const char* words[] = {"report", "Logo", "notes", "draft", "Photo", "budget", "readme", "plan"};
    const char* exts[] = {"pdf", "txt", "svg", "png", "docx", "mp3", "zip", "psd", "", "xlsx"};
    const char* dirs[] = {"Projects", "projects/2024", "Clients/Acme", "Archive/old", "Music", "Docs"};
    std::mt19937 rng(7);
    for (int p = 0; p < 3; ++p) {
      TableFixture f("/place" + std::to_string(p));
      for (const char* d : dirs) f.folder(d, kT + p * kDay);
      for (int k = 0; k < 1500; ++k) {
        std::string name = words[rng() % 8];
        if (rng() % 3) name += " " + std::to_string(rng() % 40);
        const char* ext = exts[rng() % 10];
        if (*ext) name += std::string(".") + ext;
        if (rng() % 4 == 0) std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        double date = kT + static_cast<double>(rng() % 30) * kDay;
        switch (rng() % 20) {
          case 0: date = now() + 5 * kDay; break;  // past the cutoff
          case 1: date = now() + kDay / 2; break;  // before it
          case 2: date = std::numeric_limits<double>::quiet_NaN(); break;
          default: break;
        }
        f.file(std::string(dirs[rng() % 6]) + "/" + name, static_cast<std::int64_t>(rng() % 6), date,
               date - kDay, date - 2 * kDay);
      }
      places.add(f, p < 2);
    }
    places.tables[1]->kill(10);
  }
};

// A query the searches below compare with the plain reference: its text, chips, order and
// whether recent folders are given.
struct QueryCase {
  const char* text;
  std::set<Chip> chips;
  SortKey sort;
  bool recent;
};

// Runs `search` on one thread and split over four threads; each must give `want`. `what` names
// the case in a failure.
template <class RunSearch>
void expectOnOneThreadAndSplit(RunSearch&& search, const reference::Result& want, const std::string& what) {
  for (unsigned workers : {1u, 4u}) {
    Search::setMaxWorkers(workers);
    Search::setSplitThreshold(workers > 1 ? 100 : std::size_t{1} << 18);
    const reference::Result got = reference::of(search());
    Search::setSplitThreshold(std::size_t{1} << 18);
    Search::setMaxWorkers(8);
    EXPECT_EQ(got, want) << what << " on " << workers << " threads\nwant:\n"
                         << reference::describe(want) << "got:\n"
                         << reference::describe(got);
  }
}

// Runs each of its tests once with every set of instructions the sweeps may use, skipping the
// sets this processor lacks: each must give what the plain reference gives.
class EveryInstructionSet : public testing::TestWithParam<Search::Instructions> {
 protected:
  void SetUp() override {
    if (!Search::runs(GetParam())) GTEST_SKIP() << "this processor lacks these instructions";
    Search::setInstructions(GetParam());
  }
  void TearDown() override { Search::setInstructions(chosen_); }

 private:
  const Search::Instructions chosen_ = Search::instructions();
};

const char* setName(Search::Instructions set) {
  switch (set) {
    case Search::Instructions::portable: return "portable";
    case Search::Instructions::sse2: return "sse2";
    case Search::Instructions::avx2: return "avx2";
    case Search::Instructions::avx512: return "avx512";
  }
  return "unknown";
}

std::string testName(const testing::TestParamInfo<Search::Instructions>& info) { return setName(info.param); }

}  // namespace

void PrintTo(Search::Instructions set, std::ostream* out) { *out << setName(set); }

namespace {

const auto kEverySet = testing::Values(Search::Instructions::portable, Search::Instructions::sse2,
                                       Search::Instructions::avx2, Search::Instructions::avx512);

class SearchManyHitsEverySet : public EveryInstructionSet {};
INSTANTIATE_TEST_SUITE_P(Sets, SearchManyHitsEverySet, kEverySet, testName);

TEST_P(SearchManyHitsEverySet, SameAsAPlainReferenceOnOneThreadAndSplit) {
  // Queries whose tokens match most names: every section, item, order, count, total and
  // merged copy must be what the plain computation gives, whether the search runs on one
  // thread or is split over several.
  ManyHits m;
  std::vector<const RootIndex*> roots;
  for (const auto& t : m.places.tables) roots.push_back(t.get());
  using Case = QueryCase;
  const std::vector<Case> cases = {
      {"e", {}, SortKey::modified, false},
      {"o", {}, SortKey::name, false},
      {"r", {}, SortKey::created, true},
      {"a", {}, SortKey::added, true},
      {"p", {Chip::cat(C::pdf), Chip::cat(C::folder)}, SortKey::modified, false},
      {"t", {Chip::logos()}, SortKey::name, true},
      {"e", {Chip::recent()}, SortKey::modified, true},
      {"logo", {}, SortKey::modified, false},
      {"projects", {}, SortKey::name, false},
      {"", {Chip::cat(C::raster)}, SortKey::modified, false},
      {"", {Chip::recent()}, SortKey::name, true},
      {"1", {}, SortKey::modified, false},
  };
  for (const Case& c : cases) {
    SearchRequest req = request(c.text);
    req.chips = c.chips;
    req.sort = c.sort;
    if (c.recent) {
      req.folderScores["/place0/Projects"] = {3, 0.5};
      req.folderScores["/place1/Clients"] = {1, 0.2};
      req.folderScores["/place2/Music"] = {1, 0.01};  // too low to count
    }
    const reference::Result want = reference::run(req, roots, m.places.connected);
    ASSERT_GT(want.total, 100) << c.text;
    expectOnOneThreadAndSplit([&] { return m.places.search(req); }, want, "query \"" + std::string(c.text) + "\"");
  }
}

TEST(SearchManyHits, ExpandedGroupPastItsLimitTakesTheFirstOfAFullStableSort) {
  // One kind with more distinct hits than an expanded section shows, spread over every shard,
  // most of them tied on date and name and some merged with copies: the 400 shown must be the
  // first 400 of a full stable sort, whichever shard holds them.
  Places places;
  TableFixture f("/h");
  for (int k = 0; k < 3600; ++k)
    f.file("Dir" + std::to_string(k % 9) + "/note " + std::to_string(k % 3) + ".txt", k % 1000,
           kT + (k % 2) * kDay);
  places.add(f);
  std::vector<const RootIndex*> roots = {places.tables[0].get()};
  for (SortKey sort : {SortKey::modified, SortKey::name}) {
    SearchRequest req = request("note");
    req.chips = {Chip::cat(C::text)};
    req.sort = sort;
    const reference::Result want = reference::run(req, roots, places.connected);
    ASSERT_EQ(want.sections.size(), 1u);
    ASSERT_GT(want.sections[0].total, 800);
    ASSERT_EQ(want.sections[0].ids.size(), 400u);
    expectOnOneThreadAndSplit([&] { return places.search(req); }, want,
                              "sort " + std::to_string(static_cast<int>(sort)));
  }
}

// ---- Hits of entries without copies ----

class SearchWithoutCopiesEverySet : public EveryInstructionSet {};
INSTANTIATE_TEST_SUITE_P(Sets, SearchWithoutCopiesEverySet, kEverySet, testName);

TEST_P(SearchWithoutCopiesEverySet, TallyingMarkedEntriesGivesThePlainReferenceResult) {
  // A place scanned from disk whose entries mostly have no copies, some with copies inside it
  // (files, and folders whose paths fold alike), in two small places (one not connected) and
  // among entries that refreshes added or changed since the marks were taken (among them files
  // whose new size makes them copies of marked ones); some entries dead. Queries that match
  // most names, with chips, sorts and recent folders, on one thread and split, with the place
  // alone and beside the small ones: the hits of marked entries are tallied while matching,
  // never merged, and everything must be what the plain reference gives. Then again once the
  // marks are taken anew.
  const char* words[] = {"report", "Logo", "notes", "draft", "Photo", "budget", "readme", "plan", "tree", "ear"};
  const char* exts[] = {"pdf", "txt", "svg", "png", "docx", "mp3", "zip", ""};
  const char* dirs[] = {"Projects", "projects", "Projects/2024", "projects/2024", "Clients/Acme",
                        "Archive/old", "Music", "Docs"};
  using Case = QueryCase;
  const std::vector<Case> cases = {
      {"e", {}, SortKey::modified, false},
      {"r", {}, SortKey::name, false},
      {"o", {}, SortKey::created, true},
      {"a", {Chip::cat(C::pdf), Chip::cat(C::folder)}, SortKey::modified, false},
      {"t", {Chip::logos()}, SortKey::added, true},
      {"e", {Chip::recent()}, SortKey::modified, true},
      {"projects", {}, SortKey::modified, false},
      {"", {Chip::cat(C::raster)}, SortKey::name, false},
      {"", {}, SortKey::modified, true},
      {"2", {}, SortKey::modified, false},
  };
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    auto randomName = [&] {
      std::string n = std::string(words[pick(10)]) + " " + std::to_string(pick(400));
      const char* ext = exts[pick(8)];
      return *ext ? n + "." + ext : n;
    };
    test::TreeFixture tree;
    std::map<std::string, std::int64_t> files;  // rel -> size
    auto put = [&](const std::string& rel, std::int64_t size) {
      tree.file(rel, size, static_cast<std::int64_t>(kT) + static_cast<std::int64_t>(pick(40)) * 86400);
      files[rel] = size;
    };
    for (const char* d : dirs) tree.dir(d, static_cast<std::int64_t>(kT));
    for (int k = 0; k < 900; ++k) put(std::string(dirs[pick(8)]) + "/" + randomName(), static_cast<std::int64_t>(pick(4)));
    // Copies inside the place: the same name and size in another folder.
    std::vector<std::string> some;
    for (const auto& [rel, size] : files) some.push_back(rel);
    for (int k = 0; k < 40; ++k) {
      const std::string& rel = some[pick(some.size())];
      put(std::string(dirs[pick(8)]) + "/" + rel.substr(rel.rfind('/') + 1), files[rel]);
    }
    // Files that a later size makes copies of marked ones: the same name, another size.
    std::vector<std::pair<std::string, std::int64_t>> toResize;
    for (int k = 0; k < 15; ++k) {
      const std::string& rel = some[pick(some.size())];
      const std::string twin = "Music/" + rel.substr(rel.rfind('/') + 1);
      if (files.count(twin)) continue;
      put(twin, files[rel] + 7);
      toResize.emplace_back(twin, files[rel]);
    }
    std::unique_ptr<RootIndex> home = RootIndex::scan(tree.root(), nullptr, false, {}, {}, 1);
    ASSERT_NE(home, nullptr);
    ASSERT_EQ(home->singlesUpTo(), home->count());
    EXPECT_TRUE(marksHold(*home));
    // A one-letter search now makes the place's byte planes: the searches below read them
    // extended over the entries the refreshes add.
    ASSERT_TRUE(Search::run(request("e"), {home.get()}, {}, {}, [] { return true; }).has_value());
    const std::size_t planned = home->bytePlanes().count();
    ASSERT_EQ(planned, home->count());

    // Two small places sharing names, sizes and folder paths with the big one.
    Places small;
    for (int p = 0; p < 2; ++p) {
      TableFixture f("/small" + std::to_string(p));
      f.folder("Docs", kT).folder("PROJECTS", kT).folder("PROJECTS/2024", kT);
      for (int k = 0; k < 30; ++k) {
        const std::string& rel = some[pick(some.size())];
        f.file("Docs/" + rel.substr(rel.rfind('/') + 1), pick(3) ? files[rel] : 9, kT + static_cast<double>(pick(40)) * kDay);
      }
      for (int k = 0; k < 20; ++k) f.file("Docs/" + randomName(), static_cast<std::int64_t>(pick(4)), kT);
      small.add(f, p == 0);
    }

    // Dead entries, and refreshes after the marks were taken: sizes changed (some into
    // copies), files added (some copies of marked files) and removed, a folder added.
    for (int k = 0; k < 20; ++k) home->kill(pick(home->count()));
    for (const auto& [rel, size] : toResize) put(rel, size);
    for (int k = 0; k < 10; ++k) {
      const std::string& rel = some[pick(some.size())];
      if (!files.count(rel)) continue;
      tree.remove(rel);
      files.erase(rel);
    }
    for (int k = 0; k < 15; ++k) {
      const std::string& rel = some[pick(some.size())];
      if (files.count(rel)) put("Archive/old/new " + std::to_string(k) + rel.substr(rel.rfind('/')), files[rel]);
    }
    tree.dir("Docs/added", static_cast<std::int64_t>(kT));
    put("Docs/added/readme 1.txt", 1);
    for (const char* d : dirs) home->refresh(d, false, false);
    home->refresh("Docs", true, false);
    ASSERT_GT(home->singlesUpTo(), 0u);
    ASSERT_LT(home->singlesUpTo(), home->count());
    ASSERT_FALSE(home->singlesChanged().empty());
    EXPECT_TRUE(marksHold(*home));
    ASSERT_GT(home->count(), planned);
    // The index file holds the marks as they stand for its entries: dated ones taken afresh.
    auto fileHoldsMarks = [&home] {
      std::unique_ptr<RootIndex> read = RootIndex::decode(home->encoded());
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(read->singlesUpTo(), read->count());
      const std::vector<bool> now = read->singlesNow();
      for (std::size_t i = 0; i < read->count(); ++i)
        ASSERT_EQ((read->flags()[i] & kEntrySingle) != 0, now[i]) << read->relPath(i);
    };
    fileHoldsMarks();

    Search::Connected connected = small.connected;
    connected.insert(home->path);
    const std::vector<std::vector<const RootIndex*>> placeLists = {
        {home.get()},
        {home.get(), small.tables[0].get(), small.tables[1].get()},
        {small.tables[1].get(), home.get(), small.tables[0].get()},
    };
    for (int round = 0; round < 2; ++round) {
      if (round == 1) {
        home->markSingles();
        ASSERT_EQ(home->singlesUpTo(), home->count());
        EXPECT_TRUE(home->singlesChanged().empty());
        EXPECT_TRUE(marksHold(*home));
        fileHoldsMarks();
      }
      for (const auto& roots : placeLists) {
        for (const Case& c : cases) {
          SearchRequest req = request(c.text);
          req.chips = c.chips;
          req.sort = c.sort;
          if (c.recent) {
            req.folderScores[home->path + "/Projects"] = {3, 0.5};
            req.folderScores["/small0/Docs"] = {1, 0.2};
          }
          const reference::Result want = reference::run(req, roots, connected);
          ASSERT_GT(want.total, 20) << c.text;
          auto search = [&] {
            std::optional<SearchResult> res = Search::run(req, roots, {}, connected, [] { return true; });
            EXPECT_TRUE(res.has_value());
            return res ? *res : SearchResult{};
          };
          expectOnOneThreadAndSplit(search, want,
                                    "round " + std::to_string(round) + ", " + std::to_string(roots.size()) +
                                        " places, query \"" + c.text + "\"");
        }
      }
    }
  }
}

TEST_P(SearchWithoutCopiesEverySet, OneLetterOverNamesOfEveryLengthGivesThePlainReferenceResult) {
  // A one-letter query is matched a block of names at a time: names from one byte to far past
  // a machine word long, names that fold to nothing (only accents), the letter at a name's
  // first or last byte or only in its folder's path; dates whole, fractional, missing and past
  // the cutoff, so that the bound on each group's dates meets every kind of stored date; letters
  // read from their planes and a byte that has none. Every section, order, count and total must
  // be what the plain reference gives.
  std::mt19937 rng(11);
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const std::string letters = "abcdeRrz -_.+";
  const char* exts[] = {"", ".pdf", ".txt", ".png", ".mp3", ".zip"};
  const char* dirs[] = {"", "Work", "Work/deep/er", "Plain", "A/b/c"};
  TableFixture f("/h");
  for (const char* d : dirs)
    if (*d) f.folder(d, kT);
  for (int k = 0; k < 4000; ++k) {
    std::string name;
    switch (k % 1500 == 0 ? 0 : 1 + pick(12)) {
      case 0: name = "\xCC\x81"; break;                  // an accent alone, in a few blocks: folds to nothing
      case 1: name = "r" + std::to_string(k); break;    // the letter first
      case 2: name = std::to_string(k) + "r"; break;    // the letter last
      default: {
        const std::size_t len = 1 + (pick(4) == 0 ? pick(200) : pick(20));
        for (std::size_t b = 0; b < len; ++b) name.push_back(letters[pick(letters.size())]);
        name += " " + std::to_string(k);
      }
    }
    name += exts[pick(6)];
    double date = kT + static_cast<double>(pick(300)) * kDay;
    switch (pick(10)) {
      case 0: date += 0.25; break;                      // a fraction: kept aside exactly
      case 1: date = now() + 5 * kDay; break;           // past the cutoff
      case 2: date = std::floor(now() / kDay) * kDay + kDay; break;  // before it, the same for many
      case 3: date = std::numeric_limits<double>::quiet_NaN(); break;
      default: break;
    }
    const std::string dir = dirs[pick(5)];
    f.file(dir.empty() ? name : dir + "/" + name, static_cast<std::int64_t>(k), date, date - kDay, date);
  }
  Places places;
  places.add(f);
  ASSERT_EQ(places.tables[0]->singlesUpTo(), places.tables[0]->count());
  std::vector<const RootIndex*> roots = {places.tables[0].get()};
  const std::vector<QueryCase> cases = {
      {"r", {}, SortKey::modified, false}, {"r", {}, SortKey::name, false},  {"e", {}, SortKey::added, false},
      {"z", {}, SortKey::created, false},  {"w", {}, SortKey::modified, false},
      // A byte that has no plane: the names themselves are swept.
      {"+", {}, SortKey::modified, false},
  };
  for (const QueryCase& c : cases) {
    SearchRequest req = request(c.text);
    req.sort = c.sort;
    const reference::Result want = reference::run(req, roots, places.connected);
    ASSERT_GT(want.total, 20) << c.text;
    expectOnOneThreadAndSplit([&] { return places.search(req); }, want,
                              "query \"" + std::string(c.text) + "\" sort " + std::to_string(static_cast<int>(c.sort)));
  }
}

}  // namespace
}  // namespace qvn

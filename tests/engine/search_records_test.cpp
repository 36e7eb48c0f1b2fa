/*
 * Pins down the value rules of the records that go into and come out of a search: which fields
 * decide equality and hashing, how ids and raw texts are spelled, and in which order kinds are
 * listed. The tests build their values in memory and share no state, so they can run in any order.
 * Where a loop casts 0 up to kCategoryCount or kAppTagCount to an enum, it assumes enumerators
 * numbered from zero without gaps. Adding or renumbering a kind therefore means updating the
 * literal orders and ids here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/Chip.h"
#include "engine/ResultItem.h"
#include "engine/ResultSection.h"
#include "engine/Search.h"
#include "engine/SearchRequest.h"
#include "engine/SearchResult.h"
#include "engine/SortKey.h"

namespace qvn {
namespace {

using C = Category;

TEST(ResultItemIdentity, SameIdIsEqualAndHashesAlike) {
  // a and b disagree on copies, modified, size and isLogo, yet must be equal: the id alone
  // decides. The hash has to follow the same rule, or an unordered_set could keep both.
  ResultItem a;
  a.id = "/home/a/x.pdf";
  a.copies = {"/Volumes/B/x.pdf"};
  a.modified = 100;
  a.size = 10;
  ResultItem b;
  b.id = "/home/a/x.pdf";
  b.modified = 999;
  b.isLogo = true;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<ResultItem>{}(a), std::hash<ResultItem>{}(b));
  ResultItem c = a;
  c.id = "/home/a/y.pdf";
  EXPECT_NE(a, c);
  std::unordered_set<ResultItem> set = {a, b, c};
  EXPECT_EQ(set.size(), 2u);
}

TEST(ResultSectionId, RecentOrKindNumber) {
  // A section without a kind is "recent"; otherwise the id is "c" plus the enum number. That
  // number is not the display position: app is "c14" although it leads the chip order.
  EXPECT_EQ(ResultSection{}.id(), "recent");
  const std::vector<std::pair<Category, std::string>> cases = {
      {C::folder, "c0"}, {C::vector, "c1"}, {C::design, "c5"}, {C::other, "c13"},
      {C::app, "c14"},   {C::email, "c18"},
  };
  for (const auto& [cat, id] : cases) {
    ResultSection s;
    s.cat = cat;
    EXPECT_EQ(s.id(), id);
  }
}

TEST(ResultSectionId, DistinctForEveryKind) {
  // Starts with the id of the kindless section, so a clash between it and a kind's id would also
  // shrink the set.
  std::set<std::string> ids = {ResultSection{}.id()};
  for (int k = 0; k < kCategoryCount; ++k) {
    ResultSection s;
    s.cat = static_cast<Category>(k);
    ids.insert(s.id());
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kCategoryCount) + 1);
}

TEST(SearchOrders, ChipOrderIsExact) {
  const Search::KindOrder expected = {C::app, C::folder, C::vector, C::raster, C::pdf,
                                      C::indesign, C::design, C::word, C::powerpoint, C::excel,
                                      C::video, C::audio, C::font, C::archive, C::text,
                                      C::model3d, C::ebook, C::email, C::other};
  EXPECT_EQ(Search::chipOrder(), expected);
  EXPECT_EQ(Search::sectionOrder(false, false), expected);
}

TEST(SearchOrders, BrowseAndLogoOrdersAreExact) {
  const Search::KindOrder browse = {C::vector, C::raster, C::pdf, C::design, C::indesign,
                                    C::powerpoint, C::word, C::excel, C::video, C::audio,
                                    C::font, C::archive, C::text, C::model3d, C::ebook,
                                    C::email, C::other, C::folder, C::app};
  // With logos alone, vector, pdf and raster lead and app drops to next to last. The arguments are
  // logos first, then browse.
  const Search::KindOrder logo = {C::vector, C::pdf, C::raster, C::design, C::folder,
                                  C::indesign, C::powerpoint, C::word, C::excel, C::video,
                                  C::audio, C::font, C::archive, C::text, C::model3d,
                                  C::ebook, C::email, C::app, C::other};
  EXPECT_EQ(Search::sectionOrder(false, true), browse);
  EXPECT_EQ(Search::sectionOrder(true, true), browse);  // browse wins
  EXPECT_EQ(Search::sectionOrder(true, false), logo);
}

TEST(SearchOrders, EachOrderHoldsEveryKindOnce) {
  for (bool logos : {false, true})
    for (bool browse : {false, true}) {
      // The two iterators come from separate calls, so sectionOrder must hand out the same lasting
      // container for equal arguments. Returning it by value would pair iterators of different
      // temporaries.
      std::set<Category> seen(Search::sectionOrder(logos, browse).begin(),
                              Search::sectionOrder(logos, browse).end());
      EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCategoryCount));
    }
}

TEST(ChipValue, EqualityAndHashOverCaseAndPayload) {
  EXPECT_NE(Chip::cat(C::folder), Chip::cat(C::vector));
  EXPECT_EQ(Chip::cat(C::pdf), Chip::cat(C::pdf));
  EXPECT_NE(Chip::tag(AppTag::zelto), Chip::tag(AppTag::tovanix));
  EXPECT_NE(Chip::recent(), Chip::logos());
  // Unused payloads never make a difference or a coincidence.
  EXPECT_NE(Chip::recent(), Chip::cat(C::folder));
  EXPECT_NE(Chip::cat(C::folder), Chip::tag(AppTag::zelto));

  std::unordered_set<Chip> set;
  set.insert(Chip::recent());
  set.insert(Chip::logos());
  for (Category c : Search::chipOrder()) set.insert(Chip::cat(c));
  for (int t = 0; t < kAppTagCount; ++t) set.insert(Chip::tag(static_cast<AppTag>(t)));
  // pdf is already present through chipOrder, so this insert must leave the size unchanged.
  set.insert(Chip::cat(C::pdf));
  EXPECT_EQ(set.size(), 2u + kCategoryCount + kAppTagCount);
}

TEST(ChipValue, OrderedByCaseThenPayload) {
  // The chips are listed out of order on purpose of the check: the set sorts them by case first,
  // then by payload, so folder (0) comes before email (18) and both before any tag.
  std::set<Chip> chips = {Chip::tag(AppTag::teams), Chip::cat(C::email), Chip::logos(),
                          Chip::cat(C::folder), Chip::recent(), Chip::tag(AppTag::zelto)};
  std::vector<std::string> got;
  for (const Chip& c : chips) got.push_back(c.debugText());
  EXPECT_EQ(got, (std::vector<std::string>{"recent", "logos", "cat:0", "cat:18", "tag:0", "tag:5"}));
}

TEST(SortKeyValue, RawValuesRoundTrip) {
  std::vector<std::string> raws;
  for (SortKey k : kAllSortKeys) {
    raws.emplace_back(rawValue(k));
    EXPECT_EQ(sortKeyFromRaw(rawValue(k)), k);
  }
  // The round trip would pass with any distinct spellings, so the exact texts and the order of
  // kAllSortKeys are checked separately.
  EXPECT_EQ(raws, (std::vector<std::string>{"modified", "created", "added", "name"}));
}

TEST(SortKeyValue, OtherTextsYieldNothing) {
  // Matching is on the whole text and case-sensitive: even one trailing blank yields nothing.
  for (const char* text : {"Modified", "size", "", "modified ", "NAME", "date"})
    EXPECT_EQ(sortKeyFromRaw(text), std::nullopt) << text;
  EXPECT_EQ(sortKeyFromRaw("size").value_or(SortKey::modified), SortKey::modified);
}

TEST(SearchKey, EqualOverAllFields) {
  Search::Key file{"report.pdf", 10, ""};
  Search::Key same{"report.pdf", 10, ""};
  Search::Key otherSize{"report.pdf", 11, ""};
  // A folder key leaves the name empty, uses -1 as its size and is told apart by the third field.
  // Hashes are compared only for equal keys, since unequal ones may collide.
  Search::Key folder{"", -1, "projects/2024"};
  Search::Key folder2{"", -1, "projects/2024"};
  EXPECT_EQ(file, same);
  EXPECT_EQ(Search::KeyHash{}(file), Search::KeyHash{}(same));
  EXPECT_NE(file, otherSize);
  EXPECT_EQ(folder, folder2);
  EXPECT_NE(file, folder);
  EXPECT_EQ(Search::KeyHash{}(folder), Search::KeyHash{}(folder2));
}

TEST(SearchResultValue, DefaultIsTheHomeStateResult) {
  SearchResult r;
  EXPECT_TRUE(r.sections.empty());
  EXPECT_TRUE(r.counts.empty());
  EXPECT_EQ(r.total, 0);
  EXPECT_TRUE(r.query.raw.empty());
  EXPECT_TRUE(r.query.tokens.empty());
  EXPECT_EQ(r.millis, 0);
  EXPECT_FALSE(r.expanded);
  EXPECT_FALSE(r.browse);
}

TEST(SearchRequestValue, BuildsMemberWise) {
  // Initialization goes by position, so reordering the members of SearchRequest breaks this or
  // shifts values into the wrong field.
  SearchRequest req{ParsedQuery::parse("logo"), {Chip::logos()}, SortKey::name, std::nullopt,
                    {{"/home/a/Work", {3, 0.5}}},
                    std::unordered_map<std::string, RootFilter>{{"/home/a", RootFilter::all()}}};
  EXPECT_EQ(req.query.tokens, std::vector<std::string>{"logo"});
  EXPECT_EQ(req.chips.count(Chip::logos()), 1u);
  EXPECT_EQ(req.sort, SortKey::name);
  EXPECT_FALSE(req.scope.has_value());
  EXPECT_EQ(req.folderScores.at("/home/a/Work").first, 3);
  // ASSERT stops the test here, because the next line dereferences the optional.
  ASSERT_TRUE(req.roots.has_value());
  EXPECT_EQ(req.roots->at("/home/a"), RootFilter::all());
}

}  // namespace
}  // namespace qvn

/*
 * Checks how references inside a keyed archive are followed. A property list is first turned into
 * an archive, which needs an "$objects" array; named top objects, members and elements are then
 * looked up through it. Lookups that lead nowhere give null or are left out, so callers test
 * pointers and do not catch errors.
 */
#include <gtest/gtest.h>

#include "platform/Bookmark.h"
#include "platform/KeyedArchive.h"
#include "tests/support/PlistBytes.h"

namespace qvn {
namespace {

using test::BookmarkWriter;
using test::BplistWriter;
using PL = PropertyList;

TEST(KeyedArchive, ResolvesTopMembersAndElements) {
  auto pl = PL::parse(test::recentDocumentsArchive());
  ASSERT_TRUE(pl);
  auto archive = KeyedArchive::from(*pl);
  ASSERT_TRUE(archive);
  EXPECT_EQ(*archive->objects()[0].string(), "$null");

  const PL* root = archive->top("root");
  ASSERT_TRUE(root && root->dict());
  const PL* items = archive->member(*root, "items");
  ASSERT_TRUE(items);
  EXPECT_EQ(archive->className(*items), "NSMutableArray");
  auto elements = archive->elements(*items);
  ASSERT_EQ(elements.size(), 2u);  // the dangling third is left out
  const PL* bookmark = archive->member(*elements[0], "Bookmark");
  ASSERT_TRUE(bookmark);
  ASSERT_TRUE(KeyedArchive::dataOf(*bookmark));
  EXPECT_EQ(Bookmark::path(*KeyedArchive::dataOf(*bookmark)), "/home/me/a.txt");
  // The second element gives its data directly, while the first is an object that keeps it under
  // "Bookmark".
  ASSERT_TRUE(KeyedArchive::dataOf(*elements[1]));
  EXPECT_EQ(Bookmark::path(*KeyedArchive::dataOf(*elements[1])), "/home/me/b.txt");

  EXPECT_EQ(archive->top("dangling"), nullptr);
  EXPECT_EQ(archive->top("missing"), nullptr);
  EXPECT_EQ(archive->className(*root), std::nullopt);
}

TEST(KeyedArchive, CircleOfReferencesGivesNothing) {
  // Object 1 refers to object 2 and object 2 back to 1, so following them never reaches a value.
  // Each lookup must notice this and end.
  PL::Array objects = {PL("$null"), PL(PL::Uid{2}), PL(PL::Uid{1})};
  PL root(PL::Dict{{"$objects", PL(objects)}, {"$top", PL(PL::Dict{{"root", PL(PL::Uid{1})}})}});
  auto archive = KeyedArchive::from(root);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->top("root"), nullptr);
  EXPECT_EQ(archive->resolve(PL(PL::Uid{2})), nullptr);
  EXPECT_EQ(archive->elements(PL(PL::Uid{1})).size(), 0u);
}

TEST(KeyedArchive, DataOfFollowsTheListRule) {
  PL::Data book = {'b', 'o', 'o', 'k'};
  PL plain(book);
  // Compares pointers: the result is the list's own data, not a copy, and is valid just as long as
  // that list.
  EXPECT_EQ(KeyedArchive::dataOf(plain), plain.data());
  PL wrapped(PL::Dict{{"NS.data", PL(book)}});
  ASSERT_TRUE(KeyedArchive::dataOf(wrapped));
  EXPECT_EQ(*KeyedArchive::dataOf(wrapped), book);
  EXPECT_EQ(KeyedArchive::dataOf(PL(PL::Dict{{"NS.data", PL("text")}})), nullptr);
  EXPECT_EQ(KeyedArchive::dataOf(PL(PL::Dict{{"NS.data", PL(PL::Uid{1})}})), nullptr);  // not followed
  EXPECT_EQ(KeyedArchive::dataOf(PL("book")), nullptr);
}

TEST(KeyedArchive, NeedsObjectsArray) {
  EXPECT_FALSE(KeyedArchive::from(PL(PL::Array{})));
  EXPECT_FALSE(KeyedArchive::from(PL(PL::Dict{{"$objects", PL(PL::Dict{})}})));
  EXPECT_FALSE(KeyedArchive::from(PL(PL::Dict{{"objects", PL(PL::Array{})}})));
  // An empty array is enough, and "$top" is not required at this stage.
  EXPECT_TRUE(KeyedArchive::from(PL(PL::Dict{{"$objects", PL(PL::Array{})}})));
}

}  // namespace
}  // namespace qvn

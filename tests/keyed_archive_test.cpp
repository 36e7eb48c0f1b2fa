/*
 * Checks how a keyed archive is read: values refer to one another by UIDs, which are indexes into
 * the $objects array, and top, member, elements and className follow them. One test writes a small
 * recent-documents list as binary property list bytes, parses it and walks from the root to the
 * bookmark paths. The others build property lists in memory for the awkward cases: references in a
 * circle, data in different wrappings, and a missing or wrong $objects. A reference that leads
 * nowhere gives null or is left out, not an error.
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

// A recent-documents list as archived: $objects holds "$null", the root dictionary, the items,
// the bookmarks (plain data, or a dictionary with "NS.data"), and class descriptions.
std::string recentList() {
  BplistWriter w;
  auto kObjects = w.ascii("$objects"), kTop = w.ascii("$top"), kRoot = w.ascii("root"),
       kArchiver = w.ascii("$archiver"), kItems = w.ascii("items"), kClass = w.ascii("$class"),
       kClassName = w.ascii("$classname"), kNsObjects = w.ascii("NS.objects"), kNsData = w.ascii("NS.data"),
       kBookmark = w.ascii("Bookmark");
  auto null = w.ascii("$null");
  // References between archived values are UIDs, resolved through $objects.
  std::vector<BplistWriter::Ref> objects = {null};
  // Appends a value and returns its index, which is the UID others use for it. "$null" holds 0, so
  // the calls below give 1 to 6 in order: plain bookmark, wrapped bookmark, item, class, list,
  // root.
  auto objs = [&](BplistWriter::Ref r) { objects.push_back(r); return objects.size() - 1; };
  std::size_t plainBookmark = objs(w.data(BookmarkWriter::forPath({"home", "me", "a.txt"})));
  std::size_t wrapped = objs(w.dict({{kNsData, w.data(BookmarkWriter::forPath({"home", "me", "b.txt"}))},
                                     {kClass, w.uid(1)}}));
  std::size_t item = objs(w.dict({{kBookmark, w.uid(plainBookmark)}}));
  std::size_t cls = objs(w.dict({{kClassName, w.ascii("NSMutableArray")}}));
  // The third element points at 99, past the last index of 6, to see how a broken reference in a
  // list is treated.
  std::size_t list = objs(w.dict({{kNsObjects, w.array({w.uid(item), w.uid(wrapped), w.uid(99)})},
                                  {kClass, w.uid(cls)}}));
  std::size_t root = objs(w.dict({{kItems, w.uid(list)}}));
  // Written after the last call of objs, so that it holds every object the UIDs point to.
  auto objectsArray = w.array(objects);
  auto top = w.dict({{kArchiver, w.ascii("NSKeyedArchiver")},
                     {kTop, w.dict({{kRoot, w.uid(root)}, {w.ascii("dangling"), w.uid(1000, 2)}})},
                     {kObjects, objectsArray}});
  return w.finish(top);
}

TEST(KeyedArchive, ResolvesTopMembersAndElements) {
  auto pl = PL::parse(recentList());
  ASSERT_TRUE(pl);
  auto archive = KeyedArchive::from(*pl);
  ASSERT_TRUE(archive);
  EXPECT_EQ(*archive->objects()[0].string(), "$null");

  const PL* root = archive->top("root");
  ASSERT_TRUE(root && root->dict());
  const PL* items = archive->member(*root, "items");
  ASSERT_TRUE(items);
  // Found in two steps: the list's $class leads to object 4, whose $classname is the text.
  EXPECT_EQ(archive->className(*items), "NSMutableArray");
  auto elements = archive->elements(*items);
  ASSERT_EQ(elements.size(), 2u);  // the dangling third is left out
  const PL* bookmark = archive->member(*elements[0], "Bookmark");
  ASSERT_TRUE(bookmark);
  ASSERT_TRUE(KeyedArchive::dataOf(*bookmark));
  EXPECT_EQ(Bookmark::path(*KeyedArchive::dataOf(*bookmark)), "/home/me/a.txt");
  // This element is itself the dictionary with "NS.data", where the first one keeps its bookmark
  // under a key.
  ASSERT_TRUE(KeyedArchive::dataOf(*elements[1]));
  EXPECT_EQ(Bookmark::path(*KeyedArchive::dataOf(*elements[1])), "/home/me/b.txt");

  // Its UID of 1000 lies outside $objects and gives the same null as a name that $top does not
  // have.
  EXPECT_EQ(archive->top("dangling"), nullptr);
  EXPECT_EQ(archive->top("missing"), nullptr);
  // The root dictionary was written without a $class.
  EXPECT_EQ(archive->className(*root), std::nullopt);
}

TEST(KeyedArchive, CircleOfReferencesGivesNothing) {
  // Object 1 refers to 2 and object 2 back to 1. Following them has to stop by itself and give
  // null, or reading such a file would never end.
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
  // Compares pointers, not contents: the result points into the value passed in, so that value has
  // to outlive it.
  EXPECT_EQ(KeyedArchive::dataOf(plain), plain.data());
  PL wrapped(PL::Dict{{"NS.data", PL(book)}});
  ASSERT_TRUE(KeyedArchive::dataOf(wrapped));
  EXPECT_EQ(*KeyedArchive::dataOf(wrapped), book);
  EXPECT_EQ(KeyedArchive::dataOf(PL(PL::Dict{{"NS.data", PL("text")}})), nullptr);
  EXPECT_EQ(KeyedArchive::dataOf(PL(PL::Dict{{"NS.data", PL(PL::Uid{1})}})), nullptr);  // not followed
  EXPECT_EQ(KeyedArchive::dataOf(PL("book")), nullptr);
}

// An array under "$objects" is enough, even an empty one, and $top is not required. A list as
// root, a dictionary in the array's place, or the key without its "$" is refused.
TEST(KeyedArchive, NeedsObjectsArray) {
  EXPECT_FALSE(KeyedArchive::from(PL(PL::Array{})));
  EXPECT_FALSE(KeyedArchive::from(PL(PL::Dict{{"$objects", PL(PL::Dict{})}})));
  EXPECT_FALSE(KeyedArchive::from(PL(PL::Dict{{"objects", PL(PL::Array{})}})));
  EXPECT_TRUE(KeyedArchive::from(PL(PL::Dict{{"$objects", PL(PL::Array{})}})));
}

}  // namespace
}  // namespace qvn

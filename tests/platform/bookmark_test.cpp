/*
 * Builds bookmark data in memory with BookmarkWriter and checks what Bookmark::path reads back
 * from it. A good bookmark must give its components joined into an absolute path, and a damaged
 * one must give nullopt. Both halves are tables of cases: PathCase holds components with the
 * expected path, while Damage holds a function that makes one broken input. The damage is done
 * either by overwriting a word of finished data through withWord, or by patching an item or table
 * before finish closes the data. A last test cuts and overwrites a good bookmark at each byte
 * position.
 */
#include <gtest/gtest.h>

#include "platform/Bookmark.h"
#include "tests/support/PlistBytes.h"

namespace qvn {
namespace {

using test::BookmarkWriter;

// The name becomes the suffix of the test's name, so it must be unique in its table and hold just
// letters, digits or underscores.
struct PathCase {
  const char* name;
  std::vector<std::string> components;
  const char* path;
};

class BookmarkPaths : public ::testing::TestWithParam<PathCase> {};

// The same data goes through both overloads, the one for a string and the one for a byte vector,
// and both must give the same path.
TEST_P(BookmarkPaths, ReadsRecordedPath) {
  std::string data = BookmarkWriter::forPath(GetParam().components);
  EXPECT_EQ(Bookmark::path(data), std::optional<std::string>(GetParam().path));
  std::vector<std::uint8_t> bytes(data.begin(), data.end());
  EXPECT_EQ(Bookmark::path(bytes), std::optional<std::string>(GetParam().path));
}

// A bookmark without components is still good and gives "/", not nullopt. Odd names pass through
// unchanged: spaces, a leading dash, quotes, a line feed and "..." are legal in a file name,
// unlike the names refused in the damage table below. "abcde" has 5 bytes and "f" has 1, so
// neither fills whole 4-byte words.
INSTANTIATE_TEST_SUITE_P(
    Table, BookmarkPaths,
    ::testing::Values(PathCase{"Folder", {"Users", "me", "Documents"}, "/Users/me/Documents"},
                      PathCase{"Root", {}, "/"},
                      PathCase{"Unicode", {"home", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
                               "/home/caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt"},
                      PathCase{"OddButValidNames", {"a b", "-x", "'q\"", "line\nfeed", "..."},
                               "/a b/-x/'q\"/line\nfeed/..."},
                      PathCase{"LengthNotMultipleOfFour", {"abcde", "f"}, "/abcde/f"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// The path entry, key 0x1004, stands in the second table, so the reader must follow the link from
// the first. The second table is written first because its offset goes into the first one.
TEST(Bookmark, PathInALaterTable) {
  BookmarkWriter w;
  std::uint32_t path = w.pathItem({"x", "y"});
  std::uint32_t second = w.toc({{0x1004, path}});
  std::uint32_t first = w.toc({{0x2002, path}}, second);
  EXPECT_EQ(Bookmark::path(w.finish(first)), "/x/y");
}

TEST(Bookmark, TrailingBytesAfterRecordedSizeAreIgnored) {
  // The recorded size is fixed before the 100 bytes are added, so they lie outside the bookmark.
  std::string data = BookmarkWriter::forPath({"a"}) + std::string(100, '\xFF');
  EXPECT_EQ(Bookmark::path(data), "/a");
}

// A plain function pointer takes lambdas without captures, and the input is built when its test
// runs.
struct Damage {
  const char* name;
  std::string (*make)();
};

// Overwrites four bytes in place, so the length stays the same as long as at + 4 lies within the
// data.
std::string withWord(std::string data, std::size_t at, std::uint32_t v) {
  data.replace(at, 4, BookmarkWriter::le(v));
  return data;
}

class BookmarkDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(BookmarkDamage, GivesNoPath) { EXPECT_EQ(Bookmark::path(GetParam().make()), std::nullopt); }

// The words overwritten here are the recorded size at 4, the header size at 12 and the table
// offset at 48. A recorded size of 60 leaves the word at 48 readable but cuts off what follows
// byte 59. An offset of 0xFFFFFFF0 is not merely too large: adding 16 to it in 32 bits wraps round
// to 0, so a bounds check on the wrapped sum would pass.
INSTANTIATE_TEST_SUITE_P(
    Table, BookmarkDamage,
    ::testing::Values(
        Damage{"Empty", [] { return std::string(); }},
        Damage{"MagicOnly", [] { return std::string("book"); }},
        Damage{"WrongMagic", [] { return "alis" + BookmarkWriter::forPath({"a"}).substr(4); }},
        Damage{"HeaderSizeBeyondData", [] { return withWord(BookmarkWriter::forPath({"a"}), 12, 0x7FFFFFFF); }},
        Damage{"HeaderSizeTooSmall", [] { return withWord(BookmarkWriter::forPath({"a"}), 12, 4); }},
        Damage{"RecordedSizeCutsData", [] { return withWord(BookmarkWriter::forPath({"a", "b"}), 4, 60); }},
        Damage{"RecordedSizeZero", [] { return withWord(BookmarkWriter::forPath({"a"}), 4, 0); }},
        Damage{"TocOffsetBeyondData", [] { return withWord(BookmarkWriter::forPath({"a"}), 48, 0xFFFFFFF0); }},
        Damage{"TocOffsetZero", [] { return withWord(BookmarkWriter::forPath({"a"}), 48, 0); }},
        Damage{"BadTocMagic",
               [] {
                 BookmarkWriter w;
                 std::uint32_t p = w.pathItem({"a"});
                 return w.finish(w.toc({{0x1004, p}}, 0, 0x12345678));
               }},
        Damage{"TocCountTooLarge",
               [] {
                 BookmarkWriter w;
                 std::uint32_t p = w.pathItem({"a"});
                 std::uint32_t t = w.toc({{0x1004, p}});
                 // The word at t + 16 is the entry count. 0x40000000 times 4 is 0 in 32 bits, so a
                 // size check on a wrapped product would let it through.
                 w.patch(t + 16, 0x40000000);
                 return w.finish(t);
               }},
        Damage{"NoPathEntry",
               [] {
                 BookmarkWriter w;
                 std::uint32_t p = w.pathItem({"a"});
                 return w.finish(w.toc({{0x1005, p}}));
               }},
        Damage{"TablesInALoop",
               [] {
                 BookmarkWriter w;
                 std::uint32_t p = w.pathItem({"a"});
                 // The key is not the path's, so the reader has to go on to the next table and
                 // meets the loop.
                 std::uint32_t t = w.toc({{0x1005, p}});
                 w.patch(t + 12, t);  // next table: itself
                 return w.finish(t);
               }},
        Damage{"PathNotAnArray",
               [] {
                 BookmarkWriter w;
                 // The path entry leads to a string item where an array of components is expected.
                 std::uint32_t s = w.string("a");
                 return w.finish(w.toc({{0x1004, s}}));
               }},
        Damage{"PathItemBeyondData",
               [] {
                 BookmarkWriter w;
                 w.string("pad");
                 return w.finish(w.toc({{0x1004, 0x00FFFFF0}}));
               }},
        Damage{"PathItemLengthBeyondData",
               [] {
                 BookmarkWriter w;
                 std::uint32_t p = w.pathItem({"a"});
                 // Overwrites the length of the array item itself; its offset in the table stays
                 // good.
                 w.patch(p, 0xFFFFFFF0);
                 return w.finish(w.toc({{0x1004, p}}));
               }},
        Damage{"ComponentOffsetBeyondData",
               [] {
                 BookmarkWriter w;
                 // The array is well formed, and it is its single element that points outside the
                 // data.
                 std::uint32_t p = w.array({0x7FFFFFFF});
                 return w.finish(w.toc({{0x1004, p}}));
               }},
        Damage{"ComponentNotString",
               [] {
                 BookmarkWriter w;
                 std::uint32_t n = w.item(BookmarkWriter::kData, "abc");
                 std::uint32_t p = w.array({n});
                 return w.finish(w.toc({{0x1004, p}}));
               }},
        Damage{"ComponentWithSlash", [] { return BookmarkWriter::forPath({"a/b"}); }},
        Damage{"ComponentDotDot", [] { return BookmarkWriter::forPath({"a", "..", "etc"}); }},
        Damage{"ComponentDot", [] { return BookmarkWriter::forPath({"."}); }},
        Damage{"ComponentEmpty", [] { return BookmarkWriter::forPath({"a", ""}); }},
        Damage{"ComponentWithNul", [] { return BookmarkWriter::forPath({std::string("a\0b", 3)}); }},
        Damage{"PathTooLong",
               [] {
                 // One long name named a thousand times.
                 BookmarkWriter w;
                 std::uint32_t s = w.string(std::string(1000, 'n'));
                 // All 1000 elements share one string, so about 5 KB of data would grow into a
                 // path of 1000 * 1001 = 1,001,000 bytes. The limit has to hold for the joined
                 // path, not for the input.
                 std::uint32_t p = w.array(std::vector<std::uint32_t>(1000, s));
                 return w.finish(w.toc({{0x1004, p}}));
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(Bookmark, EveryPrefixAndByteFlipIsSafe) {
  const std::string data = BookmarkWriter::forPath({"Users", "me", "file.txt"});
  // The recorded size is the whole length: a prefix only keeps its path when the items and the
  // table of contents are complete, which the last table entry makes impossible.
  for (std::size_t n = 0; n < data.size(); ++n) EXPECT_EQ(Bookmark::path(data.substr(0, n)), std::nullopt) << n;
  // The five values stand at the edges of a byte: zero, one, both sides of the sign bit, and all
  // bits set. No result is expected, since a value may equal the byte already there and leave the
  // bookmark good.
  for (std::size_t i = 0; i < data.size(); ++i)
    for (int v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      std::string d = data;
      d[i] = static_cast<char>(v);
      (void)Bookmark::path(d);  // must not crash; any outcome is fine
    }
}

}  // namespace
}  // namespace qvn

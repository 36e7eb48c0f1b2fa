// The index file: round trips, older files, and every kind of damaged input.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/AppTag.h"
#include "engine/Category.h"
#include "engine/Fold.h"
#include "engine/Formats.h"
#include "engine/RootIndex.h"
#include "platform/UniqueFd.h"
#include "platform/Utf8.h"
#include "tests/support/IndexProbe.h"
#include "tests/support/ParamName.h"
#include "tests/support/RecordsFile.h"
#include "tests/support/TreeFixture.h"

namespace qvn {
namespace {

using test::checkInvariants;
using test::liveByPath;
using test::TreeFixture;

// Older files, written independently of the engine.
using Bytes = test::RecordsFile;

// A small table with folders, files of several kinds, dead entries and forgotten rows.
std::unique_ptr<RootIndex> sampleTable(TreeFixture& tree) {
  tree.file("Brand/logo.svg", 10, 1'000'000'001);
  tree.file("Brand/sub/report.docx", 20);
  tree.file("WhatsApp Media/clip.mp4", 30);
  tree.file("Caf\xC3\xA9 menu.pdf", 40);
  tree.file("odd\xFFname.txt", 50);
  tree.file("Tool.app/Contents/x");
  tree.file("gone/a.txt");
  tree.file("gone/deeper/b.txt");
  tree.file("dead.txt");
  auto t = RootIndex::scan(tree.root(), nullptr, false, nullptr, nullptr);
  t->volumeUUID = "6F1C-UUID";
  t->kill(liveByPath(*t)["dead.txt"]);
  t->killSubtree("gone");
  return t;
}

// `d` holds the live entries of `t`, renumbered from 0, with every column the same, and the
// folder rows `t` knows, in their order, renumbered from 0: the rows `t` forgot are left out.
// A file of the older format held every row, forgotten or not: `older` expects them all back,
// each a key of the folder map again.
void expectSameLiveTable(const RootIndex& d, const RootIndex& t, bool older = false) {
  EXPECT_EQ(checkInvariants(d), "");
  EXPECT_EQ(d.path, t.path);
  EXPECT_EQ(d.volumeUUID, t.volumeUUID);
  EXPECT_EQ(d.lastScan, t.lastScan);
  EXPECT_EQ(d.appPlace(), t.appPlace());

  std::vector<std::int32_t> row(t.dirCount(), -1);  // the number of each kept row in `d`
  std::int32_t kept = 0;
  for (std::size_t r = 0; r < t.dirCount(); ++r)
    if (older || t.dirKnown(static_cast<std::int32_t>(r))) row[r] = kept++;
  ASSERT_EQ(d.dirCount(), static_cast<std::size_t>(kept));
  EXPECT_EQ(d.dirIDCount(), older ? t.dirCount() : t.dirIDCount());
  for (std::size_t r = 0; r < t.dirCount(); ++r) {
    if (row[r] < 0) continue;
    const std::int32_t id = row[r];
    const auto at = static_cast<std::size_t>(id);
    EXPECT_EQ(d.dirs(id), t.dirs(static_cast<std::int32_t>(r)));
    EXPECT_EQ(d.dirFold(id), t.dirFold(static_cast<std::int32_t>(r)));
    EXPECT_EQ(d.dirLogo()[at], t.dirLogo()[r]);
    EXPECT_EQ(d.dirTags()[at], t.dirTags()[r]);
    EXPECT_EQ(d.dirID(d.dirs(id)), id);
  }

  ASSERT_EQ(d.aliveCount(), t.aliveCount());
  ASSERT_EQ(static_cast<std::int64_t>(d.count()), t.aliveCount());
  std::size_t k = 0;
  for (std::size_t i = 0; i < t.count(); ++i) {
    if (!t.alive(i)) continue;
    SCOPED_TRACE(t.relPath(i));
    EXPECT_EQ(d.names(k), t.names(i));
    EXPECT_EQ(d.folds(k), t.folds(i));
    EXPECT_EQ(d.parent()[k], row[static_cast<std::size_t>(t.parent()[i])]);
    EXPECT_EQ(d.cat()[k], t.cat()[i]);
    EXPECT_EQ(d.ext()[k], t.ext()[i]);
    EXPECT_EQ(d.flags()[k] & ~kEntrySingle, t.flags()[i] & ~kEntrySingle);
    EXPECT_EQ(d.tags()[k], t.tags()[i]);
    EXPECT_EQ(d.size()[k], t.size()[i]);
    EXPECT_EQ(d.mtime()[k], t.mtime()[i]);
    EXPECT_EQ(d.btime()[k], t.btime()[i]);
    EXPECT_EQ(d.added()[k], t.added()[i]);
    ++k;
  }
}

TEST(IndexFileRoundTrip, KeepsEveryColumnOfTheLiveEntries) {
  TreeFixture tree;
  auto t = sampleTable(tree);
  std::string bytes = t->encoded().str();
  EXPECT_EQ(bytes.substr(0, 4), "2NVQ");
  auto d = RootIndex::decode(bytes);
  ASSERT_TRUE(d);
  EXPECT_FALSE(t->dirID("gone"));
  expectSameLiveTable(*d, *t);
  EXPECT_EQ(d->encoded(), bytes);
}

TEST(IndexFileRoundTrip, PiecesMakeTheSameBytesAndARefusedPieceStops) {
  // A table whose encoding takes a few megabytes: several pieces.
  Bytes b;
  b.header("/p", "", 1, {""}).u32(20000);
  for (int k = 0; k < 20000; ++k)
    b.entry(0, std::string(100, 'N') + std::to_string(k) + ".txt", 0, k, 1, 2, 3);
  auto t = RootIndex::decode(b.s);
  ASSERT_TRUE(t);
  const std::string whole = t->encoded().str();
  std::string joined;
  int pieces = 0;
  EXPECT_TRUE(t->encodeTo([&](std::string_view piece) {
    joined.append(piece);
    return ++pieces > 0;
  }));
  EXPECT_EQ(joined, whole);
  EXPECT_GT(pieces, 2);
  int offered = 0;
  EXPECT_FALSE(t->encodeTo([&](std::string_view) { return ++offered < 2; }));
  EXPECT_EQ(offered, 2) << "nothing is offered after a refusal";
}

TEST(IndexFileOlder, ReadsToTheSameTableAsTheCurrentFormat) {
  TreeFixture tree;
  auto t = sampleTable(tree);
  auto d = RootIndex::decode(Bytes::of(*t));
  ASSERT_TRUE(d);
  expectSameLiveTable(*d, *t, true);
  // Saved again, it is a file of the current format that reads back the same.
  const std::string again = d->encoded().str();
  EXPECT_EQ(again.substr(0, 4), "2NVQ");
  auto reread = RootIndex::decode(again);
  ASSERT_TRUE(reread);
  expectSameLiveTable(*reread, *d);
}

TEST(IndexFileColumns, FileOfOtherRulesGetsItsDerivedColumnsComputedAgain) {
  // The rules the derived columns were made with are named in the file: under the same rules
  // they are taken as stored, under others they are computed from the names again.
  TreeFixture tree;
  auto t = sampleTable(tree);
  std::string bytes = t->encoded().str();
  const std::size_t rules = bytes.find("rules ");
  ASSERT_NE(rules, std::string::npos);
  // The folded copy of the name comes after the name itself.
  const std::size_t fold = bytes.find("logo.svg", bytes.find("logo.svg") + 1);
  ASSERT_NE(fold, std::string::npos);
  bytes.replace(fold, 4, "xxxx");

  auto stored = RootIndex::decode(bytes);
  ASSERT_TRUE(stored);
  const std::size_t logo = liveByPath(*stored)["Brand/logo.svg"];
  EXPECT_EQ(stored->folds(logo), "xxxx.svg");

  bytes[rules] = 'R';
  auto computed = RootIndex::decode(bytes);
  ASSERT_TRUE(computed);
  expectSameLiveTable(*computed, *t);
}

TEST(IndexFileRoundTrip, UnreadablePlaceIsOneRowAndNoEntries) {
  TreeFixture tree;
  auto t = RootIndex::scan(tree.path("absent"), nullptr, false, nullptr, nullptr);
  Bytes older;
  older.header(tree.path("absent"), "", t->lastScan, {""}).u32(0);
  for (const std::string& bytes : {t->encoded().str(), older.s}) {
    auto d = RootIndex::decode(bytes);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->dirCount(), 1u);
    EXPECT_EQ(d->count(), 0u);
    EXPECT_EQ(d->dirID(""), 0);
    EXPECT_EQ(d->lastScan, t->lastScan);
  }
}

TEST(IndexFileOlder, RecordsAreReadFieldByField) {
  Bytes b;
  b.header("/p", "V", 9, {"", "sub"}).u32(2);
  b.entry(0, "sub", 1, 0, 11, 12, 13);
  b.entry(1, "x.pdf", 0, 300, 1'500'000'000.0, 14, 15);
  auto d = RootIndex::decode(b.s);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->volumeUUID, "V");
  EXPECT_EQ(d->lastScan, 9);
  EXPECT_EQ(d->relPath(1), "sub/x.pdf");
  EXPECT_EQ(d->size()[1], 300);
  EXPECT_EQ(d->mtime()[1], 1'500'000'000.0);
  EXPECT_EQ(d->btime()[1], 14);
  EXPECT_EQ(d->added()[1], 15);
  EXPECT_EQ(d->flags()[0] & ~kEntrySingle, 3);
  EXPECT_EQ(d->cat()[1], raw(Category::pdf));
}

TEST(IndexFileDecode, ShortOrForeignDataGivesNone) {
  for (std::string data : {std::string(), std::string("1NV"), std::string("1NVQ"),
                           std::string("1NVQabc"), std::string("QVN1\0\0\0\0\0\0\0\0", 12),
                           std::string(64, '\0')})
    EXPECT_FALSE(RootIndex::decode(data)) << data.size() << " bytes";
}

TEST(IndexFileDecode, FileCutAnywhereGivesNone) {
  TreeFixture tree;
  auto t = sampleTable(tree);
  for (const std::string& bytes : {t->encoded().str(), Bytes::of(*t)}) {
    for (std::size_t n = 0; n < bytes.size(); ++n)
      ASSERT_FALSE(RootIndex::decode(std::string_view(bytes).substr(0, n))) << "cut at " << n;
    EXPECT_TRUE(RootIndex::decode(bytes));
  }
}

TEST(IndexFileDecode, FromAFileReadsWhatTheBytesRead) {
  // Read from a descriptor a given number of bytes at a time: the same table as decode() of
  // those bytes, for either format, and none for every cut, or for a file shorter than said.
  TreeFixture tree;
  auto t = sampleTable(tree);
  for (const bool older : {false, true}) {
    const std::string bytes = older ? Bytes::of(*t) : t->encoded().str();
    const std::string file = tree.path("saved.qvnindex");
    { std::ofstream(file, std::ios::binary) << bytes; }
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    auto readFirst = [&](std::size_t n) {
      ::lseek(fd.get(), 0, SEEK_SET);
      return RootIndex::decodeFile(fd.get(), n);
    };
    auto whole = readFirst(bytes.size());
    ASSERT_TRUE(whole);
    expectSameLiveTable(*whole, *t, older);
    for (std::size_t n = 0; n < bytes.size(); ++n) ASSERT_FALSE(readFirst(n)) << "cut at " << n;
    EXPECT_FALSE(readFirst(bytes.size() + 1));
  }
}

TEST(IndexFileDecode, AnyChangedByteGivesNoneOrASoundTable) {
  // Every byte of a small file set to three other values in turn: whatever is read back holds
  // only valid parents, kinds and extension codes, folded bytes that are UTF-8, and saves
  // again to bytes that read back the same.
  TreeFixture tree;
  auto t = sampleTable(tree);
  const std::string bytes = t->encoded().str();
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    for (unsigned char v : {0x00, 0x07, 0xFF}) {
      std::string changed = bytes;
      if (static_cast<unsigned char>(changed[at]) == v) continue;
      changed[at] = static_cast<char>(v);
      auto d = RootIndex::decode(changed);
      if (!d) continue;
      SCOPED_TRACE("byte " + std::to_string(at) + " = " + std::to_string(v));
      ASSERT_EQ(checkInvariants(*d), "");
      for (std::size_t i = 0; i < d->count(); ++i) {
        ASSERT_LT(d->cat()[i], kCategoryCount);
        ASSERT_LT(d->ext()[i], Formats::extCount());
        ASSERT_TRUE(d->alive(i));
        ASSERT_EQ(Utf8::repaired(d->folds(i)), d->folds(i));
      }
      const std::string again = d->encoded().str();
      auto twice = RootIndex::decode(again);
      ASSERT_TRUE(twice);
      ASSERT_EQ(twice->encoded(), again);
    }
  }
}

TEST(IndexFileDecode, ExtraBytesAfterTheLastEntryAreIgnored) {
  TreeFixture tree;
  auto t = sampleTable(tree);
  std::string bytes = t->encoded().str();
  auto d = RootIndex::decode(bytes + std::string("trailing garbage\xFF", 17));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->encoded(), bytes);
}

struct ParentCase {
  std::int32_t parent;
  bool ok;
};

void PrintTo(const ParentCase& c, std::ostream* os) { *os << "parent " << c.parent; }

class IndexFileParent : public ::testing::TestWithParam<ParentCase> {};

TEST_P(IndexFileParent, MustBeAFolderRowRead) {
  Bytes b;
  b.header("/p", "", 1, {"", "a"}).u32(1).entry(GetParam().parent, "n", 0, 1, 2, 3, 4);
  EXPECT_EQ(RootIndex::decode(b.s) != nullptr, GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexFileParent,
                         ::testing::Values(ParentCase{-1, false}, ParentCase{0, true},
                                           ParentCase{1, true}, ParentCase{2, false},
                                           ParentCase{INT32_MIN, false},
                                           ParentCase{INT32_MAX, false}),
    [](const auto& info) {
      std::string n = std::to_string(info.param.parent);
      return n[0] == '-' ? "ParentMinus" + n.substr(1) : "Parent" + n;
    });

TEST(IndexFileDecode, InvalidUtf8IsRepairedNotRejected) {
  Bytes b;
  b.header("/p\xFF", "vol\xC0", 7, {"", "d\xE2\x82"}).u32(2);
  b.entry(0, "d\xE2\x82", 1, 0, 1, 0, 1).entry(1, "a\xFF" "b.svg", 0, 5, 1, 0, 1);
  auto d = RootIndex::decode(b.s);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->path, "/p\xEF\xBF\xBD");
  EXPECT_EQ(d->volumeUUID, "vol\xEF\xBF\xBD");
  // Names and folder paths keep the bytes that find them on disk; what is shown and matched
  // is the repaired text.
  EXPECT_EQ(d->dirs(1), "d\xE2\x82");
  EXPECT_EQ(d->names(1), "a\xFF" "b.svg");
  EXPECT_EQ(d->relPath(1), "d\xE2\x82/a\xFF" "b.svg");
  EXPECT_EQ(d->displayName(1), "a\xEF\xBF\xBD" "b.svg");
  EXPECT_EQ(d->folds(1), Fold::bytes("a\xEF\xBF\xBD" "b.svg"));
  EXPECT_EQ(d->dirFold(1), Fold::bytes("d\xEF\xBF\xBD"));
  EXPECT_EQ(d->cat()[1], raw(Category::vector));
  // Saved and read again, the rows and names are still the bytes that were read.
  auto again = RootIndex::decode(d->encoded().str());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->dirs(1), "d\xE2\x82");
  EXPECT_EQ(again->names(1), "a\xFF" "b.svg");
  EXPECT_EQ(again->folds(1), d->folds(1));
}

TEST(IndexFileRoundTrip, NamesThatRepairAlikeStayApart) {
  // Three files whose names all show as "F\uFFFD.txt": saved and read back, they are still
  // three entries, and a refresh of their folder keeps every row and added time.
  TreeFixture tree;
  tree.file("F\xE9.txt", 1);
  tree.file("F\xFF.txt", 2);
  tree.file("F\xEF\xBF\xBD.txt", 3);
  auto t = RootIndex::scan(tree.root(), nullptr, false, nullptr, nullptr);
  auto d = RootIndex::decode(t->encoded().str());
  ASSERT_TRUE(d);
  EXPECT_EQ(test::livePaths(*d), (std::set<std::string>{"F\xE9.txt", "F\xFF.txt", "F\xEF\xBF\xBD.txt"}));
  std::vector<double> added(d->added().begin(), d->added().end());
  d->refresh("", false, false);
  EXPECT_EQ(d->count(), 3u);
  EXPECT_EQ(d->aliveCount(), 3);
  EXPECT_EQ(std::vector<double>(d->added().begin(), d->added().end()), added);
}

TEST(IndexFileDecode, DerivedColumnsAreRebuilt) {
  Bytes b;
  b.header("/p", "", 7, {"", "Logos", "Mail/Outlook"}).u32(4);
  b.entry(1, "mark.SVG", 0, 5, 10, 0, 11);
  b.entry(2, "note.txt", 0, 6, 12, 13, 14);
  b.entry(0, "Logos", 1, 99, 15, 16, 17);
  b.entry(0, "deck.key", 0, 7, 18, 0, 19);  // a bundle's name: a file of kind powerpoint
  auto d = RootIndex::decode(b.s);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->flags()[0] & ~kEntrySingle, 6);
  EXPECT_EQ(d->cat()[0], 1);  // vector
  EXPECT_EQ(d->folds(0), "mark.svg");
  EXPECT_EQ(d->tags()[1], d->dirTags()[2]);
  EXPECT_NE(d->tags()[1], 0);
  EXPECT_EQ(d->flags()[2] & ~kEntrySingle, 3);
  EXPECT_EQ(d->cat()[2], 0);
  EXPECT_EQ(d->ext()[2], 0);
  EXPECT_EQ(d->size()[2], 99);  // sizes are taken as read
  EXPECT_EQ(d->cat()[3], 7);
  EXPECT_EQ(d->aliveCount(), 4);
}

TEST(IndexFileDecode, RepeatedFolderPathKeepsTheLaterRow) {
  Bytes b;
  b.header("/p", "", 0, {"", "a", "a"}).u32(0);
  auto d = RootIndex::decode(b.s);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->dirCount(), 3u);
  EXPECT_EQ(d->dirID("a"), 2);
  EXPECT_EQ(checkInvariants(*d), "");
}

TEST(IndexFileDecode, HugeCountsInTheHeaderAreRefusedUpFront) {
  Bytes folders;
  folders.s.append("1NVQ");
  folders.text("/p").text("").f64(0).u32(0xFFFFFFFFu).text("").text("a");
  EXPECT_FALSE(RootIndex::decode(folders.s));

  Bytes entries;
  entries.header("/p", "", 0, {""}).u32(0xFFFFFFFFu).entry(0, "a", 0, 1, 1, 1, 1);
  EXPECT_FALSE(RootIndex::decode(entries.s));

  Bytes text;
  text.s.append("1NVQ");
  text.u32(0xFFFFFFF0u).s.append("/p");
  EXPECT_FALSE(RootIndex::decode(text.s));
}

// Writes the fuzzer's seed files (valid files and cut ones) when QVN_WRITE_SEEDS names a
// folder; otherwise does nothing.
TEST(IndexFileSeeds, WriteWhenAsked) {
  const char* dir = std::getenv("QVN_WRITE_SEEDS");
  if (!dir) GTEST_SKIP() << "QVN_WRITE_SEEDS not set";
  TreeFixture tree;
  auto t = sampleTable(tree);
  std::string full = t->encoded().str();
  Bytes small;
  small.header("/p", "", 1, {"", "Logos"}).u32(2).entry(0, "Logos", 1, 0, 1, 0, 1);
  small.entry(1, "a.svg", 0, 5, 2, 3, 4);
  Bytes empty;
  empty.header("/p", "", 1, {""}).u32(0);
  std::map<std::string, std::string> seeds{
      {"full", full},          {"small", small.s},       {"older", Bytes::of(*t)},
      {"empty", empty.s},      {"cut_header", full.substr(0, 20)},
      {"cut_folders", full.substr(0, full.size() / 3)},
      {"cut_entry", full.substr(0, full.size() - 7)}, {"cut_small", small.s.substr(0, 50)}};
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
    out << bytes;
  }
}

}  // namespace
}  // namespace qvn

namespace qvn {
namespace {

// Derived columns must agree with the tag and logo rules applied directly, whatever shortcuts
// the table takes to compute them.
TEST(IndexFileDecode, DerivedTagsAndLogoFlagsFollowTheRules) {
  const std::vector<std::string> names{
      "outlook-export.csv", "Export_outlook.csv", "myoutlook.csv", "2outlook.txt", "mail.pst",
      "templ.oft", "x.eml", "Teams notes.docx", "steams teams.txt", "design.zelto",
      "Tovanix board.png", "whatsapp image.jpg", "WhatsApp_Video.mp4", "orlith.pdf",
      "logo.svg", "Logotype.ai", "company brandbook.pdf", "identity.png", "nothing.png",
      "\xD8\xB4\xD8\xB9\xD8\xA7\xD8\xB1.png", "t", "te", "o", "ou", "Z", "zelt", "",
      "caf\xC3\xA9 logo.jpg", "r\xC3\xA9sum\xC3\xA9 teams.pdf", "x.TOVANIX", "a.b.msg"};
  const std::vector<std::string> folders{"", "Brand", "WhatsApp Media/Teams", "plain"};
  Bytes b;
  b.header("/p", "", 0, folders);
  b.u32(static_cast<std::uint32_t>(names.size() * folders.size()));
  for (std::size_t f = 0; f < folders.size(); ++f)
    for (const std::string& n : names) b.entry(static_cast<std::int32_t>(f), n, 0, 1, 1, 1, 1);
  auto d = RootIndex::decode(b.s);
  ASSERT_TRUE(d);
  for (std::size_t i = 0; i < d->count(); ++i) {
    std::string_view fold = d->folds(i);
    std::string ext = Formats::ext(d->names(i));
    auto parent = static_cast<std::size_t>(d->parent()[i]);
    SCOPED_TRACE(std::string(d->names(i)) + " in " + folders[parent]);
    EXPECT_EQ(fold, Fold::bytes(d->names(i)));
    EXPECT_EQ(d->tags()[i], d->dirTags()[parent] | AppTags::nameTags(fold, ext));
    std::uint8_t cat = raw(Formats::kindOfExt(ext));
    bool logoKind = cat == 1 || cat == 2 || cat == 3 || cat == 5;
    bool logo = logoKind && (d->dirLogo()[parent] || Fold::hasLogoWord(fold));
    EXPECT_EQ(d->flags()[i] & ~kEntrySingle, logo ? 6 : 2);
    EXPECT_EQ(d->cat()[i], cat);
    EXPECT_EQ(d->ext()[i], Formats::extID(d->names(i)));
  }
}

}  // namespace
}  // namespace qvn

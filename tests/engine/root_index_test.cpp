// The table's own operations: paths, folder rows and the folder map, killing, added times,
// the skip rule, and UTF-8 repair of names.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/AppTag.h"
#include "engine/Fold.h"
#include "engine/RootIndex.h"
#include "platform/Utf8.h"
#include "tests/support/IndexProbe.h"
#include "tests/support/ParamName.h"
#include "tests/support/TreeFixture.h"

namespace qvn {
namespace {

using test::checkInvariants;
using test::liveByPath;
using test::livePaths;
using test::TreeFixture;

// Scans the fixture's tree as an ordinary place, not the home one, so a top-level "Library" would
// get no special treatment in these tests.
std::unique_ptr<RootIndex> scanOf(const TreeFixture& tree) {
  return RootIndex::scan(tree.root(), nullptr, false, nullptr, nullptr);
}

// The empty relative path stands for the place itself and must come back without a trailing slash;
// other paths are joined to it with one slash.
TEST(RootIndexPaths, AbsoluteOfEmptyPathIsThePlace) {
  RootIndex t("/data/place");
  EXPECT_EQ(t.absolute(""), "/data/place");
  EXPECT_EQ(t.absolute("a"), "/data/place/a");
  EXPECT_EQ(t.absolute("Projects/2024"), "/data/place/Projects/2024");
}

TEST(RootIndexPaths, NewTableIsEmpty) {
  RootIndex t("/p");
  EXPECT_EQ(t.path, "/p");
  EXPECT_EQ(t.volumeUUID, "");
  EXPECT_EQ(t.lastScan, 0);
  EXPECT_EQ(t.aliveCount(), 0);
  EXPECT_EQ(t.count(), 0u);
  EXPECT_EQ(t.dirCount(), 0u);
  // Even the place's own folder has no row until it is appended, so looking up "" finds nothing in
  // a new table.
  EXPECT_FALSE(t.dirID(""));
}

TEST(RootIndexPaths, RelPathIsNameAtTopAndFolderPathBelow) {
  TreeFixture tree;
  tree.file("top.txt");
  tree.file("Projects/2024/plan.docx");
  auto t = scanOf(tree);
  auto live = liveByPath(*t);
  ASSERT_TRUE(live.count("top.txt"));
  ASSERT_TRUE(live.count("Projects/2024/plan.docx"));
  std::size_t top = live["top.txt"], plan = live["Projects/2024/plan.docx"];
  EXPECT_EQ(t->relPath(top), "top.txt");
  EXPECT_EQ(t->names(top), "top.txt");
  EXPECT_EQ(t->relPath(plan), "Projects/2024/plan.docx");
  EXPECT_EQ(t->names(plan), "plan.docx");
  // An entry stores only its last path component plus the row number of its folder. The full path
  // comes from joining dirs(parent) and the name, here "Projects/2024" and "plan.docx".
  EXPECT_EQ(t->dirs(t->parent()[plan]), "Projects/2024");
}

TEST(RootIndexDirs, AppendDirComputesFolderValuesOnce) {
  RootIndex t("/p");
  // appendDir returns the new row's index, counted from 0, and that same number is used below to
  // read the per-folder columns.
  EXPECT_EQ(t.appendDir(""), 0);
  EXPECT_EQ(t.appendDir("Brand Assets/WhatsApp_Media"), 1);
  EXPECT_EQ(t.appendDir("Plain"), 2);
  EXPECT_EQ(t.dirCount(), 3u);
  EXPECT_EQ(t.dirs(1), "Brand Assets/WhatsApp_Media");
  EXPECT_EQ(t.dirFold(1), Fold::bytes("Brand Assets/WhatsApp_Media"));
  EXPECT_EQ(t.dirLogo()[1], 1);
  EXPECT_EQ(t.dirTags()[1], AppTags::folderTags(Fold::bytes("Brand Assets/WhatsApp_Media")));
  EXPECT_NE(t.dirTags()[1] & bit(AppTag::whatsapp), 0);
  EXPECT_EQ(t.dirLogo()[2], 0);
  EXPECT_EQ(t.dirTags()[2], 0);
  EXPECT_EQ(t.dirID("Plain"), 2);
  EXPECT_EQ(t.dirIDCount(), 3u);
}

// Appending a path that is already known still makes a new row. The lookup key moves to the newest
// row, so after "", "a", "a" there are three rows but two keys, and row 1 keeps its text while no
// longer counting as known.
TEST(RootIndexDirs, AppendDirOfKnownPathTakesOverTheKey) {
  RootIndex t("/p");
  t.appendDir("");
  t.appendDir("a");
  EXPECT_EQ(t.appendDir("a"), 2);
  EXPECT_EQ(t.dirID("a"), 2);
  EXPECT_FALSE(t.dirKnown(1));
  EXPECT_TRUE(t.dirKnown(2));
  EXPECT_EQ(t.dirs(1), "a");  // the old row stays
  EXPECT_EQ(t.dirIDCount(), 2u);
  EXPECT_EQ(checkInvariants(t), "");
}

TEST(RootIndexDirs, AppendDirAcceptsAViewIntoItsOwnRows) {
  RootIndex t("/p");
  t.appendDir("");
  for (int k = 0; k < 200; ++k) t.appendDir("folder/" + std::to_string(k));
  // dirs() views the folder arena, which grows while the row is appended.
  std::int32_t id = t.appendDir(t.dirs(7));
  // Row 0 is the place folder, so "folder/k" sits in row k + 1 and row 7 reads "folder/6". The new
  // row must hold that text intact even though its source was a view into the table's own storage.
  EXPECT_EQ(t.dirs(id), "folder/6");
  EXPECT_EQ(t.dirID("folder/6"), id);
}

// With a limit of 2, ids 0 and 1 are handed out and the third append returns -1, leaving neither a
// row nor a lookup key behind.
TEST(RootIndexDirs, RefusesRowsPastTheLimitInsteadOfWrapping) {
  RootIndex t("/p");
  t.setDirLimit(2);
  EXPECT_EQ(t.appendDir(""), 0);
  EXPECT_EQ(t.appendDir("a"), 1);
  EXPECT_EQ(t.appendDir("b"), -1);
  EXPECT_EQ(t.dirCount(), 2u);
  EXPECT_FALSE(t.dirID("b"));
}

// The folder map against a plain map, through many appends and forgets.
TEST(RootIndexDirs, FolderMapMatchesAModelThroughAppendsAndForgets) {
  RootIndex t("/p");
  // The model maps each path to the id of its latest row, which is what dirID must answer.
  std::map<std::string, std::int32_t> model;
  // The pool holds 157 paths: the empty one, and for each of 12 top folders itself, 6 subfolders
  // and one folder below each of those. So few paths over 4000 steps make repeated appends and
  // re-appends after a forget common.
  std::vector<std::string> pool{""};
  for (int a = 0; a < 12; ++a) {
    pool.push_back("d" + std::to_string(a));
    for (int b = 0; b < 6; ++b) {
      pool.push_back("d" + std::to_string(a) + "/e" + std::to_string(b));
      pool.push_back("d" + std::to_string(a) + "/e" + std::to_string(b) + "/f");
    }
  }
  std::mt19937 rng(7);
  for (int step = 0; step < 4000; ++step) {
    const std::string& p = pool[rng() % pool.size()];
    if (rng() % 4 != 0) {
      // Appending a known path overwrites its id in the model, matching the way the table moves
      // the key to the newest row.
      model[p] = t.appendDir(p);
    } else {
      std::vector<std::string> rels{p};
      // About half of the forgets pass seven roots at once. They may repeat, lie inside one
      // another or be unknown to the table, and the result must equal forgetting them one by one.
      if (rng() % 2) {
        for (int k = 0; k < 6; ++k) rels.push_back(pool[rng() % pool.size()]);
      }
      t.killSubtrees(rels);
      for (const std::string& r : rels)
        for (auto it = model.begin(); it != model.end();) {
          const std::string& key = it->first;
          // A key belongs to the subtree when it equals the root or continues it with a slash. For
          // root "d1", the key "d10/e0" has '0' at index 2 and stays, while "d1/e0" goes. For the
          // empty root only the key "" matches, since no pool path starts with a slash.
          bool in = key == r || (key.size() > r.size() && key.compare(0, r.size(), r) == 0 &&
                                 key[r.size()] == '/');
          // erase returns the following iterator, which is why the loop header has no increment.
          it = in ? model.erase(it) : std::next(it);
        }
    }
    // The full comparison runs every 97 steps and once more after the last step, since 3999 is not
    // a multiple of 97. Equal counts on top of equal lookups rule out stray keys outside the pool.
    if (step % 97 == 0 || step == 3999) {
      for (const std::string& q : pool) {
        auto found = t.dirID(q);
        auto it = model.find(q);
        ASSERT_EQ(found.has_value(), it != model.end()) << q << " at step " << step;
        if (found) {
          ASSERT_EQ(*found, it->second) << q;
        }
      }
      ASSERT_EQ(t.dirIDCount(), model.size());
      ASSERT_EQ(checkInvariants(t), "");
    }
  }
}

TEST(RootIndexKill, KillOfDeadEntryLeavesCountUnchanged) {
  TreeFixture tree;
  tree.file("a.txt");
  tree.file("b.txt");
  auto t = scanOf(tree);
  ASSERT_EQ(t->aliveCount(), 2);
  std::size_t a = liveByPath(*t)["a.txt"];
  t->kill(a);
  EXPECT_FALSE(t->alive(a));
  EXPECT_EQ(t->flags()[a] & kEntryAlive, 0);
  EXPECT_EQ(t->aliveCount(), 1);
  // A second kill of the same entry must not lower the live count again.
  t->kill(a);
  EXPECT_EQ(t->aliveCount(), 1);
  t->kill(999);  // out of range: nothing
  EXPECT_EQ(t->aliveCount(), 1);
  // Killing clears the alive flag but keeps the row, so row numbers of other entries do not shift.
  EXPECT_EQ(t->count(), 2u);
}

TEST(RootIndexKill, KillSubtreeSparesSiblingsWithTheSamePrefix) {
  TreeFixture tree;
  tree.file("Projects/a.txt");
  tree.file("Projects/2024/b.txt");
  tree.file("Projects 2/c.txt");
  tree.file("ProjectsOld/d.txt");
  tree.file("top.txt");
  auto t = scanOf(tree);
  std::size_t rowsBefore = t->dirCount();
  t->killSubtree("Projects");
  // The entry "Projects" survives because it sits in the place's folder; only entries whose folder
  // lies in the subtree are killed. A caller that wants the folder's own entry gone has to kill it
  // separately.
  EXPECT_EQ(livePaths(*t), (std::set<std::string>{"Projects", "Projects 2", "Projects 2/c.txt",
                                                  "ProjectsOld", "ProjectsOld/d.txt", "top.txt"}));
  EXPECT_FALSE(t->dirID("Projects"));
  EXPECT_FALSE(t->dirID("Projects/2024"));
  EXPECT_TRUE(t->dirID("Projects 2"));
  EXPECT_TRUE(t->dirID("ProjectsOld"));
  // Forgotten folders lose their lookup key but not their row, so the parent numbers stored in
  // entries keep pointing at the right path.
  EXPECT_EQ(t->dirCount(), rowsBefore);
  bool rowsKept = false;
  for (std::size_t r = 0; r < t->dirCount(); ++r)
    if (t->dirs(static_cast<std::int32_t>(r)) == "Projects/2024") rowsKept = true;
  EXPECT_TRUE(rowsKept);
  EXPECT_EQ(checkInvariants(*t), "");
}

// With an empty root, the entries directly in the place die, including the one for "sub". The
// folder row of "sub" stays known and "sub/b.txt" stays alive, because "sub" does not continue ""
// with a slash.
TEST(RootIndexKill, KillSubtreeOfEmptyPathCoversOnlyThePlaceFolder) {
  TreeFixture tree;
  tree.file("a.txt");
  tree.file("sub/b.txt");
  auto t = scanOf(tree);
  t->killSubtree("");
  EXPECT_EQ(livePaths(*t), (std::set<std::string>{"sub/b.txt"}));
  EXPECT_FALSE(t->dirID(""));
  EXPECT_TRUE(t->dirID("sub"));
}

TEST(RootIndexAdded, AddedMapListsOnlyLiveEntries) {
  TreeFixture tree;
  tree.file("a.txt");
  tree.file("sub/b.txt");
  auto t = scanOf(tree);
  auto live = liveByPath(*t);
  t->kill(live["a.txt"]);
  RootIndex::AddedMap map = t->addedMap();
  // The scan lists three entries, "a.txt", "sub" and "sub/b.txt", and one was killed.
  EXPECT_EQ(map.size(), 2u);
  EXPECT_FALSE(map.contains("a.txt"));
  EXPECT_EQ(map.find("sub/b.txt"), t->added()[live["sub/b.txt"]]);
  EXPECT_EQ(map.find("sub"), t->added()[live["sub"]]);
  // Keys are whole relative paths, so neither a bare file name nor a folder path with a trailing
  // slash matches.
  EXPECT_FALSE(map.contains("b.txt"));
  EXPECT_FALSE(map.contains("sub/"));
}

TEST(RootIndexSkips, SkipDirsAreTheEightNames) {
  EXPECT_EQ(RootIndex::skipDirs(),
            (std::unordered_set<std::string, RootIndex::StringHash, std::equal_to<>>{
                "node_modules", "__pycache__", "site-packages", "venv", "DerivedData",
                "$RECYCLE.BIN", "System Volume Information", "RECYCLER"}));
}

struct SkipCase {
  const char* rel;
  bool isHome;
  bool skipped;
};

// GoogleTest picks this overload to describe the parameter in failure output.
void PrintTo(const SkipCase& c, std::ostream* os) {
  *os << '"' << c.rel << "\" home=" << c.isHome;
}

class RootIndexSkips : public ::testing::TestWithParam<SkipCase> {};

TEST_P(RootIndexSkips, Rule) {
  const SkipCase& c = GetParam();
  EXPECT_EQ(RootIndex::skips(c.rel, c.isHome), c.skipped) << c.rel << " home=" << c.isHome;
}

// The rule looks at every component, so a skipped name also covers what lies below it. Names match
// exactly and by case, and a leading dot skips while a dot inside a name does not. "Library"
// counts only as the first component of the home place, and an empty component, as in "a//b", is
// harmless.
INSTANTIATE_TEST_SUITE_P(
    Cases, RootIndexSkips,
    ::testing::Values(SkipCase{"", true, false}, SkipCase{"", false, false},
                      SkipCase{"Library", true, true}, SkipCase{"Library/Caches", true, true},
                      SkipCase{"Library/Caches", false, false},
                      SkipCase{"Documents/Library", true, false},
                      SkipCase{"LibraryX", true, false}, SkipCase{".git", false, true},
                      SkipCase{"src/.cache", false, true},
                      SkipCase{"web/node_modules/pkg", false, true},
                      SkipCase{"node_modules", true, true}, SkipCase{"Node_Modules", false, false},
                      SkipCase{"x/venv", false, true}, SkipCase{"x/venv2", false, false},
                      SkipCase{"a/$RECYCLE.BIN/b", false, true},
                      SkipCase{"System Volume Information", false, true},
                      SkipCase{"a//b", false, false}, SkipCase{"a/b.c/d", false, false}),
    [](const auto& info) { return test::paramName(info.index, {info.param.rel, info.param.isHome ? "home" : "place"}); });

TEST(RootIndexPlaces, ApplicationPlacesAreTheTwoExactPaths) {
  EXPECT_TRUE(RootIndex::isAppPlace("/Applications"));
  EXPECT_TRUE(RootIndex::isAppPlace("/System/Applications"));
  EXPECT_FALSE(RootIndex::isAppPlace("/Applications/Utilities"));
  EXPECT_FALSE(RootIndex::isAppPlace("/applications"));
  EXPECT_FALSE(RootIndex::isAppPlace("/home/a/Applications"));
  // The constructor derives the flag from the path by itself, with no setter call.
  EXPECT_TRUE(RootIndex("/Applications").appPlace());
  EXPECT_FALSE(RootIndex("/home/a").appPlace());
}

struct Utf8Case {
  const char* in;
  const char* out;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.in)); }

class Utf8Repair : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Repair, ReplacesMaximalInvalidSubparts) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(Utf8::repaired(c.in), c.out);
  // Text is valid exactly when repairing it changes nothing.
  EXPECT_EQ(Utf8::valid(c.in), std::string(c.in) == c.out);
  std::string scratch;
  EXPECT_EQ(Utf8::view(c.in, scratch), c.out);
}

// Each maximal broken piece becomes one U+FFFD. A cut-off sequence such as E2 82 is one piece, but
// C0 can never start a character, so C0 AF gives two. ED A0 80 (a surrogate) gives three and F4 90
// 80 80 (above U+10FFFF) gives four, because the second byte is already not allowed after the
// first. Literals like "a\xFF" "b" are split so that the hex escape does not swallow the "b".
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Repair,
    ::testing::Values(Utf8Case{"plain.txt", "plain.txt"},
                      Utf8Case{"caf\xC3\xA9", "caf\xC3\xA9"},
                      Utf8Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                      Utf8Case{"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
                      Utf8Case{"a\xE2\x82", "a\xEF\xBF\xBD"},
                      Utf8Case{"a\xE2.b", "a\xEF\xBF\xBD.b"},
                      Utf8Case{"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      Utf8Case{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      Utf8Case{"\xF4\x90\x80\x80",
                               "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      Utf8Case{"\xF0\x9F\x98", "\xEF\xBF\xBD"},
                      Utf8Case{"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& info) { return test::paramName(info.index, {info.param.in}); });

}  // namespace
}  // namespace qvn

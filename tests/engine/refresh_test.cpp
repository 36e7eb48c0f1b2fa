// Refreshing one folder of a live table after changes on disk.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sys/stat.h>

#include "engine/Category.h"
#include "engine/RootIndex.h"
#include "tests/support/IndexProbe.h"
#include "tests/support/ParamName.h"
#include "tests/support/RecordsFile.h"
#include "tests/support/TreeFixture.h"

namespace qvn {
namespace {

using test::checkInvariants;
using test::duplicateLivePaths;
using test::liveByPath;
using test::livePaths;
using test::TreeFixture;
using Paths = std::set<std::string>;

double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

class Refresh : public ::testing::Test {
 protected:
  void scan(bool isHome = false) {
    isHome_ = isHome;
    t = RootIndex::scan(tree.root(), nullptr, isHome, nullptr, nullptr);
  }
  // Refreshes and records the clock around it, for the added times of new rows.
  void refresh(std::string_view rel, bool deep = false) {
    before = now();
    t->refresh(rel, deep, isHome_);
    after = now();
    ASSERT_EQ(checkInvariants(*t), "");
    ASSERT_EQ(duplicateLivePaths(*t), Paths{});
  }
  void expectStampedByRefresh(const std::string& path) {
    auto live = liveByPath(*t);
    ASSERT_TRUE(live.count(path)) << path;
    double added = t->added()[live[path]];
    EXPECT_GE(added, before) << path;
    EXPECT_LE(added, after) << path;
  }

  TreeFixture tree;
  std::unique_ptr<RootIndex> t;
  bool isHome_ = false;
  double before = 0, after = 0;
};

TEST_F(Refresh, EditedFileKeepsItsRowAndAddedTime) {
  tree.file("a.txt", 10, 1'000'000'000);
  tree.file("b.txt", 1);
  scan();
  std::size_t a = liveByPath(*t)["a.txt"];
  double added = t->added()[a];
  std::size_t rows = t->count();
  tree.file("a.txt", 20, 1'200'000'000);
  refresh("");
  EXPECT_EQ(liveByPath(*t)["a.txt"], a);
  EXPECT_EQ(t->size()[a], 20);
  EXPECT_EQ(t->mtime()[a], 1'200'000'000.0);
  EXPECT_EQ(t->added()[a], added);
  EXPECT_EQ(t->count(), rows);
}

TEST_F(Refresh, RenamedFileDiesAndReturnsAsNew) {
  tree.file("sub/old.txt", 5);
  scan();
  std::size_t old = liveByPath(*t)["sub/old.txt"];
  tree.rename("sub/old.txt", "sub/new.txt");
  refresh("sub");
  EXPECT_FALSE(t->alive(old));
  EXPECT_EQ(livePaths(*t), (Paths{"sub", "sub/new.txt"}));
  expectStampedByRefresh("sub/new.txt");
  EXPECT_EQ(t->size()[liveByPath(*t)["sub/new.txt"]], 5);
}

TEST_F(Refresh, NewFolderIsWalkedWhole) {
  tree.file("a.txt");
  scan();
  tree.file("new/x/y.txt");
  tree.file("new/z.pdf");
  tree.file("new/node_modules/m.js");
  refresh("");
  EXPECT_EQ(livePaths(*t), (Paths{"a.txt", "new", "new/x", "new/x/y.txt", "new/z.pdf",
                                  "new/node_modules"}));
  for (const char* p : {"new", "new/x", "new/x/y.txt", "new/z.pdf", "new/node_modules"})
    expectStampedByRefresh(p);
  EXPECT_TRUE(t->dirID("new"));
  EXPECT_TRUE(t->dirID("new/x"));
  EXPECT_FALSE(t->dirID("new/node_modules"));
}

class RefreshDeletedFolder : public Refresh, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefreshDeletedFolder, KillsTheFolderAndEverythingBelow) {
  tree.file("Projects/a.txt");
  tree.file("Projects/2024/b.txt");
  tree.file("Projects 2/c.txt");
  tree.file("keep.txt");
  scan();
  tree.remove("Projects");
  refresh(GetParam());
  EXPECT_EQ(livePaths(*t), (Paths{"Projects 2", "Projects 2/c.txt", "keep.txt"}));
  EXPECT_FALSE(t->dirID("Projects"));
  EXPECT_FALSE(t->dirID("Projects/2024"));
}

// The parent, the deleted folder itself, and a folder inside it all lead to the same result.
INSTANTIATE_TEST_SUITE_P(FromAnyLevel, RefreshDeletedFolder,
                         ::testing::Values("", "Projects", "Projects/2024"),
    [](const auto& info) { return test::paramName(info.index, {info.param}); });

TEST_F(Refresh, FolderReplacedByFileOfTheSameName) {
  tree.file("thing/a.txt");
  tree.file("thing/sub/b.txt");
  scan();
  std::size_t folder = liveByPath(*t)["thing"];
  tree.remove("thing");
  tree.file("thing", 9);
  refresh("");
  EXPECT_FALSE(t->alive(folder));
  EXPECT_EQ(livePaths(*t), (Paths{"thing"}));
  std::size_t file = liveByPath(*t)["thing"];
  EXPECT_EQ(t->flags()[file] & ~kEntrySingle, 2);
  EXPECT_EQ(t->size()[file], 9);
  EXPECT_FALSE(t->dirID("thing"));
  EXPECT_FALSE(t->dirID("thing/sub"));
  expectStampedByRefresh("thing");
}

TEST_F(Refresh, FileReplacedByFolderOfTheSameName) {
  tree.file("thing.txt", 3);
  scan();
  std::size_t file = liveByPath(*t)["thing.txt"];
  tree.remove("thing.txt");
  tree.file("thing.txt/inner.pdf");
  refresh("");
  EXPECT_FALSE(t->alive(file));
  EXPECT_EQ(livePaths(*t), (Paths{"thing.txt", "thing.txt/inner.pdf"}));
  std::size_t folder = liveByPath(*t)["thing.txt"];
  EXPECT_EQ(t->flags()[folder] & ~kEntrySingle, 3);
  EXPECT_EQ(t->cat()[folder], 0);
  EXPECT_TRUE(t->dirID("thing.txt"));
  expectStampedByRefresh("thing.txt/inner.pdf");
}

struct IgnoredCase {
  const char* folder;
  bool isHome;
};

void PrintTo(const IgnoredCase& c, std::ostream* os) {
  *os << '"' << c.folder << "\" home=" << c.isHome;
}

class RefreshIgnored : public Refresh, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(RefreshIgnored, ChangeInsideAnUnindexedFolderDoesNothing) {
  const IgnoredCase& c = GetParam();
  tree.file(std::string(c.folder) + "/old.txt");
  tree.file("a.txt");
  scan(c.isHome);
  std::size_t rows = t->count(), dirs = t->dirCount();
  tree.file(std::string(c.folder) + "/new.txt");
  refresh(c.folder);
  refresh(std::string(c.folder) + "/deeper");
  EXPECT_EQ(t->count(), rows);
  EXPECT_EQ(t->dirCount(), dirs);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefreshIgnored,
                         ::testing::Values(IgnoredCase{".git", false},
                                           IgnoredCase{"web/.cache", false},
                                           IgnoredCase{"node_modules", false},
                                           IgnoredCase{"web/node_modules/pkg", false},
                                           IgnoredCase{"Library/Caches", true}),
    [](const auto& info) { return test::paramName(info.index, {info.param.folder}); });

TEST_F(Refresh, UnknownFolderRefreshesItsParentInstead) {
  tree.file("a.txt");
  scan();
  tree.file("new/sub/file.txt");
  refresh("new/sub");
  EXPECT_EQ(livePaths(*t), (Paths{"a.txt", "new", "new/sub", "new/sub/file.txt"}));
}

TEST_F(Refresh, UnreadableFolderListsAsEmpty) {
  tree.file("locked/a.txt");
  tree.file("locked/sub/b.txt");
  tree.file("locked/sub/deeper/c.txt");
  tree.file("open.txt");
  scan();
  tree.setMode("locked", 0);
  test::WithoutPermissionOverride guard;
  if (!guard.active()) GTEST_SKIP() << "cannot drop the permission override";
  refresh("locked");
  EXPECT_EQ(livePaths(*t), (Paths{"locked", "open.txt"}));
  EXPECT_TRUE(t->dirID("locked"));
  EXPECT_FALSE(t->dirID("locked/sub"));
  EXPECT_FALSE(t->dirID("locked/sub/deeper"));
}

TEST_F(Refresh, EntryWhoseStatusVanishedIsGone) {
  tree.file("sub/a.txt");
  tree.file("sub/b.txt");
  scan();
  tree.remove("sub/a.txt");
  refresh("sub");
  EXPECT_EQ(livePaths(*t), (Paths{"sub", "sub/b.txt"}));
}

TEST_F(Refresh, MissingPlaceKeepsItsList) {
  tree.file("a.txt");
  tree.file("sub/b.txt");
  scan();
  Paths listed = livePaths(*t);
  std::string moved = tree.root() + "-away";
  ASSERT_EQ(::rename(tree.root().c_str(), moved.c_str()), 0);
  t->refresh("", false, false);
  t->refresh("sub", true, false);
  t->refresh("", true, false);
  ASSERT_EQ(::rename(moved.c_str(), tree.root().c_str()), 0);
  EXPECT_EQ(livePaths(*t), listed);
  EXPECT_TRUE(t->dirID(""));
  EXPECT_TRUE(t->dirID("sub"));
  // Once back, refreshes work as before.
  tree.file("c.txt");
  refresh("");
  EXPECT_TRUE(livePaths(*t).count("c.txt"));
}

TEST_F(Refresh, ShallowRefreshDoesNotEnterUnchangedFolders) {
  tree.file("a/b/c.txt", 1);
  scan();
  tree.file("a/b/c.txt", 50);
  tree.file("a/b/new.txt");
  refresh("");
  EXPECT_EQ(t->size()[liveByPath(*t)["a/b/c.txt"]], 1);
  EXPECT_FALSE(livePaths(*t).count("a/b/new.txt"));
}

TEST_F(Refresh, DeepRefreshReachesEveryKnownSubfolder) {
  tree.file("a/b/c/d.txt", 1);
  tree.file("a/x.txt", 1);
  tree.file("e/f.txt");
  tree.file("node_modules/m/n.js");
  scan();
  tree.file("a/b/c/d.txt", 50);
  tree.file("a/b/new.txt");
  tree.remove("e/f.txt");
  tree.file("node_modules/m/o.js");
  refresh("", true);
  auto live = liveByPath(*t);
  EXPECT_EQ(t->size()[live["a/b/c/d.txt"]], 50);
  EXPECT_EQ(livePaths(*t), (Paths{"a", "a/b", "a/b/c", "a/b/c/d.txt", "a/b/new.txt", "a/x.txt",
                                  "e", "node_modules"}));
  expectStampedByRefresh("a/b/new.txt");
}

TEST_F(Refresh, DuplicateLiveNameInAFolderIsResolved) {
  // Only a damaged file gives a folder the same name twice; a refresh leaves one live entry.
  tree.file("a.txt");
  scan();
  std::string bytes = test::RecordsFile::of(*t);
  // Append a second copy of the only entry record and bump the entry count.
  std::size_t countAt = bytes.size() - (41 + 5) - 4;
  bytes.append(bytes.substr(countAt + 4));
  bytes[countAt] = 2;
  auto twice = RootIndex::decode(bytes);
  ASSERT_TRUE(twice);
  ASSERT_EQ(twice->aliveCount(), 2);
  twice->refresh("", false, false);
  EXPECT_EQ(twice->aliveCount(), 1);
  EXPECT_EQ(checkInvariants(*twice), "");
}

// A folder moved in over a folder of the same name: only the folder that holds it reports a
// change, yet what lies below is another tree. Each case builds the tree, scans, moves, and
// refreshes the folders the moves happened in; the table must then list what a scan lists.
struct MoveCase {
  const char* name;
  std::vector<std::string> files;                            // created before the scan
  std::vector<std::string> dirs;                             // empty folders, before the scan
  std::vector<std::pair<std::string, std::string>> moves;   // renames, in order
  std::vector<std::string> refreshed;                        // the folders the events name
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class RefreshFolderMovedOver : public Refresh, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(RefreshFolderMovedOver, ListsTheTreeThatMovedIn) {
  const MoveCase& c = GetParam();
  for (const std::string& f : c.files) tree.file(f, 7);
  for (const std::string& d : c.dirs) tree.dir(d);
  scan();
  for (const auto& [from, to] : c.moves) tree.rename(from, to);
  for (const std::string& r : c.refreshed) refresh(r);
  auto fresh = RootIndex::scan(tree.root(), nullptr, false, nullptr, nullptr);
  EXPECT_EQ(livePaths(*t), livePaths(*fresh));
  // Folders of the tree that moved in are known, so their own changes are followed.
  for (const std::string& p : livePaths(*fresh)) {
    if (fresh->isFolder(liveByPath(*fresh)[p])) {
      EXPECT_TRUE(t->dirID(p)) << p;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshFolderMovedOver,
    ::testing::Values(
        MoveCase{"OverAnEmptyFolder",
                 {"site/staging/index.html", "site/staging/img/a.png"},
                 {"site/current"},
                 {{"site/staging", "site/current"}},
                 {"site"}},
        MoveCase{"SwappedWithTheOldOne",
                 {"current/old.txt", "current/sub/o.txt", "current/keep/k.txt",
                  "staging/new.txt", "staging/sub/n.txt", "staging/keep/k.txt",
                  "staging/fresh/f.txt"},
                 {},
                 {{"current", "previous"}, {"staging", "current"}},
                 {""}},
        MoveCase{"FromAnotherFolder",
                 {"a/current/x/old.txt", "b/current/x/new.txt", "b/current/y/z.txt"},
                 {},
                 {{"a/current", "a/gone"}, {"b/current", "a/current"}},
                 {"a", "b"}},
        MoveCase{"NestedFolderReplacedInside",
                 {"p/q/r/one.txt", "p/q/s/two.txt", "t/r/three.txt"},
                 {},
                 {{"p/q/r", "t/old-r"}, {"t/r", "p/q/r"}},
                 {"t", "p/q"}}));

TEST_F(Refresh, NamesThatRepairAlikeKeepTheirRowsAndAddedTimes) {
  // Two names that are not UTF-8 and one real "\uFFFD" name all show as "F\uFFFD...".
  tree.file("docs/F\xE9.txt", 1);
  tree.file("docs/F\xFF.txt", 2);
  tree.file("docs/F\xEF\xBF\xBD.txt", 3);
  tree.file("docs/D\xE9/in.txt", 4);
  tree.file("docs/D\xEF\xBF\xBD/in.txt", 5);
  scan();
  const std::size_t rows = t->count();
  const std::vector<double> added(t->added().begin(), t->added().end());
  for (int k = 0; k < 100; ++k) {
    refresh("docs", k % 10 == 0);
    refresh("docs/D\xE9");
  }
  EXPECT_EQ(t->count(), rows);
  EXPECT_EQ(std::vector<double>(t->added().begin(), t->added().end()), added);
  auto live = liveByPath(*t);
  EXPECT_EQ(t->size()[live["docs/F\xFF.txt"]], 2);
  EXPECT_EQ(t->size()[live["docs/D\xE9/in.txt"]], 4);
  EXPECT_EQ(t->size()[live["docs/D\xEF\xBF\xBD/in.txt"]], 5);
  // A change to one of them reaches that one only.
  tree.remove("docs/F\xE9.txt");
  refresh("docs");
  EXPECT_EQ(livePaths(*t).count("docs/F\xE9.txt"), 0u);
  EXPECT_EQ(livePaths(*t).count("docs/F\xFF.txt"), 1u);
  EXPECT_EQ(livePaths(*t).count("docs/F\xEF\xBF\xBD.txt"), 1u);
}

class RefreshAppPlace : public Refresh {
 protected:
  void SetUp() override {
    tree.file("Safari.app/Contents/Info.plist");
    tree.file("Utilities/Terminal.app/Contents/Info.plist");
    t = std::make_unique<RootIndex>(tree.root());
    t->setAppPlace(true);
    std::int32_t root = t->appendDir("");
    t->fill({{tree.root(), "", root}}, false,
            [](std::string_view, double b, double m) { return b > 0 ? b : m; }, nullptr, nullptr);
    ASSERT_EQ(livePaths(*t), (Paths{"Safari.app", "Utilities/Terminal.app"}));
  }
};

TEST_F(RefreshAppPlace, NewTopLevelFolderIsWalkedWithoutAnEntry) {
  tree.file("Games/Chess.app/Contents/x");
  tree.file("Games/notes.txt");
  tree.file("Games/Sub/Other.app/x");
  refresh("");
  EXPECT_EQ(livePaths(*t), (Paths{"Safari.app", "Utilities/Terminal.app", "Games/Chess.app"}));
  EXPECT_TRUE(t->dirID("Games"));
  expectStampedByRefresh("Games/Chess.app");
}

TEST_F(RefreshAppPlace, NewAndChangedBundlesAtTheTop) {
  std::size_t safari = liveByPath(*t)["Safari.app"];
  tree.setMtime("Safari.app", 1'234'567'890);
  tree.file("Notes.app/Contents/x");
  tree.file("stray.txt");
  refresh("");
  EXPECT_EQ(liveByPath(*t)["Safari.app"], safari);
  EXPECT_EQ(t->mtime()[safari], 1'234'567'890.0);
  EXPECT_EQ(livePaths(*t), (Paths{"Safari.app", "Notes.app", "Utilities/Terminal.app"}));
}

TEST_F(RefreshAppPlace, DeepRefreshReachesTopLevelFolders) {
  tree.file("Utilities/Console.app/x");
  refresh("");
  EXPECT_FALSE(livePaths(*t).count("Utilities/Console.app"));
  refresh("", true);
  EXPECT_TRUE(livePaths(*t).count("Utilities/Console.app"));
  tree.remove("Utilities");
  refresh("");
  EXPECT_EQ(livePaths(*t), (Paths{"Safari.app"}));
  EXPECT_FALSE(t->dirID("Utilities"));
}


// Random changes, each followed by a refresh where an event would point, must leave the table
// with the same live entries (paths, sorts and sizes) as a scan of the tree made afresh.
class RefreshMatchesScan : public Refresh, public ::testing::WithParamInterface<unsigned> {
 protected:
  // Path -> (folder, size) of every live entry.
  static std::map<std::string, std::pair<bool, std::int64_t>> live(const RootIndex& table) {
    std::map<std::string, std::pair<bool, std::int64_t>> out;
    for (auto& [p, i] : liveByPath(table)) out[p] = {table.isFolder(i), table.size()[i]};
    return out;
  }
  bool isDir(const std::string& rel) {
    struct stat st;
    return ::lstat(tree.path(rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  static std::string up(const std::string& rel) {
    std::size_t slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
  }
};

TEST_P(RefreshMatchesScan, AfterRandomChanges) {
  std::mt19937 rng(GetParam());
  const char* names[] = {"a", "b", "c.txt"};
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  tree.file("a/b/c.txt", 3);
  tree.file("b/a", 4);
  tree.dir("c.txt/a");
  scan();
  auto randomPath = [&] {
    std::string rel = names[pick(3)];
    for (int depth = pick(3); depth > 0; --depth) rel += std::string("/") + names[pick(3)];
    return rel;
  };
  int asides = 0;
  for (int step = 0; step < 120; ++step) {
    if (pick(4) == 0) {
      // A folder moved over another folder's path: straight over an empty one, else after
      // the one there was moved aside (a swap). Events name only the folders the moves
      // happened in.
      std::string from = randomPath(), to = randomPath();
      if (!isDir(from) || from == to) continue;
      std::vector<std::string> touched{up(from), up(to)};
      if (!isDir(to)) {
        tree.remove(to);
      } else if (!std::filesystem::is_empty(tree.path(to))) {
        std::string aside = (up(to).empty() ? "" : up(to) + "/") + "aside" + std::to_string(asides++);
        tree.rename(to, aside);
      }
      // A folder cannot move into itself; the tree is then only rid of `to`.
      ::rename(tree.path(from).c_str(), tree.path(to).c_str());
      for (const std::string& f : touched) refresh(f);
      auto fresh = RootIndex::scan(tree.root(), nullptr, false, nullptr, nullptr);
      ASSERT_EQ(live(*t), live(*fresh)) << "step " << step << " moving " << from << " to " << to;
      continue;
    }
    std::string rel = randomPath();
    // A component on the way that is a file is replaced by a folder.
    for (std::size_t k = rel.find('/'); k != std::string::npos; k = rel.find('/', k + 1))
      if (!isDir(rel.substr(0, k))) tree.remove(rel.substr(0, k));
    switch (pick(4)) {
      case 0:
        tree.remove(rel);
        tree.file(rel, pick(1000));
        break;
      case 1:
        tree.remove(rel);
        break;
      case 2: {
        tree.remove(rel);
        int k = pick(3);
        tree.file(rel + "/" + names[k], pick(1000));
        tree.dir(rel + "/" + names[(k + 1) % 3]);
        break;
      }
      default:
        if (!isDir(rel)) tree.file(rel, pick(1000));  // edited in place
        break;
    }
    if (pick(5) == 0) {
      refresh("", true);
    } else {
      // Events name the folder that changed, the folder it sits in and every folder below it
      // that lost its content.
      refresh(up(rel));
      refresh(rel, true);
    }
    auto fresh = RootIndex::scan(tree.root(), nullptr, false, nullptr, nullptr);
    ASSERT_EQ(live(*t), live(*fresh)) << "step " << step << " at " << rel;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RefreshMatchesScan, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u),
    [](const auto& info) { return "Seed" + std::to_string(info.param); });

// Many sibling folders, each with a subfolder: the first refresh sets up the per-folder lookup
// over all of them, and vanished siblings take exactly their own subfolders with them.
TEST_F(Refresh, VanishedSiblingsAmongManyTakeOnlyTheirOwnSubtrees) {
  constexpr int kSiblings = 300;
  for (int k = 0; k < kSiblings; ++k) tree.file("d" + std::to_string(k) + "/sub/f.txt");
  scan();
  const std::set<int> removed = {0, 7, 150, 299};
  for (int k : removed) tree.remove("d" + std::to_string(k));
  refresh("");
  for (int k = 0; k < kSiblings; ++k) {
    const std::string d = "d" + std::to_string(k);
    const bool gone = removed.count(k) > 0;
    EXPECT_EQ(t->dirID(d).has_value(), !gone) << d;
    EXPECT_EQ(t->dirID(d + "/sub").has_value(), !gone) << d;
  }
  EXPECT_EQ(t->aliveCount(), 3 * (kSiblings - static_cast<int>(removed.size())));
  auto fresh = RootIndex::scan(tree.root(), nullptr, false, nullptr, nullptr);
  EXPECT_EQ(livePaths(*t), livePaths(*fresh));
}

// A folder row may lie below paths no row has (a file written by hand can list "x/y/z" without
// "x/y"); forgetting a subtree must still reach it after the table has been refreshed.
TEST_F(Refresh, SubtreeReachesRowsBelowPathsWithoutRows) {
  struct Case {
    std::vector<std::string> rows;
    std::string kill;
    std::vector<std::string> gone, kept;
  };
  const Case cases[] = {
      {{"x/y/z"}, "x", {"x/y/z"}, {"sub"}},
      {{"x", "x/y/z", "x/y/z/w"}, "x", {"x", "x/y/z", "x/y/z/w"}, {"sub"}},
      {{"x/y/z", "xx/y"}, "x/y", {"x/y/z"}, {"xx/y", "sub"}},
  };
  for (const Case& c : cases) {
    tree.file("sub/f.txt");
    scan();
    refresh("sub");  // the first refresh builds the table's folder lookup
    for (const std::string& r : c.rows) ASSERT_GE(t->appendDir(r), 0);
    t->killSubtree(c.kill);
    for (const std::string& r : c.gone) EXPECT_FALSE(t->dirID(r)) << c.kill << " " << r;
    for (const std::string& r : c.kept) EXPECT_TRUE(t->dirID(r)) << c.kill << " " << r;
    EXPECT_EQ(livePaths(*t), (Paths{"sub", "sub/f.txt"}));
  }
}

// The home place's own "Library" holds the system's and the programs' files, not the user's:
// found new by a refresh it is listed like any folder but never walked. Anywhere else a
// "Library" is an ordinary folder.
struct LibraryCase {
  const char* name;
  bool isHome;
  const char* parent;  // the refreshed folder the new "Library" appears in
  bool deep;
  bool walked;
};

void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.name; }

class RefreshNewLibrary : public Refresh, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(RefreshNewLibrary, IsWalkedExceptAtTheTopOfHome) {
  const LibraryCase& c = GetParam();
  const std::string parent = c.parent;
  const std::string lib = parent.empty() ? "Library" : parent + "/Library";
  tree.file(parent.empty() ? "a.txt" : parent + "/a.txt");
  scan(c.isHome);
  tree.file(lib + "/Preferences/p.plist");
  tree.file(lib + "/notes.txt");
  refresh(parent, c.deep);
  Paths live = livePaths(*t);
  ASSERT_TRUE(live.count(lib));
  expectStampedByRefresh(lib);
  EXPECT_EQ(live.count(lib + "/notes.txt") == 1, c.walked);
  EXPECT_EQ(live.count(lib + "/Preferences") == 1, c.walked);
  EXPECT_EQ(live.count(lib + "/Preferences/p.plist") == 1, c.walked);
  EXPECT_EQ(t->dirID(lib).has_value(), c.walked);
  EXPECT_EQ(t->dirID(lib + "/Preferences").has_value(), c.walked);
  if (c.walked) expectStampedByRefresh(lib + "/Preferences/p.plist");
  // A later deep refresh of the place still leaves the home Library alone.
  refresh("", true);
  EXPECT_EQ(livePaths(*t), live);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshNewLibrary,
    ::testing::Values(LibraryCase{"HomeTop", true, "", false, false},
                      LibraryCase{"HomeTopDeep", true, "", true, false},
                      LibraryCase{"HomeBelowTop", true, "docs", false, true},
                      LibraryCase{"OtherPlaceTop", false, "", false, true},
                      LibraryCase{"OtherPlaceBelowTop", false, "docs", false, true}),
    [](const ::testing::TestParamInfo<LibraryCase>& info) { return std::string(info.param.name); });

// Overwrites, in an older file of a table, every recorded (modification, birth) time pair equal to
// `from` with `to`.
void replaceTimes(std::string& bytes, std::pair<double, double> from, std::pair<double, double> to) {
  char old[16], now[16];
  std::memcpy(old, &from.first, 8);
  std::memcpy(old + 8, &from.second, 8);
  std::memcpy(now, &to.first, 8);
  std::memcpy(now + 8, &to.second, 8);
  const std::string_view needle(old, 16);
  for (std::size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 16))
    bytes.replace(at, 16, now, 16);
}

TEST_F(Refresh, KeptEntriesTakeTheirNewModificationAndBirthTimes) {
  tree.file("sub/inner.txt", 4, 1'300'000'000);
  tree.dir("sub", 1'300'000'000);
  tree.file("f.txt", 4, 1'300'000'000);
  scan();
  // The table as an older scan left it: both entries with other dates than the disk has now.
  std::string bytes = test::RecordsFile::of(*t);
  for (const char* rel : {"sub", "f.txt"}) {
    std::size_t i = liveByPath(*t)[rel];
    replaceTimes(bytes, {t->mtime()[i], t->btime()[i]}, {1'000'000'000.0, 1'100'000'000.0});
  }
  t = RootIndex::decode(bytes);
  ASSERT_TRUE(t);
  std::map<std::string, std::size_t> rows = liveByPath(*t);
  std::map<std::string, double> added;
  for (const char* rel : {"sub", "f.txt"}) {
    ASSERT_EQ(t->mtime()[rows[rel]], 1'000'000'000.0) << rel;
    ASSERT_EQ(t->btime()[rows[rel]], 1'100'000'000.0) << rel;
    added[rel] = t->added()[rows[rel]];
  }
  const std::size_t count = t->count();

  refresh("");
  EXPECT_EQ(liveByPath(*t), rows);  // the same rows, none added
  EXPECT_EQ(t->count(), count);
  for (const char* rel : {"sub", "f.txt"}) {
    const std::size_t i = rows[rel];
    TreeFixture::Times disk = tree.times(rel);
    EXPECT_EQ(t->mtime()[i], 1'300'000'000.0) << rel;
    EXPECT_EQ(t->mtime()[i], static_cast<double>(disk.mtime)) << rel;
    EXPECT_EQ(t->btime()[i], static_cast<double>(disk.btime)) << rel;
    EXPECT_EQ(t->added()[i], added[rel]) << rel;
  }
}

}  // namespace
}  // namespace qvn

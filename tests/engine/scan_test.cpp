// The full walk of a place: what is listed, what is walked into, the per-entry columns, the
// added times, progress and cancelling, and hostile trees.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "engine/AppTag.h"
#include "engine/Category.h"
#include "engine/Fold.h"
#include "engine/Formats.h"
#include "engine/RootIndex.h"
#include "platform/BlockDevice.h"
#include "tests/support/IndexProbe.h"
#include "tests/support/TreeFixture.h"

namespace qvn {
namespace {

using test::checkInvariants;
using test::liveByPath;
using test::livePaths;
using test::TreeFixture;
using Paths = std::set<std::string>;

// The cancel and progress callbacks are left null, and the walk runs on one thread unless a test
// asks for more. A null `previous` makes it a first scan; a pointer, even to an empty map, makes
// it a rescan. `RootIndex::scan` takes `previous` before `isHome`, the reverse of the order here.
std::unique_ptr<RootIndex> scanOf(const TreeFixture& tree, bool isHome = false,
                                  const RootIndex::AddedMap* previous = nullptr,
                                  unsigned threads = 1) {
  return RootIndex::scan(tree.root(), previous, isHome, nullptr, nullptr, threads);
}

// Numbers of threads the walks run with: the one-thread walk and pools of several sizes.
constexpr unsigned kThreadCounts[] = {1, 2, 6};

// Every column and folder row of a table, and its index-file bytes (with the scan's start time
// set to 0), as text: two walks gave the same table when their dumps are equal.
std::string dump(RootIndex& t) {
  // This changes the caller's table: its start time is gone after a dump, so read `lastScan` first
  // where a test needs it. Two walks start at different moments, and their encoded bytes could not
  // be equal otherwise.
  t.lastScan = 0;
  std::string out;
  // Each number is followed by a space, so that neighbouring columns cannot run together: 1 and 23
  // give "1 23 ", while 12 and 3 give "12 3 ".
  auto add = [&out](auto... parts) {
    ((out += std::to_string(parts), out += ' '), ...);
  };
  for (std::size_t d = 0; d < t.dirCount(); ++d) {
    const auto id = static_cast<std::int32_t>(d);
    out.append("dir ").append(t.dirs(id)).append(" | ").append(t.dirFold(id)).append(" | ");
    add(t.dirLogo()[d], t.dirTags()[d], t.dirKnown(id));
    out += '\n';
  }
  for (std::size_t i = 0; i < t.count(); ++i) {
    out.append(t.names(i)).append(" | ").append(t.folds(i)).append(" | ");
    add(t.parent()[i], t.cat()[i], t.ext()[i], t.flags()[i], t.tags()[i], t.size()[i],
        t.mtime()[i], t.btime()[i], t.added()[i]);
    out += '\n';
  }
  out.append(t.encoded().view());
  return out;
}

// "" for equal dumps, else the first line where they differ.
std::string firstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  // Steps back from the first differing byte to the start of its line. For "x\nab" and "x\nac"
  // `at` is 3, the newline is found at 1 and both quotes start at 2. With no newline before it the
  // quote starts at 0.
  const std::size_t line = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
  return "differs at byte " + std::to_string(at) + ": \"" + a.substr(line, 120) + "\" vs \"" +
         b.substr(line, 120) + "\"";
}

// Seconds since the epoch with a fraction, the unit of `lastScan` and of the added times, so tests
// can bracket a scan between two calls.
double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

TEST(ScanListing, SkippedNamesAreLeftOut) {
  TreeFixture tree;
  for (const char* name :
       {"a.txt", ".hidden", "~$report.docx", "Thumbs.db", "THUMBS.DB", "ehthumbs.db", "Desktop.ini",
        "Icon\r", "AdobeFnt11.lst", "AdobeFnt.lst", "des\xE2\x84\xAAtop.ini",  // Kelvin sign
        // kept: the tests are exact and case-sensitive where they say so
        "AdobeFnt11.LST", "adobefnt11.lst", "x~$y", "line\nfeed.txt", "thumbs.db.bak"})
    tree.file(name);
  tree.file("src/inner.txt");
  tree.file(".git/config");
  auto t = scanOf(tree);
  // `.git` is missing together with its `config`: a skipped folder is neither listed nor walked.
  // Two of the expected names differ only by case, so the disk under the fixture has to keep case
  // apart.
  EXPECT_EQ(livePaths(*t), (Paths{"a.txt", "AdobeFnt11.LST", "adobefnt11.lst", "x~$y",
                                  "line\nfeed.txt", "thumbs.db.bak", "src", "src/inner.txt"}));
  EXPECT_EQ(checkInvariants(*t), "");
}

TEST(ScanListing, EntryColumnsFollowTheNameAndStatus) {
  TreeFixture tree;
  tree.file("Report_Final-v2.PDF", 1234, 1'600'000'000);
  tree.dir("Folder.jpg", 1'500'000'000);  // a real folder whatever its extension
  tree.file("noext", 7);
  tree.file(".x/y");
  auto t = scanOf(tree);
  auto live = liveByPath(*t);
  // Three, as the hidden `.x` is left out and its `y` is never reached.
  ASSERT_EQ(live.size(), 3u);

  std::size_t pdf = live["Report_Final-v2.PDF"];
  // The fold lower-cases the name and turns "_" and "-" into spaces, but keeps the dot before the
  // extension.
  EXPECT_EQ(t->folds(pdf), "report final v2.pdf");
  EXPECT_EQ(t->parent()[pdf], 0);
  EXPECT_EQ(t->cat()[pdf], raw(Category::pdf));
  EXPECT_EQ(t->ext()[pdf], Formats::extID("Report_Final-v2.PDF"));
  EXPECT_EQ(Formats::extName(t->ext()[pdf]), "pdf");
  // The mark of entries without copies is masked out, as in the other flag checks. What remains is
  // 2 for a file and 3 for a folder, so the lowest bit tells folders; logo candidates add 4 and
  // give 6.
  EXPECT_EQ(t->flags()[pdf] & ~kEntrySingle, 2);
  EXPECT_EQ(t->size()[pdf], 1234);
  EXPECT_EQ(t->mtime()[pdf], 1'600'000'000.0);
  EXPECT_EQ(t->btime()[pdf], static_cast<double>(tree.times("Report_Final-v2.PDF").btime));

  std::size_t folder = live["Folder.jpg"];
  EXPECT_EQ(t->flags()[folder] & ~kEntrySingle, 3);
  EXPECT_EQ(t->cat()[folder], 0);
  EXPECT_EQ(t->ext()[folder], 0);
  EXPECT_EQ(t->size()[folder], 0);
  EXPECT_EQ(t->mtime()[folder], 1'500'000'000.0);
  // An empty folder that is walked has a folder row too, next to its entry.
  EXPECT_TRUE(t->dirID("Folder.jpg"));

  std::size_t plain = live["noext"];
  EXPECT_EQ(t->cat()[plain], raw(Category::other));
  EXPECT_EQ(t->ext()[plain], 0);
  EXPECT_EQ(t->size()[plain], 7);
}

TEST(ScanListing, ModificationTimeIsWholeSeconds) {
  TreeFixture tree;
  tree.file("a.txt");
  // The first element is the access time and the second the modification time. With 0.9 s on top,
  // rounding would give 1'700'000'001, so the check below tells cutting off the fraction from
  // rounding it.
  struct timespec ts[2] = {{1'700'000'000, 900'000'000}, {1'700'000'000, 900'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("a.txt").c_str(), ts, 0), 0);
  auto t = scanOf(tree);
  EXPECT_EQ(t->mtime()[liveByPath(*t)["a.txt"]], 1'700'000'000.0);
}

TEST(ScanListing, TagsComeFromFolderAndName) {
  TreeFixture tree;
  tree.file("WhatsApp Images/photo.jpg");
  tree.file("WhatsApp Images/deeper/x.txt");
  tree.file("outlook-export.csv");
  tree.file("archive.pst");
  tree.file("myoutlook.csv");
  tree.file("Teams_notes.txt");
  auto t = scanOf(tree);
  auto live = liveByPath(*t);
  // Looks paths up with `at`, so a path missing from the table throws instead of quietly reading
  // some other row's tags.
  auto tags = [&](const char* p) { return t->tags()[live.at(p)]; };
  EXPECT_EQ(tags("WhatsApp Images/photo.jpg"), bit(AppTag::whatsapp));
  EXPECT_EQ(tags("WhatsApp Images/deeper/x.txt"), bit(AppTag::whatsapp));
  EXPECT_EQ(tags("WhatsApp Images"), bit(AppTag::whatsapp));  // by its own name
  EXPECT_EQ(tags("outlook-export.csv"), bit(AppTag::outlook));
  // No app is named here or in the folder above, so the tag has to come from the extension.
  EXPECT_EQ(tags("archive.pst"), bit(AppTag::outlook));
  // The app's name inside a longer word does not count, though the same extension with the name in
  // front is tagged above.
  EXPECT_EQ(tags("myoutlook.csv"), 0);
  EXPECT_EQ(tags("Teams_notes.txt"), bit(AppTag::teams));
}

TEST(ScanWalk, SkipDirsAreListedButNotWalked) {
  TreeFixture tree;
  // Each folder gets a file inside, because an empty one would look the same whether it was walked
  // or not.
  for (const auto& name : RootIndex::skipDirs()) tree.file(name + "/inside.js");
  tree.file("web/node_modules/pkg/index.js");
  tree.file("web/app.js");
  auto t = scanOf(tree);
  Paths expected{"web", "web/app.js", "web/node_modules"};
  for (const auto& name : RootIndex::skipDirs()) expected.insert(name);
  EXPECT_EQ(livePaths(*t), expected);
  auto live = liveByPath(*t);
  EXPECT_EQ(t->flags()[live["node_modules"]] & ~kEntrySingle, 3);
  // Being a folder and having a folder row are separate facts: the entry keeps its folder flag,
  // while the row exists only for folders the walk may go into. Code that looks inside a folder
  // must allow for a missing row.
  EXPECT_FALSE(t->dirID("node_modules"));
  EXPECT_FALSE(t->dirID("web/node_modules"));
}

TEST(ScanWalk, HomeLibraryIsListedNotWalked) {
  TreeFixture tree;
  tree.file("Library/Caches/x.db");
  tree.file("Documents/Library/y.txt");
  // The home rule goes by position as well as name: only the `Library` directly under the root is
  // left unwalked, and the one inside `Documents` is walked as usual.
  auto home = scanOf(tree, true);
  EXPECT_EQ(livePaths(*home),
            (Paths{"Library", "Documents", "Documents/Library", "Documents/Library/y.txt"}));
  auto other = scanOf(tree, false);
  EXPECT_TRUE(livePaths(*other).count("Library/Caches/x.db"));
}

TEST(ScanWalk, SymbolicLinksAreFilesAndNotFollowed) {
  TreeFixture tree;
  tree.file("src/a.txt");
  tree.link("to-src", "src");
  tree.link("to-src.pdf", "src");
  // A link to itself cannot be resolved, so its entry can only come from the status of the link,
  // not of a target. `self` and `up` would make the walk endless if links were followed.
  tree.link("loop", "loop");
  tree.link("self", ".");
  tree.link("up", "..");
  auto t = scanOf(tree);
  EXPECT_EQ(livePaths(*t),
            (Paths{"src", "src/a.txt", "to-src", "to-src.pdf", "loop", "self", "up"}));
  auto live = liveByPath(*t);
  std::size_t link = live["to-src"];
  EXPECT_EQ(t->flags()[link] & ~kEntrySingle, 2);
  EXPECT_EQ(t->cat()[link], raw(Category::other));
  EXPECT_EQ(t->size()[link], 3);  // the link's own size: the length of "src"
  // A link is classed by its own name, like a plain file, even though this one points to a folder.
  EXPECT_EQ(t->cat()[live["to-src.pdf"]], raw(Category::pdf));
  EXPECT_FALSE(t->dirID("to-src"));
}

TEST(ScanWalk, BundlesAreSingleFiles) {
  TreeFixture tree;
  tree.file("Tool.app/Contents/Info.plist");
  tree.file("Deck.key/Data/slide.jpg");
  tree.file("Letter.pages/index.xml");
  tree.file("Lib.framework/Headers/a.h");
  tree.file("Pictures.photoslibrary/database/x.db");  // longer than a kind extension
  auto t = scanOf(tree);
  EXPECT_EQ(livePaths(*t), (Paths{"Tool.app", "Deck.key", "Letter.pages", "Lib.framework",
                                  "Pictures.photoslibrary"}));
  auto live = liveByPath(*t);
  std::size_t app = live["Tool.app"];
  EXPECT_EQ(t->flags()[app] & ~kEntrySingle, 2);
  EXPECT_EQ(t->cat()[app], raw(Category::app));
  EXPECT_EQ(t->size()[app], tree.times("Tool.app").size);
  EXPECT_EQ(t->cat()[live["Deck.key"]], raw(Category::powerpoint));
  EXPECT_EQ(t->cat()[live["Letter.pages"]], raw(Category::word));
  EXPECT_EQ(t->cat()[live["Lib.framework"]], raw(Category::other));
  // Only the root has a row. Bundles are folders on disk, but the table treats them as files, so
  // they get no row and nothing in them is listed.
  EXPECT_EQ(t->dirCount(), 1u);
}

// The rules of an application place, run on a fixture folder.
TEST(ScanWalk, ApplicationPlaceListsBundlesOnly) {
  TreeFixture tree;
  tree.file("Safari.app/Contents/Info.plist");
  tree.file("Utilities/Terminal.app/Contents/Info.plist");
  tree.file("Utilities/Nested/Deep.app/x");
  tree.file("Utilities/readme.txt");
  tree.file("stray.txt");
  tree.file("Script.app");  // a plain file with the extension
  // The table is built by hand because the application rules are set on the table and not through
  // `scan`. The order matters: the place kind is set first, then the root row is made, and its id
  // is passed to `fill` as the parent of the top entries.
  RootIndex t(tree.root());
  t.setAppPlace(true);
  std::int32_t root = t.appendDir("");
  t.fill({{tree.root(), "", root}}, false,
         [](std::string_view, double b, double m) { return b > 0 ? b : m; }, nullptr, nullptr);
  // `Script.app` is listed by its extension alone, though it is not a folder. Bundles are looked
  // for in the root and one level down, so `Deep.app`, two levels down, is missing, as are the
  // plain text files.
  EXPECT_EQ(livePaths(t), (Paths{"Safari.app", "Script.app", "Utilities/Terminal.app"}));
  // `Utilities` has a folder row but no entry of its own. The row is still needed, because the
  // bundles inside it take it as their parent and build their paths from it.
  ASSERT_TRUE(t.dirID("Utilities"));
  EXPECT_FALSE(t.dirID("Utilities/Nested"));
  EXPECT_EQ(t.parent()[liveByPath(t)["Utilities/Terminal.app"]], *t.dirID("Utilities"));
  EXPECT_EQ(t.cat()[liveByPath(t)["Safari.app"]], raw(Category::app));
  EXPECT_EQ(checkInvariants(t), "");
}

TEST(ScanWalk, LogoCandidatesByFolderOrName) {
  TreeFixture tree;
  tree.file("Brand/sub/a.svg");
  tree.file("Brand/sub/b.docx");
  tree.file("Brand/c.ai");
  tree.file("Brand/d.sketch");
  tree.file("Brand/e.indd");
  tree.file("Brand/f.pdf");
  tree.file("misc/logo-final.png");
  tree.file("misc/Logotype.eps");
  tree.file("misc/report.pdf");
  tree.file("misc/logo.docx");
  auto t = scanOf(tree);
  auto live = liveByPath(*t);
  // 6 marks a logo candidate: the file's 2 plus 4. A file needs a fitting extension and also
  // either a fitting folder somewhere above it or a fitting name. So `f.pdf` in `Brand` counts and
  // `misc/report.pdf` does not, while a .docx or .indd does not count even in `Brand`.
  struct Case {
    const char* path;
    int flags;
  } cases[] = {{"Brand/sub/a.svg", 6},     {"Brand/sub/b.docx", 2},   {"Brand/c.ai", 6},
               {"Brand/d.sketch", 6},      {"Brand/e.indd", 2},       {"Brand/f.pdf", 6},
               {"misc/logo-final.png", 6}, {"misc/Logotype.eps", 6},  {"misc/report.pdf", 2},
               {"misc/logo.docx", 2},      {"Brand", 3},              {"Brand/sub", 3}};
  for (const Case& c : cases) EXPECT_EQ(t->flags()[live.at(c.path)] & ~kEntrySingle, c.flags) << c.path;
}

TEST(ScanAdded, FirstScanUsesCreationTimeElseModification) {
  TreeFixture tree;
  tree.file("a.txt", 0, 1'000'000'000);
  tree.file("sub/b.txt", 0, 1'100'000'000);
  auto t = scanOf(tree);
  for (const auto& [path, i] : liveByPath(*t)) {
    auto times = tree.times(path);
    // The loop takes in the folder `sub` as well as the files, so folders follow the same rule. A
    // creation time of 0 or less counts as unknown, and the modification time stands in for it.
    double expected = times.btime > 0 ? times.btime : times.mtime;
    EXPECT_EQ(t->added()[i], expected) << path;
  }
}

TEST(ScanAdded, RescanKeepsAddedTimesAndStampsNewEntries) {
  TreeFixture tree;
  tree.file("a.txt");
  tree.file("sub/b.txt");
  auto first = scanOf(tree);
  RootIndex::AddedMap previous = first->addedMap();
  previous.set("a.txt", 123.0);  // what the earlier table held, whatever the disk says now
  tree.file("sub/new.txt");
  double before = now();
  auto second = scanOf(tree, false, &previous);
  double after = now();
  auto live = liveByPath(*second);
  EXPECT_EQ(second->added()[live["a.txt"]], 123.0);
  EXPECT_EQ(second->added()[live["sub/b.txt"]], previous.find("sub/b.txt"));
  // On a rescan an entry not in the earlier map gets the scan's start and not its creation time,
  // which a first scan would use. The two checks below show that the start is taken during the
  // call.
  EXPECT_EQ(second->added()[live["sub/new.txt"]], second->lastScan);
  EXPECT_GE(second->lastScan, before);
  EXPECT_LE(second->lastScan, after);
}

TEST(ScanAdded, EmptyPreviousMapStampsEverythingWithTheScanStart) {
  TreeFixture tree;
  tree.file("a.txt", 0, 1'000'000'000);
  tree.file("sub/b.txt");
  RootIndex::AddedMap empty;
  auto t = scanOf(tree, false, &empty);
  // An empty map is not the same as no map. With a null pointer these entries would get their
  // creation or modification times; here nothing is found in the map, so everything, the folder
  // `sub` included, counts as new.
  for (std::size_t i = 0; i < t->count(); ++i) EXPECT_EQ(t->added()[i], t->lastScan);
}

TEST(ScanProgress, ReportedAtEveryFiveThousandListedEntries) {
  TreeFixture tree;
  // Two folders and 6000 + 5999 files make 12001 entries, so the count passes 5000 and 10000 and
  // ends before 15000. Each mark is passed in the middle of a large folder, whichever of the two
  // is walked first.
  for (int k = 0; k < 6000; ++k) tree.file("a/" + std::to_string(k));
  for (int k = 0; k < 5999; ++k) tree.file("b/" + std::to_string(k));
  tree.file("b/.hidden");  // not listed, not counted
  for (unsigned threads : kThreadCounts) {
    std::vector<std::int64_t> calls;
    const std::thread::id caller = std::this_thread::get_id();
    // A plain flag and a plain vector are enough as long as the calls come on the scanning thread,
    // which is the very thing checked here.
    bool elsewhere = false;
    auto t = RootIndex::scan(tree.root(), nullptr, false, nullptr,
                             [&](std::int64_t n) {
                               calls.push_back(n);
                               elsewhere = elsewhere || std::this_thread::get_id() != caller;
                             },
                             threads);
    EXPECT_EQ(t->aliveCount(), 12001);
    EXPECT_EQ(calls, (std::vector<std::int64_t>{5000, 10000})) << threads << " threads";
    EXPECT_FALSE(elsewhere) << "progress is reported on the scanning thread";
  }
}

// The expected order, worked out from the system's own listing order.
void expectedOrder(const TreeFixture& tree, std::vector<std::string>& out) {
  // Subfolders are pushed in listing order and taken from the back, so the last listed goes first.
  // If the root lists a then b, the result is a, b, the contents of b, then the contents of a. The
  // skip rules are not applied, so a tree used here must not hold names the scan leaves out.
  std::vector<std::string> stack{""};
  while (!stack.empty()) {
    std::string rel = stack.back();
    stack.pop_back();
    for (const std::string& name : test::listNames(tree.path(rel))) {
      std::string child = rel.empty() ? name : rel + "/" + name;
      out.push_back(child);
      struct stat st;
      // `lstat` keeps links to folders out of the stack, as the scan does not follow them.
      if (::lstat(tree.path(child).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        stack.push_back(child);
    }
  }
}

TEST(ScanWalk, DepthFirstWithLastListedSubfolderFirst) {
  TreeFixture tree;
  for (const char* p : {"a/1", "a/2", "a/x/3", "b/4", "c/5", "c/y/6", "c/y/z/7", "top"})
    tree.file(p);
  std::vector<std::string> expected;
  expectedOrder(tree, expected);
  for (unsigned threads : kThreadCounts) {
    auto t = scanOf(tree, false, nullptr, threads);
    std::vector<std::string> actual;
    // Reads the rows by index and not through a sorted set of paths, as the order of the rows is
    // what is tested.
    for (std::size_t i = 0; i < t->count(); ++i) actual.push_back(t->relPath(i));
    EXPECT_EQ(actual, expected) << threads << " threads";
  }
}

TEST(ScanCancel, AskedBeforeEachFolderAndStopsTheWalk) {
  TreeFixture tree;
  tree.file("a/1");
  tree.file("b/2");
  tree.file("c/3");
  for (unsigned threads : kThreadCounts) {
    // Readers of a pool ask at the same time.
    std::atomic<int> asked = 0;
    // The comma expression counts the question and then answers false, which lets the walk go on.
    auto all = RootIndex::scan(tree.root(), nullptr, false, [&] { return ++asked, false; },
                               nullptr, threads);
    // One question for the root and one each for a, b and c. The files cause none.
    EXPECT_EQ(asked, 4) << threads << " threads";
    std::atomic<int> calls = 0;
    double before = now();
    // The first question is for the root, so the root is read and its three folders are listed.
    // Every later one is answered with true, so none of them is opened. What was listed until then
    // stays in a valid table.
    auto t = RootIndex::scan(tree.root(), nullptr, false, [&] { return ++calls > 1; }, nullptr,
                             threads);
    EXPECT_EQ(livePaths(*t), (Paths{"a", "b", "c"})) << threads << " threads";
    EXPECT_GE(t->lastScan, before);
    EXPECT_EQ(checkInvariants(*t), "");
  }
}

TEST(ScanFailures, FolderVanishingDuringTheWalkKeepsItsEntry) {
  TreeFixture tree;
  tree.file("gone/inside.txt");
  tree.file("gone/deeper/more.txt");
  for (unsigned threads : kThreadCounts) {
    // Made again in each round, because the walk before it removed the folder.
    tree.file("gone/inside.txt");
    tree.file("gone/deeper/more.txt");
    int calls = 0;  // one folder at a time here: asked in turn, never at once
    auto t = RootIndex::scan(tree.root(), nullptr, false,
                             [&] {
                               // The first question comes before the root is read and the second
                               // before `gone`, the only subfolder. It is therefore removed after
                               // it was listed and before it is opened.
                               if (++calls == 2) tree.remove("gone");
                               return false;
                             },
                             nullptr, threads);
    EXPECT_EQ(livePaths(*t), (Paths{"gone"})) << threads << " threads";
    // The row is made when the folder's entry is added, before the folder is opened, so a failure
    // to open it leaves the row in place.
    EXPECT_TRUE(t->dirID("gone"));
  }
}

TEST(ScanFailures, UnreadableFolderKeepsItsEntryWithNothingInside) {
  TreeFixture tree;
  tree.file("locked/secret.txt");
  tree.file("open/a.txt");
  tree.setMode("locked", 0);
  // A process with the override, such as one run by root, can read a folder of mode 0 all the
  // same. The test would then prove nothing, so it is skipped where the override cannot be
  // dropped.
  test::WithoutPermissionOverride guard;
  if (!guard.active()) GTEST_SKIP() << "cannot drop the permission override";
  auto t = scanOf(tree);
  EXPECT_EQ(livePaths(*t), (Paths{"locked", "open", "open/a.txt"}));
  EXPECT_TRUE(t->dirID("locked"));
}

TEST(ScanFailures, FolderTurningUnreadableDuringTheWalkKeepsItsEntry) {
  TreeFixture tree;
  tree.file("turns/inside.txt");
  tree.file("stays/a.txt");
  test::WithoutPermissionOverride guard;
  if (!guard.active()) GTEST_SKIP() << "cannot drop the permission override";
  for (unsigned threads : kThreadCounts) {
    // The round before left the folder at mode 0, so it has to be made readable again for the
    // root's listing to be followed by a real change.
    tree.setMode("turns", 0755);
    // Whoever asks second changes the folder before anyone reads further: the folder is then
    // read after the change whichever reader takes it.
    std::mutex asking;
    int calls = 0;
    auto t = RootIndex::scan(tree.root(), nullptr, false,
                             [&] {
                               // The lock covers the change as well as the count. With the count
                               // alone protected, a third reader could be let through and open
                               // `turns` before its mode was changed.
                               std::lock_guard<std::mutex> lock(asking);
                               if (++calls == 2) tree.setMode("turns", 0);
                               return false;
                             },
                             nullptr, threads);
    EXPECT_EQ(livePaths(*t), (Paths{"turns", "stays", "stays/a.txt"})) << threads << " threads";
    EXPECT_TRUE(t->dirID("turns"));
  }
}

TEST(ScanFailures, MissingPlaceGivesOneRowAndNoEntries) {
  TreeFixture tree;
  for (unsigned threads : kThreadCounts) {
    auto t = RootIndex::scan(tree.path("absent"), nullptr, false, nullptr, nullptr, threads);
    // A place that cannot be opened still gives a usable table: the root's row with an empty path,
    // no entries and a start time. Callers get no null to test for.
    EXPECT_EQ(t->dirCount(), 1u);
    EXPECT_EQ(t->dirs(0), "");
    EXPECT_EQ(t->count(), 0u);
    EXPECT_GT(t->lastScan, 0);
  }
}

TEST(ScanHostile, NamesWithInvalidUtf8KeepTheirBytesAndShowRepaired) {
  TreeFixture tree;
  tree.file("bad\xFF.txt");
  tree.file("dir\xFE/inside.txt");
  // 255 bytes is the usual upper limit for one file name, so this is the longest name the walk has
  // to carry.
  tree.file(std::string(255, 'n'));
  auto t = scanOf(tree);
  // The exact bytes name the entries, so the folder is found on disk and walked.
  EXPECT_EQ(livePaths(*t), (Paths{"bad\xFF.txt", "dir\xFE", "dir\xFE/inside.txt",
                                  std::string(255, 'n')}));
  auto live = liveByPath(*t);
  const std::size_t bad = live["bad\xFF.txt"];
  EXPECT_EQ(t->cat()[bad], raw(Category::text));
  // The byte FF is shown as U+FFFD, which is EF BF BD in UTF-8. The repaired text is used for
  // display and for folds only; paths keep the raw byte, since the repaired name would not open
  // the file.
  EXPECT_EQ(t->displayName(bad), "bad\xEF\xBF\xBD.txt");
  EXPECT_EQ(t->folds(bad), Fold::bytes("bad\xEF\xBF\xBD.txt"));
  EXPECT_EQ(t->flags()[live["dir\xFE"]] & ~kEntrySingle, 3);
  ASSERT_TRUE(t->dirID("dir\xFE"));
  EXPECT_EQ(t->dirFold(*t->dirID("dir\xFE")), Fold::bytes("dir\xEF\xBF\xBD"));
}

TEST(ScanHostile, FoldersWhoseNamesRepairAlikeAreWalkedOnceEach) {
  // "F\xE9" and "F\xFF" both show as "F\uFFFD", the name of a third folder.
  TreeFixture tree;
  tree.file("F\xE9/latin1.txt", 1);
  tree.file("F\xFF/stray.txt", 2);
  tree.file("F\xEF\xBF\xBD/real.txt", 3);
  tree.file("F\xEF\xBF\xBD/sub/deeper.txt", 4);
  auto t = scanOf(tree);
  EXPECT_EQ(checkInvariants(*t), "");
  EXPECT_EQ(test::duplicateLivePaths(*t), Paths{});
  EXPECT_EQ(livePaths(*t),
            (Paths{"F\xE9", "F\xE9/latin1.txt", "F\xFF", "F\xFF/stray.txt", "F\xEF\xBF\xBD",
                   "F\xEF\xBF\xBD/real.txt", "F\xEF\xBF\xBD/sub", "F\xEF\xBF\xBD/sub/deeper.txt"}));
  // Four folders, with `sub` among them, and four files. The count adds to the check above because
  // a set of paths would hide an entry listed twice.
  EXPECT_EQ(t->aliveCount(), 8);
}

TEST(ScanHostile, DeepTreeEndsWhereFolderPathsGetTooLong) {
  TreeFixture tree;
  constexpr int kDepth = 3000;  // well past PATH_MAX with one-letter names
  // Each level is made and opened relative to the one above it, as a full path to the deepest
  // folders would be too long for the system calls. Only the current level stays open, so the
  // depth does not use up descriptors.
  int fd = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int k = 0; k < kDepth; ++k) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(child, 0);
    fd = child;
  }
  ::close(fd);
  auto t = scanOf(tree);
  // Each level adds the two bytes "/d" to the path. With a PATH_MAX of 4096 the walk ends near
  // 2000 levels, less what the root's own path takes, which lies between the two bounds; all 3000
  // levels would need about 6000 bytes.
  EXPECT_GT(t->aliveCount(), 1000);
  EXPECT_LT(t->aliveCount(), kDepth);
  EXPECT_EQ(checkInvariants(*t), "");
  // The pool opens folders by the same paths, so it ends at the same depth.
  EXPECT_EQ(firstDifference(dump(*scanOf(tree, false, nullptr, 4)), dump(*t)), "");
}

TEST(ScanLimits, FolderRowsStopAtTheLimitWithoutWrapping) {
  TreeFixture tree;
  for (const char* p : {"a/1", "b/2", "c/3", "d/4"}) tree.file(p);
  RootIndex t(tree.root());
  // The limit counts the root's row, so it leaves room for two of the four folders. The other two
  // keep their entries but get no row and are not walked.
  t.setDirLimit(3);
  std::int32_t root = t.appendDir("");
  t.fill({{tree.root(), "", root}}, false, [](std::string_view, double, double) { return 1.0; },
         nullptr, nullptr);
  EXPECT_EQ(t.dirCount(), 3u);
  EXPECT_EQ(t.aliveCount(), 4 + 2);  // the four folders, and the files of the two walked
  EXPECT_EQ(checkInvariants(t), "");
}

TEST(ScanFill, AddedRuleGetsTheRelativePath) {
  TreeFixture tree;
  tree.file("a/b/c.txt");
  RootIndex t(tree.root());
  std::int32_t root = t.appendDir("");
  std::vector<std::string> seen;
  t.fill({{tree.root(), "", root}}, false,
         [&](std::string_view rel, double, double) {
           // The path is copied into a string here, so the record does not depend on how long the
           // view stays valid. The rule is asked once per entry, folders included, in walk order
           // and with no leading slash.
           seen.emplace_back(rel);
           return 5.0;
         },
         nullptr, nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "a/b", "a/b/c.txt"}));
}

// ---- The pooled walk against the one-thread walk ----

// Grows a random tree of about `entries` entries: folders in folders (some in chains dozens
// deep), files of random sizes and times, and the hostile kinds: links to the folder itself or
// above (loops) and to files, dangling links, FIFOs, names that are not UTF-8 or that repair
// alike, hidden and skipped names, folders that are listed but not walked (node_modules,
// bundles, Library at the top of home), and unreadable folders. `folders` gets the readable
// folders made (relative paths, "" for the root).
void growRandomTree(const TreeFixture& tree, std::mt19937& rng, int entries,
                    std::vector<std::string>& folders) {
  static const std::vector<std::string> names{
      "a", "Report 2024.pdf", "IMG_1.JPG", "bad\xFF", "F\xE9", "F\xFF", "F\xEF\xBF\xBD",
      ".hidden", "thumbs.db", "~$lock.docx", "node_modules", "Tool.app", "Library",
      "caf\xC3\xA9.txt", "logo.svg", "Photoshop", "x\r", "notes.md"};
  // The root stays at index 0, which lets a caller that must not touch the root pick from index 1
  // on.
  folders.assign(1, "");
  // The remainder is taken straight from the generator because the output of `mt19937` is fixed by
  // the standard, while that of the library's distributions is not. `n` must not be 0.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int k = 0; k < entries; ++k) {
    // A copy and not a reference, since adding to `folders` further down may move its strings.
    const std::string parent = folders[pick(folders.size())];
    std::string name = names[pick(names.size())];
    // About half the names stay exactly as in the list, which the rules that match whole names
    // need. Such names can clash with an earlier entry; the call that makes the entry then fails
    // and the step is passed over.
    if (rng() % 2) name += " " + std::to_string(k);
    const std::string rel = parent.empty() ? name : parent + "/" + name;
    const std::string abs = tree.path(rel);
    // Of 100 values, 30 and the last 12 make a folder, 45 a file, 5 a link, 3 a FIFO, 4 an
    // unreadable folder and 1 a deep chain.
    const unsigned r = rng() % 100;
    if (r < 30) {
      if (::mkdir(abs.c_str(), 0755) == 0) folders.push_back(rel);
    } else if (r < 75) {
      // With `O_EXCL` an existing name makes the call fail, so an earlier file is not changed and
      // a dangling link is not followed to create its target.
      int fd = ::open(abs.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0644);
      if (fd < 0) continue;
      (void)::ftruncate(fd, static_cast<off_t>(rng() % 5000));
      const timespec times[2] = {{0, UTIME_OMIT},
                                 {static_cast<time_t>(1'500'000'000 + rng() % 100'000'000), 0}};
      ::futimens(fd, times);
      ::close(fd);
    } else if (r < 80) {
      const char* targets[] = {".", "..", "../..", "a", "missing"};
      (void)::symlink(targets[pick(5)], abs.c_str());
    } else if (r < 83) {
      (void)::mkfifo(abs.c_str(), 0644);
    } else if (r < 87) {
      // The folder is not added to `folders`, so nothing is grown in it later. The file inside is
      // made before the mode is cleared, as it could not be made afterwards.
      if (::mkdir(abs.c_str(), 0755) != 0) continue;
      int fd = ::open((abs + "/secret.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
      ::chmod(abs.c_str(), 0);
    } else if (r < 88) {
      std::string chain = rel;
      // 20 to 59 levels, each named `c` below the first. Every level joins `folders`, so later
      // entries can land anywhere along the chain.
      for (std::size_t depth = 20 + pick(40); depth > 0; --depth) {
        if (::mkdir(tree.path(chain).c_str(), 0755) != 0) break;
        folders.push_back(chain);
        chain += "/c";
      }
    } else {
      if (::mkdir(abs.c_str(), 0755) == 0) folders.push_back(rel);
    }
  }
}

// Where a table departs from the walk order, or "": every folder's entries together, the
// folders in the order a depth-first walk reaches them when it goes into the last-listed
// subfolder first, and a row for each folder walked into, made when its entry was added.
std::string walkOrderError(const RootIndex& t) {
  // `pos` is the next entry not yet accounted for and `nextRow` the next folder row expected. Row
  // 0 is the root, which has no entry, so the rows start at 1.
  std::size_t pos = 0, nextRow = 1;
  std::vector<std::int32_t> stack{0};
  while (!stack.empty()) {
    const std::int32_t id = stack.back();
    stack.pop_back();
    // Takes the run of entries whose parent is this folder. A folder entry is pushed only if the
    // next row bears its path; one that was listed but not walked has no row and is passed over.
    // For entries a and b with rows 1 and 2, row 2 is taken first, so b's entries must follow.
    for (; pos < t.count() && t.parent()[pos] == id; ++pos)
      if (t.isFolder(pos) && nextRow < t.dirCount() &&
          t.dirs(static_cast<std::int32_t>(nextRow)) == t.relPath(pos))
        stack.push_back(static_cast<std::int32_t>(nextRow++));
  }
  // The loop halts at the first entry whose parent is not the folder now due, so a leftover entry
  // is the first one out of place.
  if (pos != t.count()) return "entry " + t.relPath(pos) + " is out of walk order";
  if (nextRow != t.dirCount()) return "folder row " + std::to_string(nextRow) + " is out of order";
  return "";
}

TEST(ScanPool, SameTableAsOneThreadOnRandomTrees) {
  test::WithoutPermissionOverride guard;  // so that unreadable folders are unreadable
  for (unsigned seed = 1; seed <= 12; ++seed) {
    TreeFixture tree;
    std::mt19937 rng(seed);
    std::vector<std::string> folders;
    growRandomTree(tree, rng, 400, folders);
    // Even seeds run as home, so both answers of the rule for `Library` are covered.
    const bool isHome = seed % 2 == 0;
    auto first = scanOf(tree, isHome);
    // The one-thread table is the yardstick for all that follows, so it is checked on its own
    // first; two walks that share a mistake would still agree.
    ASSERT_EQ(walkOrderError(*first), "");
    ASSERT_EQ(checkInvariants(*first), "");
    // A rescan keeps the added times of a previous table (a walk that builds every path).
    const RootIndex::AddedMap previous = first->addedMap();
    // The tree has not changed since `previous` was taken, so its entries are found there and none
    // gets the start of its own scan. Otherwise the added times would differ from walk to walk and
    // the dumps could not be compared.
    auto again = scanOf(tree, isHome, &previous);
    for (unsigned threads : {2u, 3u, 6u}) {
      EXPECT_EQ(firstDifference(dump(*scanOf(tree, isHome, nullptr, threads)), dump(*first)), "")
          << "seed " << seed << ", " << threads << " threads";
      EXPECT_EQ(firstDifference(dump(*scanOf(tree, isHome, &previous, threads)), dump(*again)), "")
          << "seed " << seed << ", " << threads << " threads";
    }
  }
}

TEST(ScanPool, TreeChangedWhileWalkedGivesATableInWalkOrder) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    TreeFixture tree, trash;
    std::mt19937 rng(seed);
    std::vector<std::string> folders;
    growRandomTree(tree, rng, 300, folders);
    // The changing thread picks from index 1 on and takes a remainder by `size() - 1`, which must
    // not be 0.
    ASSERT_GT(folders.size(), 1u);
    const Paths before = livePaths(*scanOf(tree));

    // Folders vanish (moved out of the tree), turn unreadable or into files, and gain new
    // files and folders, while the walks run.
    std::atomic<bool> stop = false;
    // Counted so that the thread makes at least 50 changes even when the walks are done sooner.
    std::atomic<int> changes = 0;
    // Not locked: only the changing thread writes it, and it is read after that thread is joined.
    Paths made;
    std::thread changer([&] {
      std::mt19937 r(seed * 7919);
      for (int n = 0; !stop.load() || changes.load() < 50; ++n) {
        // Starts at 1 to leave out the root; moving that away would end the test's tree. The list
        // itself is not changed while the thread runs, so the reference stays valid.
        const std::string& folder = folders[1 + r() % (folders.size() - 1)];
        const std::string fresh = folder + "/new " + std::to_string(n);
        switch (r() % 5) {
          case 0:
            ::rename(tree.path(folder).c_str(), trash.path("moved " + std::to_string(n)).c_str());
            break;
          case 1: ::chmod(tree.path(folder).c_str(), 0); break;
          case 2:
            // A file takes the folder's name, so a walk that has listed the folder may find a file
            // when it comes to open it.
            if (::rename(tree.path(folder).c_str(),
                         trash.path("swapped " + std::to_string(n)).c_str()) == 0) {
              int fd = ::open(tree.path(folder).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0644);
              if (fd >= 0) ::close(fd);
            }
            break;
          case 3:
            if (::mkdir(tree.path(fresh).c_str(), 0755) == 0) {
              // Only what was really made is recorded, so `made` holds no path that a table could
              // not have seen.
              made.insert(fresh);
              int fd = ::open(tree.path(fresh + "/f").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0644);
              if (fd >= 0) ::close(fd), made.insert(fresh + "/f");
            }
            break;
          default: {
            int fd = ::open(tree.path(fresh).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd), made.insert(fresh);
          }
        }
        ++changes;
      }
    });
    std::vector<std::unique_ptr<RootIndex>> tables;
    // Four rounds with three thread counts give twelve tables for each seed. They are only
    // collected here and are checked once the changes have stopped.
    for (int round = 0; round < 4; ++round)
      for (unsigned threads : kThreadCounts) tables.push_back(scanOf(tree, false, nullptr, threads));
    stop = true;
    changer.join();

    for (const auto& t : tables) {
      EXPECT_EQ(checkInvariants(*t), "") << "seed " << seed;
      EXPECT_EQ(walkOrderError(*t), "") << "seed " << seed;
      EXPECT_EQ(test::duplicateLivePaths(*t), Paths{}) << "seed " << seed;
      // A table taken during changes may mix earlier and later states, so no exact content can be
      // expected. What can be asked is that each path existed at some time, before the changes or
      // through them.
      for (const std::string& p : livePaths(*t))
        EXPECT_TRUE(before.count(p) || made.count(p)) << p << " never existed (seed " << seed << ")";
    }
    // Once the tree holds still, the walks agree again.
    auto settled = scanOf(tree);
    for (unsigned threads : kThreadCounts)
      EXPECT_EQ(firstDifference(dump(*scanOf(tree, false, nullptr, threads)), dump(*settled)), "")
          << "seed " << seed;
  }
}

// The live entries and known folders of a table, path by path, with every column but the
// added time, which the caller compares on its own, and the mark of entries without copies,
// which a table changed in place takes again only now and then (marksHold() checks it).
std::string liveDump(const RootIndex& t) {
  std::string out;
  // Going by path and not by row makes the text independent of row order and of rows no longer
  // live. A table changed in place can thus be compared with a new one, which `dump` does not
  // allow.
  for (const auto& [rel, i] : liveByPath(t)) {
    out.append(rel).append(" | ").append(t.folds(i)).append(" | ");
    // The casts give the parts one common type, which a braced list in a range loop needs.
    for (auto part : {double(t.cat()[i]), double(t.ext()[i]), double(t.flags()[i] & ~kEntrySingle),
                      double(t.tags()[i]), double(t.size()[i]), t.mtime()[i], t.btime()[i]})
      out.append(std::to_string(part)).append(" ");
    out += '\n';
  }
  // Sorted as text, because the same folder can have different row numbers in the two tables.
  std::set<std::string> dirs;
  for (std::size_t d = 0; d < t.dirCount(); ++d) {
    const auto id = static_cast<std::int32_t>(d);
    if (!t.dirKnown(id)) continue;
    std::string row = "dir ";
    row.append(t.dirs(id)).append(" | ").append(t.dirFold(id)).append(" ");
    row.append(std::to_string(t.dirLogo()[d])).append(" ").append(std::to_string(t.dirTags()[d]));
    dirs.insert(row);
  }
  for (const std::string& row : dirs) out.append(row).append("\n");
  return out;
}

// Changes a grown tree the way days of use would: files and folders deleted, renamed, emptied,
// turned into one another, grown and touched, folders made unreadable, new entries deep down.
void changeRandomTree(const TreeFixture& tree, std::mt19937& rng,
                      const std::vector<std::string>& folders, const TreeFixture& trash) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int n = 0; n < 60; ++n) {
    const std::string folder = folders[pick(folders.size())];
    const std::string abs = tree.path(folder);
    // The names are gathered and the listing closed before anything is changed, so no rename
    // happens in the middle of reading. A folder that is gone or unreadable leaves the list empty.
    std::vector<std::string> inside;
    if (DIR* d = ::opendir(abs.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
          inside.push_back(abs + "/" + e->d_name);
      ::closedir(d);
    }
    const std::string fresh = abs + "/fresh " + std::to_string(n);
    // For an empty list this is a path that does not exist. The moves and the open for growing
    // then fail and change nothing, while the cases that make new entries still work.
    const std::string some = inside.empty() ? fresh : inside[pick(inside.size())];
    switch (rng() % 8) {
      case 0: (void)::rename(some.c_str(), trash.path("gone " + std::to_string(n)).c_str()); break;
      case 1: (void)::rename(some.c_str(), (abs + "/renamed " + std::to_string(n)).c_str()); break;
      case 2:
        if (::rename(some.c_str(), trash.path("swapped " + std::to_string(n)).c_str()) == 0)
          (void)::mkdir(some.c_str(), 0755);  // a file or folder becomes a (new) folder
        break;
      case 3:
        if (::rename(some.c_str(), trash.path("flipped " + std::to_string(n)).c_str()) == 0) {
          int fd = ::open(some.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
          if (fd >= 0) ::close(fd);
        }
        break;
      case 4: {
        // Without `O_NONBLOCK`, opening one of the tree's FIFOs for writing would wait for a
        // reader that never comes; with it the call fails at once. There is no `O_CREAT`, so a
        // missing path is left missing.
        int fd = ::open(some.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) break;
        (void)::ftruncate(fd, static_cast<off_t>(rng() % 9000));
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(1'600'000'000 + rng() % 1000), 0}};
        ::futimens(fd, times);
        ::close(fd);
        break;
      }
      case 5: ::chmod(abs.c_str(), 0); break;
      case 6:
        // Two new levels with a file at the bottom: the rescan has to go on into folders that it
        // has itself just added.
        if (::mkdir(fresh.c_str(), 0755) == 0) {
          (void)::mkdir((fresh + "/deeper").c_str(), 0755);
          int fd = ::open((fresh + "/deeper/f.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
          if (fd >= 0) ::close(fd);
        }
        break;
      default: {
        int fd = ::open((fresh + ".txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
      }
    }
  }
}

// Brings `t` in line with the disk in place, with the listings applied as the store applies
// them; returns the added time given to new entries.
double rescanInPlace(RootIndex& t, bool isHome, unsigned threads, bool* listedRoot = nullptr) {
  // Taken before the disk is read and passed with each listing, so all new entries of one rescan
  // share one added time, as they do in a scan.
  const double start = now();
  // The reading and the applying are apart: `listFolders` reads the disk and hands over groups of
  // listings, which are applied to the table one by one in the order they arrive. The table is
  // changed only in this callback.
  const bool ok = RootIndex::listFolders(
      t.path, t.appPlace(), isHome, threads, nullptr, nullptr,
      [&](std::vector<RootIndex::Listing>&& group) {
        EXPECT_FALSE(group.empty());
        for (const RootIndex::Listing& l : group) t.applyListing(l, isHome, start);
      });
  if (listedRoot) *listedRoot = ok;
  return start;
}

TEST(ScanInPlace, SameEntriesAsANewTableOnChangedRandomTrees) {
  test::WithoutPermissionOverride guard;  // so that unreadable folders are unreadable
  for (unsigned seed = 1; seed <= 8; ++seed) {
    for (unsigned threads : {1u, 3u}) {
      TreeFixture tree, trash;
      std::mt19937 rng(seed);
      std::vector<std::string> folders;
      growRandomTree(tree, rng, 400, folders);
      const bool isHome = seed % 2 == 0;
      auto table = scanOf(tree, isHome);
      // Both this map and `wasFolder` must be taken now, since the rescan later changes this same
      // table in place.
      const RootIndex::AddedMap previous = table->addedMap();
      // The added times are kept by path alone, so the kind of each entry is noted here to
      // recognise a path that went from file to folder or back.
      std::map<std::string, bool> wasFolder;
      for (const auto& [rel, i] : liveByPath(*table)) wasFolder[rel] = table->isFolder(i);
      changeRandomTree(tree, rng, folders, trash);
      // The reference is made after the changes and before the rescan, from the same disk state.
      // Its own added times for new entries stem from another start, which is why they are not
      // compared with it.
      auto fresh = scanOf(tree, isHome, &previous);

      const double start = rescanInPlace(*table, isHome, threads);
      const std::string where = "seed " + std::to_string(seed) + ", " +
                                std::to_string(threads) + " threads";
      ASSERT_EQ(checkInvariants(*table), "") << where;
      EXPECT_TRUE(test::marksHold(*table)) << where;
      EXPECT_EQ(test::duplicateLivePaths(*table), Paths{}) << where;
      EXPECT_EQ(firstDifference(liveDump(*table), liveDump(*fresh)), "") << where;
      // Entries seen before keep their added times; the others, and a file that became a
      // folder or the reverse, are stamped with the rescan.
      for (const auto& [rel, i] : liveByPath(*table)) {
        auto before = wasFolder.find(rel);
        const bool same = before != wasFolder.end() && before->second == table->isFolder(i);
        EXPECT_EQ(table->added()[i], same ? *previous.find(rel) : start) << rel << ", " << where;
      }
      // The file written from it reads back as the same entries.
      auto reread = RootIndex::decode(table->encoded().view());
      ASSERT_NE(reread, nullptr) << where;
      EXPECT_EQ(firstDifference(liveDump(*reread), liveDump(*table)), "") << where;
      // A second rescan of an unchanged tree changes nothing.
      const std::size_t rows = table->count();
      rescanInPlace(*table, isHome, threads);
      // The number of rows is compared as well as the live content, because dropping entries and
      // appending them again would leave the live content the same while the table grew.
      EXPECT_EQ(table->count(), rows) << where;
      EXPECT_EQ(firstDifference(liveDump(*table), liveDump(*fresh)), "") << where;
    }
  }
}

TEST(ScanInPlace, PlaceGoneListsNothingAndKeepsTheTable) {
  TreeFixture tree, trash;
  tree.file("a/b.txt");
  auto table = scanOf(tree);
  const std::string before = liveDump(*table);
  ASSERT_EQ(::rename(tree.root().c_str(), trash.path("away").c_str()), 0);
  // Starts as true so that the false expected below can only have come from the rescan.
  bool listed = true;
  rescanInPlace(*table, false, 1, &listed);
  EXPECT_FALSE(listed);
  // A place that cannot be read is not taken for an empty one. If it were, an unplugged disk would
  // wipe the entries along with their added times.
  EXPECT_EQ(liveDump(*table), before);
  // Put back so that the fixture finds its root again when it cleans up.
  ASSERT_EQ(::rename(trash.path("away").c_str(), tree.root().c_str()), 0);
}

TEST(ScanInPlace, ApplicationPlaceKeepsItsRules) {
  TreeFixture tree;
  tree.file("Tool.app/Contents/Info.plist");
  tree.file("Utilities/Term.app/Contents/x");
  tree.file("Utilities/deeper/Other.app/x");
  tree.file("readme.txt");
  auto first = std::make_unique<RootIndex>(tree.root());
  first->setAppPlace(true);
  // No added rule is given, as `liveDump` leaves the added times out of the comparison.
  first->fill({{tree.root(), "", first->appendDir("")}}, false, nullptr, nullptr, nullptr);
  tree.file("Utilities/New.app/x");
  tree.file("New2.app/x");
  auto fresh = std::make_unique<RootIndex>(tree.root());
  fresh->setAppPlace(true);
  fresh->fill({{tree.root(), "", fresh->appendDir("")}}, false, nullptr, nullptr, nullptr);
  // The rescan takes the place kind from the table itself, so the flag set before the first fill
  // still holds here.
  rescanInPlace(*first, false, 1);
  EXPECT_EQ(firstDifference(liveDump(*first), liveDump(*fresh)), "");
  // `Utilities` has a row but no entry in such a place, so this shows that the rescan still reads
  // it and finds bundles that are new there.
  EXPECT_TRUE(livePaths(*first).count("Utilities/New.app"));
}

TEST(ScanThreads, OneThreadOnARotatingDisk) {
  // The flag as the scan reads it, for the folder the tests run in.
  const std::optional<bool> rotates = BlockDevice::rotational(::testing::TempDir());
  const unsigned threads = RootIndex::scanThreads(::testing::TempDir());
  // When the disk does not tell, it is treated as one that does not rotate. `hardware_concurrency`
  // may return 0, which the clamp raises to 1, and `kScanThreads` caps the number on machines with
  // many cores.
  if (rotates.value_or(false))
    EXPECT_EQ(threads, 1u);
  else
    EXPECT_EQ(threads, std::clamp(std::thread::hardware_concurrency(), 1u, RootIndex::kScanThreads));
}

}  // namespace
}  // namespace qvn

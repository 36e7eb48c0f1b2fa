/*
 * Drives FileEvents against real folders in a fresh temporary tree and checks which folders it
 * reports, how many it watches and how it stops. Batches travel from the stream's callback through
 * loop_ into batches_, so a test sees them while it runs loop_ in one of the wait helpers. Most
 * tests build folders first, call start, which waits for the first pass, then make a change and
 * wait for its report. To show that something was not reported, a test makes a later change
 * elsewhere and waits for that one. The watch budget is shared by the whole process, so TearDown
 * puts it back after each test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/FileEvents.h"
#include "platform/Queue.h"
#include "platform/RunLoop.h"
#include "tests/support/FileModes.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

constexpr double kGenerous = 30;  // seconds; a wait ends as soon as its condition holds
constexpr double kShortLatency = 0.05;

// The arguments of one callback, kept together: flags[i] belongs to paths[i]. record checks that
// the two lengths agree, and reportsOf relies on it when it indexes both.
struct Batch {
  std::vector<std::string> paths;
  std::vector<std::uint32_t> flags;
};

// Append mode creates a missing file and grows an existing one, so a repeated call is still a
// change. The stream is a temporary, so the file is written and closed by the time this returns.
void writeFile(const fs::path& p, const std::string& text = "x") { std::ofstream(p, std::ios::app) << text; }

std::string str(const fs::path& p) { return p.string(); }

FileEvents::Options fast() {
  FileEvents::Options o;
  o.latency = kShortLatency;
  return o;
}

class FileEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer; afterwards
    // tmpl holds the name of the folder that was created.
    std::string tmpl = (fs::temp_directory_path() / "qvn-fe-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
    root_ = base_ / "root";
    // A sibling of the root: it is not watched, yet shares a parent with it, so fs::rename can
    // move entries between the two, which it cannot do across file systems.
    outside_ = base_ / "outside";
    fs::create_directories(root_);
    fs::create_directories(outside_);
  }

  void TearDown() override {
    // The stream goes before its folders do, so the cleanup below is not observed as one more
    // series of changes.
    stream_.reset();
    // Zero selects the default budget again; without this a small budget set by one test would
    // limit the streams of the next.
    FileEvents::setWatchBudget(0);
    // With an error code, a removal that fails, for example on a folder left without permissions
    // by a skipped test, does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // Starts a stream and waits for its first pass over the roots.
  void start(std::vector<std::string> roots, FileEvents::Options options = fast()) {
    stream_ = FileEvents::create(std::move(roots), queue_, recorder(), std::move(options));
    ASSERT_TRUE(stream_);
    ASSERT_TRUE(stream_->waitUntilWatching(kGenerous));
  }

  // batches_ has no lock. The callback therefore only packs its arguments and posts them, and
  // record runs when the test runs loop_. The closure holds the fixture's address, so a stream
  // using it must be gone before the fixture is.
  FileEvents::Callback recorder() {
    return [this](std::vector<std::string> paths, std::vector<std::uint32_t> flags) {
      loop_.post([this, b = Batch{std::move(paths), std::move(flags)}] { record(b); });
    };
  }

  void record(const Batch& b) {
    EXPECT_EQ(b.paths.size(), b.flags.size());
    EXPECT_FALSE(b.paths.empty());
    // A set drops repeats, so a batch of a, b, a would give 2 against 3 and fail.
    std::set<std::string> unique(b.paths.begin(), b.paths.end());
    EXPECT_EQ(unique.size(), b.paths.size()) << "a folder named twice in one batch";
    batches_.push_back(b);
  }

  // Reports of `path` received so far (flags of each), from the batches not yet cleared.
  std::vector<std::uint32_t> reportsOf(const std::string& path) const {
    // One element per report: the size is the number of reports, the values are their flags, and
    // an empty result means none arrived. Paths are compared as text, so the caller must spell a
    // folder exactly as the stream does.
    std::vector<std::uint32_t> out;
    for (const Batch& b : batches_)
      for (std::size_t i = 0; i < b.paths.size(); ++i)
        if (b.paths[i] == path) out.push_back(b.flags[i]);
    return out;
  }

  std::set<std::string> reportedPaths() const {
    std::set<std::string> out;
    for (const Batch& b : batches_) out.insert(b.paths.begin(), b.paths.end());
    return out;
  }

  // A report still held in batches_ satisfies this at once. A test that needs a fresh report of
  // the same folder must clear batches_ first.
  bool waitForReport(const std::string& path) {
    return loop_.runUntil([&] { return !reportsOf(path).empty(); }, kGenerous);
  }

  // The test is for equality, so n has to be the count the stream settles on; a value it merely
  // passes through may be missed between two looks.
  bool waitForWatchCount(std::size_t n) {
    return loop_.runUntil([&] { return stream_->watchCount() == n; }, kGenerous);
  }

  // Changes a file in `folder` until the stream reports the folder: for a folder that was just
  // created or moved in, the first changes may come before it is watched.
  bool touchUntilReported(const fs::path& folder) {
    // Up to 100 rounds of 0.3 seconds, about 30 seconds in all. Each round creates another file,
    // because a change made before the watch existed leads to no report of its own.
    for (int i = 0; i < 100; ++i) {
      writeFile(folder / ("probe" + std::to_string(i)));
      if (loop_.runUntil([&] { return !reportsOf(str(folder)).empty(); }, 0.3)) return true;
    }
    return false;
  }

  // Members are destroyed in reverse order: the stream first, then the queue and the loop its
  // callback uses. Keep stream_ last.
  fs::path base_, root_, outside_;
  std::vector<Batch> batches_;
  RunLoop loop_;
  SerialQueue queue_{"test.events", Qos::userInitiated};
  std::unique_ptr<FileEvents> stream_;
};

// ---- What a change reports ---------------------------------------------------------------------

struct ChangeCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and made of
  // characters the test framework accepts there.
  const char* name;
  // Runs before the stream starts, so what it creates must not show up in the reports. It may be
  // null when the change needs no preparation.
  std::function<void(const fs::path& root, const fs::path& outside)> setup;
  std::function<void(const fs::path& root, const fs::path& outside)> change;
  std::vector<std::string> folders;  // relative to the root; "" is the root itself
};

class ChangeTable : public FileEventsTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeTable, ReportsExactlyTheFoldersHoldingTheChangedEntries) {
  const ChangeCase& c = GetParam();
  fs::create_directories(root_ / "a");
  fs::create_directories(root_ / "b");
  // Made before the start so that it is already watched when its file is written; otherwise that
  // write could go unnoticed and the test would wait in vain.
  fs::create_directories(root_ / "sentinel");
  if (c.setup) c.setup(root_, outside_);
  start({str(root_)});
  c.change(root_, outside_);
  std::set<std::string> expected;
  // The root needs its own case: joining a path with an empty string adds a trailing separator,
  // and that text would not match the reported one.
  for (const std::string& rel : c.folders) expected.insert(rel.empty() ? str(root_) : str(root_ / rel));
  for (const std::string& f : expected) ASSERT_TRUE(waitForReport(f)) << f;
  // Events are delivered in order: once a later change is seen, every report of the change is in.
  writeFile(root_ / "sentinel" / "s");
  ASSERT_TRUE(waitForReport(str(root_ / "sentinel")));
  expected.insert(str(root_ / "sentinel"));
  // Equality works in both directions: a missing folder fails, and so does an extra one. For
  // DeepFile the set is a/x/y/z and sentinel, so a report of a or a/x would fail the test.
  EXPECT_EQ(reportedPaths(), expected);
  for (const Batch& b : batches_)
    for (std::uint32_t f : b.flags) EXPECT_EQ(f, 0u);
}

// A move across the root's border names just the inside folder, since the outside one is under no
// root. A move within the tree names both ends, and a change to a folder entry is reported at its
// parent.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangeTable,
    ::testing::Values(
        ChangeCase{"CreateFile", nullptr, [](auto& r, auto&) { writeFile(r / "a" / "f.txt"); }, {"a"}},
        ChangeCase{"CreateFileInTheRoot", nullptr, [](auto& r, auto&) { writeFile(r / "f.txt"); }, {""}},
        ChangeCase{"AppendToFile", [](auto& r, auto&) { writeFile(r / "a" / "f"); },
                   [](auto& r, auto&) { writeFile(r / "a" / "f", "more"); }, {"a"}},
        ChangeCase{"ChangeAttributes", [](auto& r, auto&) { writeFile(r / "a" / "f"); },
                   [](auto& r, auto&) { ::chmod((r / "a" / "f").c_str(), 0600); }, {"a"}},
        ChangeCase{"RenameInPlace", [](auto& r, auto&) { writeFile(r / "a" / "f"); },
                   [](auto& r, auto&) { fs::rename(r / "a" / "f", r / "a" / "g"); }, {"a"}},
        ChangeCase{"MoveBetweenFolders", [](auto& r, auto&) { writeFile(r / "a" / "f"); },
                   [](auto& r, auto&) { fs::rename(r / "a" / "f", r / "b" / "f"); }, {"a", "b"}},
        ChangeCase{"DeleteFile", [](auto& r, auto&) { writeFile(r / "b" / "f"); },
                   [](auto& r, auto&) { fs::remove(r / "b" / "f"); }, {"b"}},
        ChangeCase{"MoveFileIn", [](auto&, auto& o) { writeFile(o / "f"); },
                   [](auto& r, auto& o) { fs::rename(o / "f", r / "a" / "f"); }, {"a"}},
        ChangeCase{"MoveFileOut", [](auto& r, auto&) { writeFile(r / "a" / "f"); },
                   [](auto& r, auto& o) { fs::rename(r / "a" / "f", o / "f"); }, {"a"}},
        ChangeCase{"CreateFolder", nullptr, [](auto& r, auto&) { fs::create_directory(r / "a" / "new"); }, {"a"}},
        ChangeCase{"DeleteFolder", [](auto& r, auto&) { fs::create_directories(r / "b" / "sub"); },
                   [](auto& r, auto&) { fs::remove(r / "b" / "sub"); }, {"b"}},
        ChangeCase{"DeepFile", [](auto& r, auto&) { fs::create_directories(r / "a" / "x" / "y" / "z"); },
                   [](auto& r, auto&) { writeFile(r / "a" / "x" / "y" / "z" / "f"); }, {"a/x/y/z"}},
        ChangeCase{"FileIsNotAFolder", [](auto& r, auto&) { writeFile(r / "a" / "f"); },
                   [](auto& r, auto&) { writeFile(r / "a" / "f", "y"); }, {"a"}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(FileEventsTest, ChangesWithinTheLatencyShareOneBatch) {
  fs::create_directories(root_ / "a");
  fs::create_directories(root_ / "b");
  FileEvents::Options o;
  // A full second leaves room for the four writes below to fall into one delivery. They touch two
  // folders, so the first batch must hold two paths, not four.
  o.latency = 1.0;
  start({str(root_)}, o);
  writeFile(root_ / "a" / "1");
  writeFile(root_ / "b" / "1");
  writeFile(root_ / "a" / "2");
  writeFile(root_ / "a" / "1", "again");
  ASSERT_TRUE(loop_.runUntil([&] { return !batches_.empty(); }, kGenerous));
  std::set<std::string> first(batches_[0].paths.begin(), batches_[0].paths.end());
  EXPECT_EQ(first, (std::set<std::string>{str(root_ / "a"), str(root_ / "b")}));
}

TEST_F(FileEventsTest, NoDeferDeliversTheFirstChangeAtOnce) {
  FileEvents::Options o;
  o.latency = 3600;  // a deferred delivery would never come within the wait
  o.noDefer = true;
  start({str(root_)}, o);
  writeFile(root_ / "f");
  EXPECT_TRUE(waitForReport(str(root_)));
}

// ---- Folders appearing and going away ---------------------------------------------------------

TEST_F(FileEventsTest, SubtreeMovedInIsReportedAtItsParentAndWatched) {
  fs::create_directories(root_ / "a");
  fs::create_directories(outside_ / "tree" / "x" / "y");
  start({str(root_)});
  ASSERT_EQ(stream_->watchCount(), 2u);
  fs::rename(outside_ / "tree", root_ / "a" / "tree");
  ASSERT_TRUE(waitForReport(str(root_ / "a")));
  // The two folders from the start plus tree, tree/x and tree/x/y. The wait matters: a file
  // written before y is watched would produce no event.
  ASSERT_TRUE(waitForWatchCount(5));
  writeFile(root_ / "a" / "tree" / "x" / "y" / "new.txt");
  EXPECT_TRUE(waitForReport(str(root_ / "a" / "tree" / "x" / "y")));
}

TEST_F(FileEventsTest, FoldersCreatedInQuickSuccessionAreAllWatched) {
  start({str(root_)});
  // The levels are made one right after the other, so a child can exist before its parent is
  // watched and no event announces it. The stream has to find it by reading the parent. Root and
  // four levels make five.
  fs::create_directories(root_ / "n1" / "n2" / "n3" / "n4");
  ASSERT_TRUE(waitForWatchCount(5));
  EXPECT_TRUE(touchUntilReported(root_ / "n1" / "n2" / "n3" / "n4"));
  EXPECT_FALSE(reportsOf(str(root_)).empty());
}

TEST_F(FileEventsTest, RemovedFoldersAreUnwatched) {
  fs::create_directories(root_ / "a" / "sub" / "deeper");
  start({str(root_)});
  ASSERT_EQ(stream_->watchCount(), 4u);
  // The figure covers the whole process, so the test compares it with a value taken before the
  // removal. Of root, a, sub and deeper, the last two go: 4 becomes 2 and the shared figure drops
  // by 2.
  std::size_t inUse = FileEvents::watchesInUse();
  fs::remove_all(root_ / "a" / "sub");
  ASSERT_TRUE(waitForWatchCount(2));
  EXPECT_EQ(FileEvents::watchesInUse(), inUse - 2);
  EXPECT_TRUE(waitForReport(str(root_ / "a")));
}

TEST_F(FileEventsTest, SubtreeMovedAwayIsUnwatchedAndNotReportedUnderItsOldPath) {
  fs::create_directories(root_ / "a" / "tree" / "x");
  fs::create_directories(root_ / "sentinel");
  start({str(root_)});
  ASSERT_EQ(stream_->watchCount(), 5u);
  fs::rename(root_ / "a" / "tree", outside_ / "tree");
  // An inotify watch follows the folder itself, not its path, so a moved folder goes on sending
  // events until its watch is removed. The write below waits for the count to fall from 5 to 3,
  // and the sentinel write after it marks when its events would be in.
  ASSERT_TRUE(waitForWatchCount(3));
  writeFile(outside_ / "tree" / "x" / "f");
  writeFile(root_ / "sentinel" / "s");
  ASSERT_TRUE(waitForReport(str(root_ / "sentinel")));
  for (const std::string& p : reportedPaths()) EXPECT_EQ(p.find("tree"), std::string::npos) << p;
}

TEST_F(FileEventsTest, RenamedFolderIsWatchedUnderItsNewName) {
  fs::create_directories(root_ / "a" / "old" / "x");
  start({str(root_)});
  ASSERT_EQ(stream_->watchCount(), 4u);
  fs::rename(root_ / "a" / "old", root_ / "a" / "new");
  ASSERT_TRUE(waitForReport(str(root_ / "a")));
  // The count is 4 before and after the rename, so it cannot tell when the new name is in use.
  // Repeated changes under the new path can.
  ASSERT_TRUE(touchUntilReported(root_ / "a" / "new" / "x"));
  EXPECT_EQ(stream_->watchCount(), 4u);
  EXPECT_TRUE(reportsOf(str(root_ / "a" / "old" / "x")).empty());
}

TEST_F(FileEventsTest, DeletedRootIsReportedAndUnwatched) {
  fs::create_directories(root_ / "a");
  start({str(root_)});
  fs::remove_all(root_);
  // The root's parent is not watched, so the loss must be noticed through the root's own watch,
  // and the report names the root itself with no flags.
  ASSERT_TRUE(waitForWatchCount(0));
  EXPECT_TRUE(waitForReport(str(root_)));
  for (std::uint32_t f : reportsOf(str(root_))) EXPECT_EQ(f, 0u);
}

// ---- Which folders are watched ---------------------------------------------------------------

TEST_F(FileEventsTest, DeepTreesAreWatchedWithoutDepthLimit) {
  fs::path deep = root_;
  // One-letter names keep the full path short enough for the system's path limit at this depth;
  // the root adds one more watch, 301 in all.
  constexpr int kDepth = 300;
  for (int i = 0; i < kDepth; ++i) deep /= "d";
  fs::create_directories(deep);
  start({str(root_)});
  EXPECT_EQ(stream_->watchCount(), static_cast<std::size_t>(kDepth + 1));
  writeFile(deep / "f");
  EXPECT_TRUE(waitForReport(str(deep)));
}

TEST_F(FileEventsTest, LinksToFoldersAreNotFollowedButALinkedRootIs) {
  fs::create_directories(outside_ / "target" / "sub");
  fs::create_directory_symlink(outside_ / "target", root_ / "link");
  fs::create_directories(root_ / "real");
  fs::path linkedRoot = base_ / "rootlink";
  fs::create_directory_symlink(root_ / "real", linkedRoot);
  start({str(root_), str(linkedRoot)});
  // root, root/real (once: the linked root is the same folder)
  EXPECT_EQ(stream_->watchCount(), 2u);
  // The change behind the link comes first and the root's second, so a report of the target would
  // be in by the time the root's is seen.
  writeFile(outside_ / "target" / "sub" / "f");
  writeFile(root_ / "f");
  ASSERT_TRUE(waitForReport(str(root_)));
  for (const std::string& p : reportedPaths()) EXPECT_EQ(p.find("target"), std::string::npos) << p;
}

TEST_F(FileEventsTest, SkippedFoldersAreNotWatched) {
  fs::create_directories(root_ / ".git" / "objects");
  fs::create_directories(root_ / "web" / "node_modules" / "pkg");
  fs::create_directories(root_ / "src" / "lib");
  // The skip test runs on the stream's thread while the test body reads the set, hence the mutex.
  // Shared ownership keeps it alive for as long as a copy of the skip function exists.
  struct Asked {
    std::mutex mutex;
    std::set<std::string> rels;
  };
  auto asked = std::make_shared<Asked>();
  FileEvents::Options o = fast();
  o.skip = [asked, root = str(root_)](const std::string& r, const std::string& rel) {
    EXPECT_EQ(r, root);
    std::lock_guard lock(asked->mutex);
    asked->rels.insert(rel);
    // The first condition catches .git, the second a hidden folder further down such as
    // src/.cache, the third web/node_modules.
    return rel.starts_with(".") || rel.find("/.") != std::string::npos || rel.ends_with("node_modules");
  };
  start({str(root_)}, o);
  // root, web, src, src/lib
  EXPECT_EQ(stream_->watchCount(), 4u);
  {
    // Neither .git/objects nor web/node_modules/pkg is in the set: a skipped folder is not
    // entered, so nothing below it is asked about. The root is not asked about either. The lock
    // ends with this block, as the skip test needs it again when .cache appears.
    std::lock_guard lock(asked->mutex);
    EXPECT_EQ(asked->rels, (std::set<std::string>{".git", "web", "web/node_modules", "src", "src/lib"}));
  }
  // A skipped folder that appears later is not watched either; its parent still reports it.
  fs::create_directories(root_ / "src" / ".cache");
  ASSERT_TRUE(waitForReport(str(root_ / "src")));
  EXPECT_EQ(stream_->watchCount(), 4u);
}

TEST_F(FileEventsTest, FolderRefusedAtFirstIsWatchedOnceItCanBeRead) {
  fs::create_directories(root_ / "open");
  fs::create_directories(root_ / "private" / "sub");
  // sub is made before the permissions go, and they go before the start, so the first pass is the
  // one that is refused.
  fs::permissions(root_ / "private", fs::perms::none);
  test::FileModes modes;  // the stream's thread is held to the modes too
  if (!modes.applies()) GTEST_SKIP() << "file modes cannot be applied to this thread";
  start({str(root_)});
  EXPECT_EQ(stream_->watchCount(), 2u);  // root, open

  // Made readable: the folder and what is under it are watched, and the folder is reported, as
  // what is in it was never read.
  fs::permissions(root_ / "private", fs::perms::owner_all);
  ASSERT_TRUE(waitForReport(str(root_ / "private")));
  ASSERT_TRUE(waitForWatchCount(4u));
  // Exactly one report, with no flags: gaining access late is an ordinary change, not a request to
  // rescan.
  EXPECT_EQ(reportsOf(str(root_ / "private")), std::vector<std::uint32_t>{0});
  writeFile(root_ / "private" / "sub" / "new.txt");
  EXPECT_TRUE(waitForReport(str(root_ / "private" / "sub")));
}

TEST_F(FileEventsTest, RefusedRootIsTriedAgainWhenAsked) {
  // No watched folder sees a change of the place's own folder: it is tried again on request.
  fs::create_directories(root_ / "a");
  fs::permissions(root_, fs::perms::none);
  test::FileModes modes;
  if (!modes.applies()) GTEST_SKIP() << "file modes cannot be applied to this thread";
  start({str(root_)});
  EXPECT_EQ(stream_->watchCount(), 0u);
  stream_->retryRefused();  // still refused: nothing changes
  fs::permissions(root_, fs::perms::owner_all);
  stream_->retryRefused();
  // The root and a. The root is reported as well, since its contents could not be read during the
  // first pass.
  ASSERT_TRUE(waitForWatchCount(2u));
  ASSERT_TRUE(waitForReport(str(root_)));
  writeFile(root_ / "a" / "f");
  EXPECT_TRUE(waitForReport(str(root_ / "a")));
}

TEST_F(FileEventsTest, NestedRootsShareTheirWatches) {
  fs::create_directories(root_ / "inner" / "x");
  start({str(root_), str(root_ / "inner")});
  // root, inner and inner/x. Separate watches for each root would make five.
  EXPECT_EQ(stream_->watchCount(), 3u);
  writeFile(root_ / "inner" / "x" / "f");
  ASSERT_TRUE(waitForReport(str(root_ / "inner" / "x")));
}

TEST_F(FileEventsTest, MissingRootsAndNoRootsReportNothing) {
  fs::create_directories(root_ / "sentinel");
  start({str(base_ / "missing"), str(root_)});
  // The missing root neither stops the stream from being created nor takes a watch: the two are
  // root and sentinel. The exact set below shows it is not reported either.
  EXPECT_EQ(stream_->watchCount(), 2u);
  writeFile(root_ / "sentinel" / "f");
  ASSERT_TRUE(waitForReport(str(root_ / "sentinel")));
  EXPECT_EQ(reportedPaths(), (std::set<std::string>{str(root_ / "sentinel")}));

  auto empty = FileEvents::create({}, queue_, recorder(), fast());
  ASSERT_TRUE(empty);
  // With no roots there is nothing to wait for, and that counts as success rather than a timeout.
  EXPECT_TRUE(empty->waitUntilWatching(kGenerous));
  EXPECT_EQ(empty->watchCount(), 0u);
  EXPECT_TRUE(empty->roots().empty());
}

// ---- The watch budget --------------------------------------------------------------------------

TEST_F(FileEventsTest, RootBeyondTheBudgetIsReportedOnceForRescan) {
  for (const char* d : {"a", "b", "c", "d"}) fs::create_directories(root_ / d);
  // Set before the start, because the first pass is what uses it up: root and four folders want
  // five watches and three are allowed.
  FileEvents::setWatchBudget(3);
  EXPECT_EQ(FileEvents::watchBudget(), 3u);
  start({str(root_)});
  EXPECT_EQ(stream_->watchCount(), 3u);
  EXPECT_EQ(FileEvents::watchesInUse(), 3u);
  ASSERT_TRUE(waitForReport(str(root_)));
  // Two folders went without a watch, yet there is a single report. It names the root and not
  // those folders, and its flag asks for everything below to be scanned.
  EXPECT_EQ(reportsOf(str(root_)), (std::vector<std::uint32_t>{FileEvents::kMustScanSubDirs}));
  batches_.clear();
  // New folders cannot be watched either; that is not reported again.
  fs::create_directories(root_ / "e");
  fs::create_directories(root_ / "f" / "g");
  writeFile(root_ / "file");
  ASSERT_TRUE(waitForReport(str(root_)));
  for (const Batch& b : batches_)
    for (std::uint32_t f : b.flags) EXPECT_EQ(f, 0u);
  EXPECT_EQ(FileEvents::watchesInUse(), 3u);
}

TEST_F(FileEventsTest, BudgetIsSharedByAllStreamsOfTheProcess) {
  fs::path other = base_ / "other";
  fs::create_directories(root_ / "a");
  fs::create_directories(other / "a");
  FileEvents::setWatchBudget(3);
  start({str(root_)});
  EXPECT_EQ(stream_->watchCount(), 2u);
  auto second = FileEvents::create({str(other)}, queue_, recorder(), fast());
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->waitUntilWatching(kGenerous));
  // The first stream holds 2 of the 3, so one is left for other and none for other/a. The shortage
  // is reported for the second stream's root alone.
  EXPECT_EQ(second->watchCount(), 1u);
  EXPECT_EQ(FileEvents::watchesInUse(), 3u);
  ASSERT_TRUE(waitForReport(str(other)));
  EXPECT_EQ(reportsOf(str(other)), (std::vector<std::uint32_t>{FileEvents::kMustScanSubDirs}));
  EXPECT_TRUE(reportsOf(str(root_)).empty());
  // Destroying a stream gives its watches back by the time reset returns: 3 less 1 leaves 2, and
  // the first stream's 2 bring it to zero.
  second.reset();
  EXPECT_EQ(FileEvents::watchesInUse(), 2u);
  stream_.reset();
  EXPECT_EQ(FileEvents::watchesInUse(), 0u);
}

TEST(FileEventsBudget, DefaultIsHalfTheUsersKernelLimit) {
  // This test has no fixture, so it selects the default itself instead of relying on what ran
  // before. The division drops any remainder: a limit of 65536 gives 32768.
  FileEvents::setWatchBudget(0);
  std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
  std::size_t limit = 0;
  if (!(in >> limit)) GTEST_SKIP() << "no inotify limit to read";
  EXPECT_EQ(FileEvents::watchBudget(), limit / 2);
}

// ---- Dropped events ------------------------------------------------------------------------------

TEST_F(FileEventsTest, OverflowReportsEveryRootAndWatchesAgain) {
  std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
  long queueLimit = 0;
  // The flood below makes one call per queue slot and 100 more, so a very large limit would take
  // too long.
  if (!(in >> queueLimit) || queueLimit <= 0 || queueLimit > 1000000) GTEST_SKIP() << "queue limit unknown";
  // Nothing changes in this root. It must be reported all the same, because an overflow event does
  // not say which folders lost changes.
  fs::path second = base_ / "second";
  fs::create_directories(root_ / "a");
  fs::create_directories(second);
  writeFile(root_ / "a" / "f1");
  writeFile(root_ / "a" / "f2");

  // The skip test runs on the stream's thread: holding it there lets the kernel queue fill.
  auto reached = std::make_shared<std::promise<void>>();
  std::future<void> blockerReached = reached->get_future();
  auto gate = std::make_shared<std::promise<void>>();
  // The skip test keeps this future and not the gate. If the test leaves early, the gate is
  // destroyed with it, and a broken promise ends the wait too, so the stream's thread is not held
  // for good.
  std::shared_future<void> open = gate->get_future().share();
  auto once = std::make_shared<std::atomic<bool>>(false);
  FileEvents::Options o = fast();
  o.skip = [reached, open, once](const std::string&, const std::string& rel) {
    if (rel == "blocker") {
      // blocker is asked about again when the tree is watched anew after the overflow, and setting
      // a promise twice throws. The later call also passes the wait below at once, as the gate is
      // open by then.
      if (!once->exchange(true)) reached->set_value();
      open.wait();
    }
    return false;
  };
  start({str(root_), str(second)}, o);
  ASSERT_EQ(stream_->watchCount(), 3u);
  // Created after the start on purpose: during the first pass it would hold the stream's thread
  // and start would time out.
  fs::create_directory(root_ / "blocker");
  // The flood must not begin until the stream's thread is held, or it could empty the queue as
  // fast as the loop fills it.
  ASSERT_EQ(blockerReached.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Alternate between two files: the kernel merges only identical consecutive events.
  for (long i = 0; i < queueLimit + 100; ++i) ::utimensat(AT_FDCWD, (root_ / "a" / (i % 2 ? "f1" : "f2")).c_str(), nullptr, 0);
  gate->set_value();

  ASSERT_TRUE(loop_.runUntil(
      [&] { return !reportsOf(str(root_)).empty() && !reportsOf(str(second)).empty(); }, kGenerous));
  // One flagged report is enough. The root may also have plain reports, for instance for the
  // creation of blocker, so not each value carries the flag.
  auto hasFlag = [](const std::vector<std::uint32_t>& v) {
    for (std::uint32_t f : v)
      if (f & FileEvents::kMustScanSubDirs) return true;
    return false;
  };
  EXPECT_TRUE(hasFlag(reportsOf(str(root_))));
  EXPECT_TRUE(hasFlag(reportsOf(str(second))));
  // Everything is watched again, the folder that appeared meanwhile included.
  ASSERT_TRUE(waitForWatchCount(4));
  // The count of four covers root, a, blocker and second; this shows that the new watch on blocker
  // also delivers.
  EXPECT_TRUE(touchUntilReported(root_ / "blocker"));
}

// ---- Stopping ------------------------------------------------------------------------------------

TEST_F(FileEventsTest, StoppedStreamDeliversNothingMore) {
  fs::create_directories(root_ / "a");
  // Atomic because the callback does not run on the test's thread, and shared so that the
  // callback's copy stays valid on its own.
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto stopped = FileEvents::create(
      {str(root_)}, queue_, [calls](std::vector<std::string>, std::vector<std::uint32_t>) { ++*calls; }, fast());
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(stopped->waitUntilWatching(kGenerous));
  writeFile(root_ / "a" / "before");  // may or may not be delivered before the stop
  stopped->stop();
  // Read after stop has returned: from here on the number must not move, whether or not the first
  // write was delivered.
  int atStop = calls->load();
  EXPECT_EQ(stopped->watchCount(), 0u);
  start({str(root_)});  // a live stream over the same folder shows when the change was seen
  writeFile(root_ / "a" / "after");
  ASSERT_TRUE(waitForReport(str(root_ / "a")));
  // An empty task run through the same queue waits for what was queued ahead of it, so a late call
  // to the stopped stream's callback would be counted before the check.
  queue_.sync([] {});
  EXPECT_EQ(calls->load(), atStop);
}

TEST_F(FileEventsTest, CallbackMayStopItsOwnStream) {
  fs::create_directories(root_ / "a");
  auto calls = std::make_shared<std::atomic<int>>(0);
  // The callback needs the stream's address, which does not exist until create returns. It is
  // stored before the first change below, so the callback does not find it null.
  auto holder = std::make_shared<std::atomic<FileEvents*>>(nullptr);
  auto own = FileEvents::create(
      {str(root_)}, queue_,
      [calls, holder, this](std::vector<std::string>, std::vector<std::uint32_t>) {
        ++*calls;
        holder->load()->stop();
        // Posted after stop has returned, so the made-up path "stopped" proves that stopping from
        // inside the callback does not deadlock. It goes straight into batches_, where
        // waitForReport finds it like a folder.
        loop_.post([this] { batches_.push_back({{"stopped"}, {0}}); });
      },
      fast());
  ASSERT_TRUE(own);
  holder->store(own.get());
  ASSERT_TRUE(own->waitUntilWatching(kGenerous));
  writeFile(root_ / "a" / "f");
  ASSERT_TRUE(waitForReport("stopped"));
  // A second stream over the same folder shows when the next change has been seen; the first one's
  // count must still be 1 by then.
  start({str(root_)});
  writeFile(root_ / "a" / "g");
  ASSERT_TRUE(waitForReport(str(root_ / "a")));
  queue_.sync([] {});
  EXPECT_EQ(calls->load(), 1);
  EXPECT_EQ(own->watchCount(), 0u);
}

}  // namespace
}  // namespace qvn

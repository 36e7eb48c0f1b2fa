// The index store end to end: the real run loop, real inotify and the real search, over a
// place in a temporary folder. Waits are condition waits with generous time-outs; the time a
// change takes to reach a search is checked against the stream latency plus the notification
// delay (with room for slow, instrumented builds).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "engine/ParsedQuery.h"
#include "engine/RootIndex.h"
#include "platform/AtomicFile.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "platform/RunLoop.h"
#include "tests/support/FileModes.h"
#include "tests/support/StoreKit.h"

extern char** environ;

namespace qvn {
namespace {

namespace fs = std::filesystem;
using test::makeDir;
using test::TempDir;
using test::writeFile;

constexpr double kTimeout = 60;     // seconds; only reached when something is broken
constexpr double kLatency = 0.3;    // the stream latency these tests run with
constexpr double kSlack = 3.0;      // scheduling and instrumented builds

double monotonic() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class IndexStoreE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    MainLoop::setMain(&loop);
    place = tmp / "place";
    makeDir(place);
    makeDir(tmp / "home");
    token = Notify::observe(kIndexChangedNotification, [this] { ++changes; });
  }
  void TearDown() override {
    store.reset();
    Notify::remove(token);
    MainLoop::setMain(nullptr);
  }

  IndexStore::Config config() {
    IndexStore::Config c;
    c.home = tmp / "home";
    c.supportDir = tmp / "support";
    c.loop = &loop;
    c.eventLatency = kLatency;
    c.volumes = [] { return std::vector<Volume>{}; };
    c.status = &status;
    c.applicationFolders = std::vector<std::string>{};
    return c;
  }

  // Starts a store over `place` and waits until its first scan is in and it watches.
  void startAndWait() {
    store = std::make_unique<IndexStore>(config());
    store->setFixedRoots({place});
    store->start();
    ASSERT_TRUE(loop.runUntil([&] { return scanned(); }, kTimeout));
    ASSERT_TRUE(store->waitUntilWatching(kTimeout));
  }

  bool scanned() {
    for (const LocationInfo& r : status.locations())
      if (r.path == place && !r.scanning && r.lastScan) return true;
    return false;
  }

  // The paths a search for `text` finds (nullopt when it never answered).
  std::optional<std::set<std::string>> find(const std::string& text) {
    SearchRequest request;
    request.query = ParsedQuery::parse(text);
    std::optional<std::set<std::string>> found;
    store->search(request, [&](SearchResult result) {
      std::set<std::string> ids;
      for (const ResultSection& s : result.sections)
        for (const ResultItem& item : s.items) ids.insert(item.id);
      found = ids;
    });
    loop.runUntil([&] { return found.has_value(); }, kTimeout);
    return found;
  }

  // Searches again after every change notification until `wanted` holds; returns the seconds
  // it took, or nullopt.
  std::optional<double> waitFor(const std::string& text,
                                const std::function<bool(const std::set<std::string>&)>& wanted) {
    const double start = monotonic();
    while (monotonic() - start < kTimeout) {
      int seen = changes;
      auto found = find(text);
      if (found && wanted(*found)) return monotonic() - start;
      loop.runUntil([&] { return changes != seen; }, kTimeout - (monotonic() - start));
    }
    return std::nullopt;
  }

  static auto has(std::string path) {
    return [path](const std::set<std::string>& ids) { return ids.count(path) > 0; };
  }
  static auto lacks(std::string path) {
    return [path](const std::set<std::string>& ids) { return ids.count(path) == 0; };
  }

  RunLoop loop;
  IndexStatus status;
  TempDir tmp;
  std::string place;
  std::unique_ptr<IndexStore> store;
  std::uint64_t token = 0;
  int changes = 0;
};

TEST_F(IndexStoreE2E, CreatedRenamedDeletedAndMovedInFilesReachTheSearch) {
  writeFile(place + "/old/readme.txt");
  startAndWait();
  const double limit = kLatency + IndexStore::kChangeDelay + kSlack;

  writeFile(place + "/old/zebrafinch.txt");
  auto took = waitFor("zebrafinch", has(place + "/old/zebrafinch.txt"));
  ASSERT_TRUE(took) << "created";
  EXPECT_LT(*took, limit);

  fs::rename(place + "/old/zebrafinch.txt", place + "/old/kingfisher.txt");
  took = waitFor("kingfisher", has(place + "/old/kingfisher.txt"));
  ASSERT_TRUE(took) << "renamed";
  EXPECT_LT(*took, limit);
  EXPECT_EQ(find("zebrafinch"), std::set<std::string>{});

  fs::remove(place + "/old/kingfisher.txt");
  took = waitFor("kingfisher", lacks(place + "/old/kingfisher.txt"));
  ASSERT_TRUE(took) << "deleted";
  EXPECT_LT(*took, limit);

  // A whole tree moved in from outside the place, and a new folder filled at once.
  writeFile(tmp / "outside/tree/deeper/hummingbird.txt");
  fs::rename(tmp / "outside/tree", place + "/tree");
  took = waitFor("hummingbird", has(place + "/tree/deeper/hummingbird.txt"));
  ASSERT_TRUE(took) << "moved in";
  EXPECT_LT(*took, limit);

  makeDir(place + "/fresh/inner");
  writeFile(place + "/fresh/inner/pelican.txt");
  ASSERT_TRUE(waitFor("pelican", has(place + "/fresh/inner/pelican.txt"))) << "new folder";

  // And the tree moved away again.
  fs::rename(place + "/tree", tmp / "outside/back");
  ASSERT_TRUE(waitFor("hummingbird", lacks(place + "/tree/deeper/hummingbird.txt"))) << "moved out";
}

TEST_F(IndexStoreE2E, FolderMovedInOverAFolderIsSearchedWhole) {
  writeFile(place + "/site/current/pages/oldpage.txt");
  writeFile(place + "/site/staging/pages/newpage.txt");
  writeFile(place + "/site/staging/cormorant.txt");
  makeDir(place + "/site/next");
  writeFile(place + "/drafts/next/pages/heron.txt");
  startAndWait();
  ASSERT_EQ(find("newpage"), std::set<std::string>{place + "/site/staging/pages/newpage.txt"});

  // The swap a deployment makes: the live folder aside, the new one in its place, at once.
  fs::rename(place + "/site/current", place + "/site/previous");
  fs::rename(place + "/site/staging", place + "/site/current");
  auto took = waitFor("newpage", [&](const std::set<std::string>& ids) {
    return ids == std::set<std::string>{place + "/site/current/pages/newpage.txt"};
  });
  ASSERT_TRUE(took) << "swapped in";
  EXPECT_EQ(find("oldpage"), std::set<std::string>{place + "/site/previous/pages/oldpage.txt"});
  EXPECT_EQ(find("cormorant"), std::set<std::string>{place + "/site/current/cormorant.txt"});

  // A folder moved straight over an empty folder of the same name (mv -T).
  fs::rename(place + "/drafts/next", place + "/site/next");
  took = waitFor("heron", [&](const std::set<std::string>& ids) {
    return ids == std::set<std::string>{place + "/site/next/pages/heron.txt"};
  });
  ASSERT_TRUE(took) << "moved over an empty folder";
}

TEST_F(IndexStoreE2E, FolderThatBecomesReadableIsIndexedAndFollowed) {
  writeFile(place + "/private/osprey.txt");
  fs::permissions(place + "/private", fs::perms::none);
  test::FileModes modes;  // the store's threads are held to the modes too
  if (!modes.applies()) GTEST_SKIP() << "file modes cannot be applied to this thread";
  startAndWait();
  EXPECT_EQ(find("osprey"), std::set<std::string>{});

  // Its permissions change: it is read and watched from then on.
  fs::permissions(place + "/private", fs::perms::owner_all);
  ASSERT_TRUE(waitFor("osprey", has(place + "/private/osprey.txt")));
  writeFile(place + "/private/egret.txt");
  EXPECT_TRUE(waitFor("egret", has(place + "/private/egret.txt")));
}

TEST_F(IndexStoreE2E, PlaceThatBecomesReadableIsFollowedAfterARebuild) {
  // Nothing watched sees the place's own folder change; the rebuild reads it and watches it.
  writeFile(place + "/inner/osprey.txt");
  fs::permissions(place, fs::perms::none);
  test::FileModes modes;
  if (!modes.applies()) GTEST_SKIP() << "file modes cannot be applied to this thread";
  startAndWait();
  EXPECT_EQ(find("osprey"), std::set<std::string>{});
  fs::permissions(place, fs::perms::owner_all);
  store->rebuildAll();
  ASSERT_TRUE(waitFor("osprey", has(place + "/inner/osprey.txt")));
  writeFile(place + "/inner/egret.txt");
  EXPECT_TRUE(waitFor("egret", has(place + "/inner/egret.txt")));
}

TEST_F(IndexStoreE2E, PlaceThatDisappearsKeepsItsListUntilItReturns) {
  writeFile(place + "/albatross.txt");
  startAndWait();
  ASSERT_EQ(find("albatross"), std::set<std::string>{place + "/albatross.txt"});

  // The folder goes away (an unmounted drive): events arrive and the list is refreshed.
  fs::rename(place, tmp / "unmounted");
  store->refreshLocations();
  ASSERT_TRUE(loop.runUntil([&] {
    for (const LocationInfo& r : status.locations())
      if (r.path == place) return !r.connected;
    return false;
  }, kTimeout));
  loop.runFor(kLatency + IndexStore::kChangeDelay + 0.5);  // any events of the removal land
  EXPECT_EQ(find("albatross"), std::set<std::string>{place + "/albatross.txt"});
  EXPECT_EQ(store->inspect().roots.at(place), 1);
  EXPECT_TRUE(store->inspect().watched.empty());

  // Back again: scanned once more and watched.
  fs::rename(tmp / "unmounted", place);
  writeFile(place + "/puffin.txt");
  store->refreshLocations();
  ASSERT_TRUE(waitFor("puffin", has(place + "/puffin.txt")));
  EXPECT_EQ(store->inspect().watched, std::vector<std::string>{place});
}

TEST_F(IndexStoreE2E, TreeMovedInBeyondTheWatchBudgetIsIndexed) {
  for (int i = 0; i < 5; ++i) writeFile(place + "/small" + std::to_string(i) + "/a.txt");
  startAndWait();
  // Room for a few more folders only: a tree of 150 folders moved in cannot be watched whole.
  FileEvents::setWatchBudget(FileEvents::watchesInUse() + 10);
  for (int i = 0; i < 150; ++i) writeFile(tmp / ("bulk/d" + std::to_string(i) + "/wren" + std::to_string(i) + ".txt"));
  fs::rename(tmp / "bulk", place + "/bulk");
  auto took = waitFor("wren149", has(place + "/bulk/d149/wren149.txt"));
  FileEvents::setWatchBudget(0);
  ASSERT_TRUE(took);
  auto all = find("wren");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 150u);
}

TEST_F(IndexStoreE2E, ScanRequestedTwiceRunsOnce) {
  for (int i = 0; i < 3000; ++i) writeFile(place + "/f" + std::to_string(i), "");
  auto admissions = std::make_shared<std::atomic<int>>(0);
  IndexStore::Config c = config();
  c.volumeUUID = [admissions](const std::string& p) {
    ++*admissions;
    return Volumes::uuidForPath(p);
  };
  store = std::make_unique<IndexStore>(c);
  store->setFixedRoots({place});
  store->start();
  ASSERT_TRUE(loop.runUntil([&] { return scanned(); }, kTimeout));
  ASSERT_EQ(admissions->load(), 1);
  store->scan(place);
  store->scan(place);
  ASSERT_TRUE(loop.runUntil([&] { return store->inspect().scanning.empty() && admissions->load() > 1; }, kTimeout));
  store->syncQueues();
  loop.runFor(0.2);
  EXPECT_EQ(admissions->load(), 2);
}

TEST_F(IndexStoreE2E, SavedIndexesAreSearchableBeforeTheFirstRefresh) {
  for (int i = 0; i < 50; ++i) writeFile(place + "/osprey" + std::to_string(i) + ".txt");
  startAndWait();
  store->saveNow();
  store.reset();

  // Next run, with the place in the stored list (a fixed list is only read by the first
  // refresh): the place is gone for now, so only the saved index can answer.
  fs::rename(place, tmp / "away");
  Defaults::reload();
  Defaults::set("roots", RootConfig::encodeList({{place, true, true}}));
  store = std::make_unique<IndexStore>(config());
  // A search started the moment the saved indexes are reported loaded.
  std::optional<std::set<std::string>> found;
  status.subscribe([&](IndexStatus::Change c) {
    if (c != IndexStatus::Change::loaded) return;
    SearchRequest request;
    request.query = ParsedQuery::parse("osprey");
    store->search(request, [&](SearchResult result) {
      found.emplace();
      for (const ResultSection& s : result.sections)
        for (const ResultItem& item : s.items) found->insert(item.id);
    });
  });
  store->start();
  ASSERT_TRUE(loop.runUntil([&] { return found.has_value(); }, kTimeout));
  EXPECT_EQ(found->size(), 50u);
  EXPECT_EQ(found->count(place + "/osprey7.txt"), 1u);
}

// ---------------------------------------------------------------------------------------------
// A process killed while it saves leaves the previous index file whole.

constexpr const char* kSaverDir = "QVN_SAVER_DIR";

// Run only as the child of KilledWhileSavingLeavesAWholeFile: changes the place and saves its
// index over and over, writing one byte to fd 3 after each save, until it is killed. Changes
// are handed to the store directly, so nearly all its time goes to refreshing and saving.
TEST(IndexStoreSaver, DISABLED_SaveForever) {
  const char* dir = std::getenv(kSaverDir);
  if (!dir) GTEST_SKIP();
  const std::string root = dir, place = root + "/place";
  RunLoop loop;
  MainLoop::setMain(&loop);
  IndexStatus status;
  test::FakeStreams streams;
  IndexStore::Config c;
  c.home = root + "/home";
  c.supportDir = root + "/support";
  c.loop = &loop;
  c.volumes = [] { return std::vector<Volume>{}; };
  c.status = &status;
  c.mountInfo = "";
  c.streams = streams.factory();
  IndexStore store(c);
  store.setFixedRoots({place});
  store.start();
  loop.runUntil([&] {
    return !status.locations().empty() && status.locations()[0].lastScan.has_value();
  }, kTimeout);
  for (int i = 0;; ++i) {
    writeFile(place + "/churn" + std::to_string(i % 7) + ".txt", std::to_string(i));
    streams.deliverNow({place}, {0});
    store.saveNow();
    if (::write(3, "s", 1) != 1) return;
  }
}

// Tells when a temporary file appears in a folder (inotify, read in blocking mode).
class TempFileWatch {
 public:
  explicit TempFileWatch(const std::string& dir) : fd_(::inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE);
  }
  ~TempFileWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Returns once a file whose name holds ".tmp-" was created (or the watch failed).
  void waitForTemporaryFile() {
    alignas(inotify_event) char buf[4096];
    while (fd_ >= 0) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if (e->len > 0 && std::string_view(e->name).find(".tmp-") != std::string_view::npos) return;
        p += sizeof(inotify_event) + e->len;
      }
    }
  }

 private:
  int fd_;
};

TEST(IndexStoreKill, KilledWhileSavingLeavesAWholeFile) {
  TempDir tmp;
  const std::string place = tmp / "place";
  for (int i = 0; i < 20000; ++i) writeFile(place + "/d" + std::to_string(i % 40) + "/file" + std::to_string(i), "");
  const std::string file = tmp / ("support/Index/" + IndexStore::indexFileName(place));
  makeDir(tmp / "childtmp");

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (!v.starts_with("TMPDIR=") && !v.starts_with(std::string(kSaverDir) + "=")) env.push_back(v);
  }
  env.push_back(std::string(kSaverDir) + "=" + tmp.path());
  env.push_back("TMPDIR=" + (tmp / "childtmp"));  // the child's own temporary folders stay in ours
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe");
  std::vector<std::string> argv{self, "--gtest_filter=IndexStoreSaver.DISABLED_SaveForever",
                                "--gtest_also_run_disabled_tests"};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  // Even rounds kill the child the moment a save creates its temporary file (inside a write);
  // odd rounds spread the kill over the child's save cycle. The checks hold wherever it lands.
  const std::string indexDir = fs::path(file).parent_path();
  makeDir(indexDir);
  int interrupted = 0;  // rounds whose kill left a temporary file behind
  for (int round = 0; round < 8; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closed first: the read end may be fd 3 itself.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, args.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // Let it save a few times (more each round).
    int saves = 0;
    double first = 0, last = 0;
    char byte;
    while (saves < 3 + round) {
      if (::read(fds[0], &byte, 1) != 1) break;
      last = monotonic();
      if (saves++ == 0) first = last;
    }
    if (round % 2 == 0) {
      TempFileWatch(indexDir).waitForTemporaryFile();
    } else {
      double cycle = saves > 1 ? (last - first) / (saves - 1) : 0;
      std::this_thread::sleep_for(std::chrono::duration<double>(cycle * round / 8));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    ASSERT_GE(saves, 3 + round) << "the child stopped saving";
    ASSERT_TRUE(WIFSIGNALED(status));

    for (const auto& e : fs::directory_iterator(indexDir))
      if (e.path().filename().string().find(".tmp-") != std::string::npos) ++interrupted;
    std::optional<std::string> bytes = AtomicFile::read(file);
    ASSERT_TRUE(bytes) << "round " << round;
    std::unique_ptr<RootIndex> index = RootIndex::decode(*bytes);
    ASSERT_NE(index, nullptr) << "round " << round;
    EXPECT_EQ(index->path, place);
    EXPECT_GE(index->aliveCount(), 20000 + 40);
  }
  RecordProperty("interruptedWrites", interrupted);
}

}  // namespace
}  // namespace qvn

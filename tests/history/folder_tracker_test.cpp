/*
 * These tests drive a FolderTracker through recording, listing, pinning, hiding, saving and
 * loading while the test itself controls time and background work. The fixture installs a virtual
 * loop as the main loop, empties the support folder and the defaults, and builds the tracker on
 * first use, so a test can prepare files, environment or defaults beforehand. Delayed saves run
 * when the loop is advanced; recent-documents readings run when the test releases them, and their
 * results need one more turn of the loop. Results are checked through the published lists, the
 * score table, a count of change signals and the history file decoded from disk.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Lang.h"
#include "history/FolderTracker.h"
#include "history/FoldersFile.h"
#include "platform/AtomicFile.h"
#include "platform/Defaults.h"
#include "platform/FrontApp.h"
#include "platform/MainLoop.h"
#include "platform/Notify.h"
#include "platform/Paths.h"
#include "platform/SaveTrouble.h"
#include "tests/support/FileModes.h"
#include "tests/support/ScopedEnv.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

// A main loop with a virtual clock: nothing runs until the test advances the clock.
class VirtualLoop final : public MainLoop {
 public:
  // A posted task is due at the current clock value, so it waits for the next advance, even one of
  // zero seconds, and does not run inside post().
  void post(Task task) override { add(0, 0, std::move(task)); }
  Cancellable after(double seconds, Task task) override { return add(seconds, 0, std::move(task)); }
  Cancellable every(double seconds, Task task) override { return add(seconds, seconds, std::move(task)); }
  double now() const override { return clock_; }
  double wallNow() const override { return wallBase_ + clock_; }

  // Shifts the base rather than the clock, so items already queued keep their due times. With the
  // clock at 20, setting the wall to 1000 stores 980, and wallNow() then gives 1000.
  void setWallNow(double wall) { wallBase_ = wall - clock_; }
  // Moves the clock forward, running every item that falls due on the way, in time order.
  void advance(double seconds) {
    // The target is fixed before any task runs. Work that a task adds is still run in this call if
    // it falls due by then: every(1) followed by advance(3) runs three times.
    const double target = clock_ + seconds;
    for (;;) {
      // The items are not kept sorted, so each round searches for the earliest one afresh. Equal
      // due times are settled by seq, which makes tasks for the same moment run in the order they
      // were added.
      auto next = std::min_element(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
      });
      if (next == items_.end() || next->due > target) break;
      // The item is moved out and erased before its task runs, because the task may add items and
      // make the vector reallocate, which would invalidate a reference or iterator into it.
      Item item = std::move(*next);
      items_.erase(next);
      // A cancelled item is dropped without moving the clock to its due time.
      if (item.flag->load()) continue;
      // The clock is set before the task runs, so now() inside the task reads its due time and a
      // delay it asks for counts from there, not from the end of the advance.
      clock_ = item.due;
      item.task();
      // The flag is read a second time because the task may have cancelled its own repetition
      // while it ran.
      if (item.interval > 0 && !item.flag->load()) {
        // Counting from the old due time keeps repetitions free of drift. The fresh seq puts the
        // item behind others already waiting for the same moment.
        item.due += item.interval;
        item.seq = seq_++;
        items_.push_back(std::move(item));
      }
    }
    // The clock reaches the target even when nothing was due, so successive advances add up.
    clock_ = target;
  }
  void runPending() { advance(0); }

 private:
  struct Item {
    // Measured on the loop's own clock, not in wall time.
    double due;
    std::uint64_t seq;
    // Zero means the item runs once; a repeating item needs a positive value.
    double interval;
    Task task;
    // Shared with the Cancellable handed to the caller, so a cancellation reaches the item
    // wherever it has been moved in the queue.
    std::shared_ptr<std::atomic<bool>> flag;
  };
  Cancellable add(double delay, double interval, Task task) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    items_.push_back(Item{clock_ + delay, seq_++, interval, std::move(task), flag});
    return Cancellable(flag);
  }

  double clock_ = 0;
  double wallBase_ = 1.7e9;
  std::uint64_t seq_ = 0;
  std::vector<Item> items_;
};

// The wall time at which each test starts. A visit recorded at kT0 has age zero until the loop
// advances, which is what lets scores be compared with exact values.
constexpr double kT0 = 1.7e9;
constexpr double kDay = 86400;

// Asks the user database, not an environment variable, and gives an empty string when there is no
// entry for the current user.
std::string loginName() {
  passwd* pw = getpwuid(getuid());
  return pw && pw->pw_name ? pw->pw_name : "";
}

// "~" at the front stands for home, "<user>" for the login name.
std::string expand(std::string s) {
  // Only a leading tilde is replaced, so the tildes inside "com~apple~CloudDocs" survive. A lone
  // "~" becomes home itself, since substr(1) is then empty.
  if (s.starts_with("~")) s = Paths::home() + s.substr(1);
  if (auto at = s.find("<user>"); at != std::string::npos) s.replace(at, 6, loginName());
  return s;
}

std::vector<std::string> paths(const std::vector<FolderStat>& stats) {
  std::vector<std::string> out;
  for (const FolderStat& s : stats) out.push_back(s.path);
  return out;
}

// The result points into the given vector, so it is valid only while that vector lives and is not
// changed. A null result means the path is not listed.
const FolderStat* find(const std::vector<FolderStat>& stats, const std::string& path) {
  for (const FolderStat& s : stats)
    if (s.path == path) return &s;
  return nullptr;
}

class TrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loop has to be in place before a tracker exists, because the tracker's delayed saves run
    // on it.
    MainLoop::setMain(&loop_);
    loop_.setWallNow(kT0);
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing, whereas create_directories
    // below throws, so a test does not go on without its folder.
    fs::remove_all(Paths::supportDir(), ec);
    fs::create_directories(Paths::supportDir());
    fs::remove(Defaults::path(), ec);
    // Reloading after the file is gone keeps values set by an earlier test from carrying over.
    Defaults::reload();
    // Taken once here, so a test that changes HOME afterwards must spell out its paths instead of
    // using home_.
    home_ = Paths::home();
  }
  void TearDown() override {
    // The tracker goes first, while the loop it was working with is still installed.
    tracker_.reset();
    MainLoop::setMain(nullptr);
  }

  // No file manager in front; the recent-documents readings wait in `readings_` until the test
  // runs them, so each test decides when a reading finishes.
  FolderTracker::Sources sources() {
    FolderTracker::Sources s;
    s.background = [this](std::function<void()> work) { readings_.push_back(std::move(work)); };
    return s;
  }
  // Finishes the readings started so far; their results reach the tracker at the loop's next turn.
  void runReadings() {
    // The queue is emptied before the readings run, so one that starts another adds to readings_
    // and not to the vector being walked. The new one waits for the next call.
    std::vector<std::function<void()>> readings = std::move(readings_);
    readings_.clear();
    for (auto& r : readings) r();
  }

  // Builds the tracker at the first call, and again after tracker_.reset(), which is how a test
  // sees what a new tracker picks up from the defaults. The signal count is not reset, and because
  // the subscription follows construction it covers later changes only.
  FolderTracker& tracker() {
    if (!tracker_) {
      tracker_ = std::make_unique<FolderTracker>(sources());
      tracker_->subscribe([this] { ++signals_; });
    }
    return *tracker_;
  }

  // Reads the disk each time, so it shows what has been saved and not what the tracker holds in
  // memory. A missing file gives nullopt.
  std::optional<FolderTracker::Saved> fileNow() {
    std::optional<std::string> bytes = AtomicFile::read(FoldersFile::path());
    if (!bytes) return std::nullopt;
    return FoldersFile::decode(*bytes);
  }

  // A failed ASSERT leaves only this helper, not the calling test, and it requires a void return
  // type.
  void writeFile(const std::string& bytes) { ASSERT_TRUE(AtomicFile::write(FoldersFile::path(), bytes)); }

  // Declared before tracker_, and members are destroyed in reverse order, so the loop and the
  // queued readings outlive the tracker that uses them.
  VirtualLoop loop_;
  std::vector<std::function<void()>> readings_;
  std::unique_ptr<FolderTracker> tracker_;
  // One recomputation publishes three lists and so adds three; changing the tracking setting adds
  // one.
  int signals_ = 0;
  std::string home_;
};

// ---- Recording -----------------------------------------------------------------------------

TEST_F(TrackerTest, VisitsWithin300SecondsMergeIntoTheLaterTime) {
  FolderTracker& t = tracker();
  const std::string docs = home_ + "/Documents";
  // The trailing slash is dropped before paths are compared, so this and the next call are visits
  // to the same folder.
  t.record(docs + "/", kT0);
  t.record(docs, kT0 + 100);
  ASSERT_EQ(paths(t.recent()), std::vector<std::string>{docs});
  EXPECT_EQ(t.recent()[0].visits, 1);
  EXPECT_EQ(t.recent()[0].last, kT0 + 100);

  // The window moves with the stored time. This visit is 399.5 s after the first one but 299.5 s
  // after the stored kT0 + 100, so it merges.
  t.record(docs, kT0 + 100 + 299.5);  // still inside the window of the stored time
  EXPECT_EQ(t.recent()[0].visits, 1);
  EXPECT_EQ(t.recent()[0].last, kT0 + 399.5);

  // The limit itself lies outside the window. The second visit also moves the folder to the
  // frequent list, which is why recent ends up empty.
  t.record(docs, kT0 + 399.5 + 300);  // exactly 300 s later: a new visit
  ASSERT_EQ(paths(t.frequent()), std::vector<std::string>{docs});
  EXPECT_EQ(t.frequent()[0].visits, 2);
  EXPECT_EQ(t.frequent()[0].last, kT0 + 699.5);
  EXPECT_TRUE(t.recent().empty());
}

TEST_F(TrackerTest, EarlierVisitMergesWithoutMovingTheTimeBack) {
  FolderTracker& t = tracker();
  t.record("/srv/data", kT0);
  // A visit from before the stored time merges however old it is: the difference is negative and
  // so below 300 s. The stored time stays at the later of the two.
  t.record("/srv/data", kT0 - 30 * kDay);
  t.record("/srv/data", kT0 - 299);
  ASSERT_EQ(t.recent().size(), 1u);
  EXPECT_EQ(t.recent()[0].visits, 1);
  EXPECT_EQ(t.recent()[0].last, kT0);
}

TEST_F(TrackerTest, MergeLooksAtTheLastVisitOfThePathOnly) {
  FolderTracker& t = tracker();
  t.record("/srv/a", kT0);
  t.record("/srv/a", kT0 + 400);  // second visit
  t.record("/srv/b", kT0 + 401);
  // Measured from +400 the gap is 100 s and merges; measured from 0 it would be 500 s and count as
  // a third visit. The visit to /srv/b in between shows that the search goes by path and not by
  // the latest entry overall.
  t.record("/srv/a", kT0 + 500);  // merges into the visit at +400, not the one at 0
  const FolderStat* a = find(t.frequent(), "/srv/a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->visits, 2);
  EXPECT_EQ(a->last, kT0 + 500);
}

TEST_F(TrackerTest, OnlyOneTrailingSlashIsDropped) {
  FolderTracker& t = tracker();
  // Becomes "/srv/x/", while the next path becomes "/srv/x". They differ, so two folders are
  // listed, the later one first.
  t.record("/srv/x//", kT0);
  t.record("/srv/x/", kT0 + 1000);
  EXPECT_EQ(paths(t.recent()), (std::vector<std::string>{"/srv/x", "/srv/x/"}));
}

TEST_F(TrackerTest, TimeThatIsNoNumberIsRefused) {
  FolderTracker& t = tracker();
  t.record("/srv/x", std::numeric_limits<double>::quiet_NaN());
  t.record("/srv/x", std::numeric_limits<double>::infinity());
  EXPECT_TRUE(t.recent().empty());
  // The refusal comes before any recomputation, so observers hear nothing.
  EXPECT_EQ(signals_, 0);
}

struct KeepCase {
  const char* name;
  const char* path;  // "~" = home, "<user>" = login name
  bool kept;
};

// The session's runtime folder, where GVFS mounts the desktop's network shares ("gvfs/").
constexpr const char* kRuntimeDir = "/run/user/1000";

class WorthKeepingTest : public TrackerTest, public ::testing::WithParamInterface<KeepCase> {
 protected:
  void SetUp() override {
    // Set before the tracker is built, so the gvfs rows do not depend on the session that runs the
    // tests.
    env_.set("XDG_RUNTIME_DIR", kRuntimeDir);
    TrackerTest::SetUp();
  }
  test::ScopedEnv env_;
};

TEST_P(WorthKeepingTest, DecidesWhetherAPathIsRecorded) {
  FolderTracker& t = tracker();
  const std::string path = expand(GetParam().path);
  t.record(path, kT0);
  // Mirrors the rule that one closing slash is dropped. The size check leaves "/" whole instead of
  // turning it into an empty string.
  std::string stored = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
  if (GetParam().kept) {
    EXPECT_EQ(paths(t.recent()), std::vector<std::string>{stored});
    EXPECT_EQ(signals_, 3);
  } else {
    EXPECT_TRUE(t.recent().empty());
    EXPECT_TRUE(t.scoreTable().empty());
    EXPECT_EQ(signals_, 0) << "a refused path computes nothing";
  }
}

// The rows show that matching works on whole path components: "/tmp" is refused but "/tmpfiles/x"
// is kept. Some rules cover only the contents or only the folder itself: "/Library" is kept while
// "/Library/Fonts" is not, and "/media" is refused while a disk mounted below it is kept. Each
// row's name becomes part of a test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, WorthKeepingTest,
    ::testing::Values(
        KeepCase{"Root", "/", false},
        KeepCase{"RootTwice", "//", false},
        KeepCase{"UsersFolder", "/home", false},
        KeepCase{"UsersFolderWithSlash", "/home/", false},
        KeepCase{"VolumesContainer", "/Volumes", false},
        KeepCase{"MntContainer", "/mnt", false},
        KeepCase{"MediaContainer", "/media/<user>", false},
        KeepCase{"RunMediaContainer", "/run/media/<user>", false},
        KeepCase{"Private", "/private/var/tmp", false},
        KeepCase{"System", "/System/Applications", false},
        KeepCase{"SharedLibraryInside", "/Library/Fonts", false},
        KeepCase{"GitFolder", "/srv/repo/.git", false},
        KeepCase{"InsideTrash", "/srv/.Trash/old", false},
        KeepCase{"DotDot", "/srv/../etc", false},
        KeepCase{"HiddenInHome", "~/.config/app", false},
        KeepCase{"HomeLibraryCaches", "~/Library/Caches", false},
        KeepCase{"Relative", "srv/x", false},
        KeepCase{"Empty", "", false},
        KeepCase{"OneDriveInHomeLibrary", "~/Library/CloudStorage/OneDrive-Personal", true},
        KeepCase{"CloudDocs", "~/Library/Mobile Documents/com~apple~CloudDocs/Notes", true},
        KeepCase{"SharedLibraryItself", "/Library", true},
        KeepCase{"HomeLibraryItself", "~/Library", true},
        KeepCase{"Home", "~", true},
        KeepCase{"OtherUser", "/home/someone", true},
        KeepCase{"Volume", "/Volumes/Disk", true},
        KeepCase{"MntVolume", "/mnt/Disk", true},
        KeepCase{"MediaVolume", "/media/<user>/Disk/", true},
        KeepCase{"Applications", "/Applications", true},
        KeepCase{"DotInsideName", "/srv/a.b", true},
        // The system's own folders, themselves and everything in them.
        KeepCase{"Tmp", "/tmp", false},
        KeepCase{"BrowserDownloadInTmp", "/tmp/mozilla_user0", false},
        KeepCase{"Proc", "/proc", false},
        KeepCase{"ProcSelf", "/proc/self/fd", false},
        KeepCase{"Sys", "/sys/class/net", false},
        KeepCase{"Dev", "/dev", false},
        KeepCase{"DevShm", "/dev/shm", false},
        KeepCase{"Run", "/run", false},
        KeepCase{"DocumentPortal", "/run/user/1000/doc/3f2a", false},
        KeepCase{"GvfsFolderItself", "/run/user/1000/gvfs", false},
        KeepCase{"Var", "/var", false},
        KeepCase{"VarLog", "/var/log/apt", false},
        KeepCase{"Etc", "/etc", false},
        KeepCase{"EtcApt", "/etc/apt", false},
        KeepCase{"UsrShareDoc", "/usr/share/doc", false},
        KeepCase{"Boot", "/boot/grub", false},
        KeepCase{"Snap", "/snap", false},
        KeepCase{"SnapApp", "/snap/firefox/current", false},
        KeepCase{"Bin", "/bin", false},
        KeepCase{"Sbin", "/sbin", false},
        KeepCase{"Lib", "/lib", false},
        KeepCase{"Lib32", "/lib32/x", false},
        KeepCase{"Lib64", "/lib64", false},
        KeepCase{"Libx32", "/libx32/gconv", false},
        KeepCase{"MediaItself", "/media", false},
        KeepCase{"RunMediaItself", "/run/media", false},
        KeepCase{"UsersItself", "/Users", false},
        KeepCase{"NotUtf8", "/srv/caf\xE9", false},
        KeepCase{"CutUtf8", "/srv/\xE2\x82", false},
        // Exceptions, and names that only begin like a system folder.
        KeepCase{"RunMediaVolume", "/run/media/<user>/Disk/Photos", true},
        KeepCase{"GvfsShare", "/run/user/1000/gvfs/smb-share:server=nas,share=docs", true},
        KeepCase{"InsideGvfsShare", "/run/user/1000/gvfs/sftp:host=box/home/u/Projects", true},
        KeepCase{"InsideHome", "~/Projects", true},
        KeepCase{"TmpAsPrefixOfAName", "/tmpfiles/x", true},
        KeepCase{"VarAsPrefixOfAName", "/variety", true},
        KeepCase{"Opt", "/opt/project", true},
        KeepCase{"Srv", "/srv/data", true},
        KeepCase{"Utf8Name", "/srv/caf\xC3\xA9", true}),
    [](const ::testing::TestParamInfo<KeepCase>& info) { return std::string(info.param.name); });

TEST_F(TrackerTest, AHomeInsideASystemFolderIsStillTheUsers) {
  test::ScopedEnv env;
  // Home now lies below /var, whose contents are otherwise refused. Being inside home lifts that
  // rule, but hidden folders and the home Library's caches stay refused, and so do /var/home and
  // its other users.
  env.set("HOME", "/var/home/me");
  FolderTracker& t = tracker();
  for (const char* p : {"/var/home/me", "/var/home/me/Projects", "/var/home/other", "/var/home",
                        "/var/home/me/.cache", "/var/home/me/Library/Caches"})
    t.record(p, kT0);
  std::vector<std::string> kept = paths(t.recent());
  // All visits carry the same time, so their order in the list is not what this test checks;
  // sorting makes the comparison independent of it.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"/var/home/me", "/var/home/me/Projects"}));
}

struct GvfsCase {
  const char* name;
  const char* runtimeDir;  // XDG_RUNTIME_DIR, nullptr for unset
  const char* path;
  bool kept;
};

class GvfsShareTest : public TrackerTest, public ::testing::WithParamInterface<GvfsCase> {};

// Only shares below the "gvfs" folder of the current runtime folder are kept. That folder must be
// an absolute path, may end in a slash, and may lie in a place that is itself refused: with
// "/tmp/xdg-me" the share is kept while "/tmp/xdg-me/cache" is not.
TEST_P(GvfsShareTest, SharesFollowTheSessionsRuntimeFolder) {
  test::ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", GetParam().runtimeDir);
  FolderTracker& t = tracker();
  t.record(GetParam().path, kT0);
  EXPECT_EQ(t.recent().size(), GetParam().kept ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GvfsShareTest,
    ::testing::Values(
        GvfsCase{"Share", "/run/user/1000", "/run/user/1000/gvfs/smb-share:server=nas,share=d", true},
        GvfsCase{"RuntimeFolderWithClosingSlash", "/run/user/1000/", "/run/user/1000/gvfs/dav:host=x", true},
        GvfsCase{"AnotherUsersShares", "/run/user/1000", "/run/user/1001/gvfs/smb-share:server=nas", false},
        GvfsCase{"NoRuntimeFolder", nullptr, "/run/user/1000/gvfs/smb-share:server=nas", false},
        GvfsCase{"EmptyRuntimeFolder", "", "/run/user/1000/gvfs/smb-share:server=nas", false},
        GvfsCase{"RelativeRuntimeFolder", "run/user/1000", "/run/user/1000/gvfs/smb-share:server=nas", false},
        GvfsCase{"RuntimeFolderOutsideRun", "/tmp/xdg-me", "/tmp/xdg-me/gvfs/sftp:host=box", true},
        GvfsCase{"RuntimeFolderOutsideRunItself", "/tmp/xdg-me", "/tmp/xdg-me/cache", false}),
    [](const ::testing::TestParamInfo<GvfsCase>& info) { return std::string(info.param.name); });

TEST_F(TrackerTest, TheCapDropsTheEarliestRecordedVisitWhateverItsTime) {
  // 5000 visits on file: the first recorded is the newest by time.
  FolderTracker::Saved saved;
  saved.visits.push_back({"/srv/first", kT0 + kDay});
  // i runs from 1 to 4999, and 4999 = 7 * 714 + 1, so remainder 1 occurs 715 times and the others
  // 714 times. With the first visit that makes 5000.
  for (int i = 1; i < 5000; ++i)
    saved.visits.push_back({"/srv/other" + std::to_string(i % 7), kT0 - 1000.0 * i});
  saved.seeded = true;
  saved.seenDocs["recently-used.xbel"] = {"/srv/doc"};
  writeFile(FoldersFile::encode(saved));

  FolderTracker& t = tracker();
  t.start();
  ASSERT_EQ(t.scoreTable().count("/srv/first"), 1u);
  EXPECT_EQ(t.scoreTable().at("/srv/other1").first, 715);

  // The 5001st visit pushes out the one at the front. "/srv/first" has the newest time of all, so
  // its loss shows that the order of recording decides, not age.
  t.record("/srv/new", kT0);
  FolderTracker::ScoreTable scores = t.scoreTable();
  EXPECT_EQ(scores.count("/srv/first"), 0u);
  EXPECT_EQ(scores.at("/srv/new").first, 1);
  int total = 0;
  for (const auto& [path, entry] : scores) total += entry.first;
  EXPECT_EQ(total, 5000);

  loop_.advance(FolderTracker::saveDelay);
  std::optional<FolderTracker::Saved> onDisk = fileNow();
  ASSERT_TRUE(onDisk);
  ASSERT_EQ(onDisk->visits.size(), 5000u);
  // The entry for i = 1 has moved to the front, so the file keeps the order in which visits were
  // recorded.
  EXPECT_EQ(onDisk->visits.front().path, "/srv/other1");
  EXPECT_EQ(onDisk->visits.back().path, "/srv/new");
}

// ---- Lists ---------------------------------------------------------------------------------

TEST_F(TrackerTest, SecondVisitMovesAFolderFromRecentToFrequent) {
  FolderTracker& t = tracker();
  t.record("/srv/a", kT0 - 1000);
  EXPECT_EQ(paths(t.recent()), std::vector<std::string>{"/srv/a"});
  EXPECT_TRUE(t.frequent().empty());
  // Exactly 300 s after the first visit, which is just enough to count as a second one.
  t.record("/srv/a", kT0 - 700);
  EXPECT_EQ(paths(t.frequent()), std::vector<std::string>{"/srv/a"});
  EXPECT_TRUE(t.recent().empty());
}

TEST_F(TrackerTest, FrequentHoldsTenBestScoresAndTheRestFallBackToRecent) {
  FolderTracker& t = tracker();
  // Eleven folders visited twice; folder i's visits are i days old, so folder 0 scores best.
  for (int i = 10; i >= 0; --i) {
    std::string p = "/srv/f" + std::to_string(i);
    // The older visit of each pair has to come first. The other way round it would merge into the
    // newer one and leave the folder with a single visit.
    t.record(p, kT0 - i * kDay - 1000);
    t.record(p, kT0 - i * kDay);
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) expected.push_back("/srv/f" + std::to_string(i));
  EXPECT_EQ(paths(t.frequent()), expected);
  // Folder 10 has two visits but the lowest score, about 1.22 (2 * 2^(-10/14)), so it gets no
  // place among the ten. Recent takes it in, which shows that recent is not limited to folders
  // with one visit.
  EXPECT_EQ(paths(t.recent()), std::vector<std::string>{"/srv/f10"});
  for (std::size_t i = 1; i < t.frequent().size(); ++i)
    EXPECT_GT(t.frequent()[i - 1].score, t.frequent()[i].score);
}

TEST_F(TrackerTest, RecentHoldsFifteenNewestFirst) {
  FolderTracker& t = tracker();
  // The visits are only 10 s apart but belong to different paths, so none of them merge. The
  // fifteen newest are r19 down to r5.
  for (int i = 0; i < 20; ++i) t.record("/srv/r" + std::to_string(i), kT0 + i * 10);
  ASSERT_EQ(t.recent().size(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(t.recent()[i].path, "/srv/r" + std::to_string(19 - i));
}

TEST_F(TrackerTest, StatCarriesNameCrumbsAndExistence) {
  const std::string there = home_ + "/Projects/Alpha";
  // The folder has to exist before the visit is recorded, since existence is part of the list
  // entry computed at that moment.
  fs::create_directories(there);
  const std::string file = home_ + "/Projects/notes.txt";
  ASSERT_TRUE(AtomicFile::write(file, "x"));
  FolderTracker& t = tracker();
  t.record(there, kT0);
  t.record(home_ + "/Gone/Away", kT0 - 10);
  t.record(file, kT0 - 20);
  ASSERT_EQ(t.recent().size(), 3u);
  const FolderStat& alpha = t.recent()[0];
  EXPECT_EQ(alpha.name, "Alpha");
  // The crumbs name the containing folders, with home shown by its label, and leave out the folder
  // itself.
  EXPECT_EQ(alpha.crumbs, "Home \u203A Projects");
  EXPECT_TRUE(alpha.exists);
  // One visit of age zero weighs 2^0, so exact comparison works here.
  EXPECT_EQ(alpha.score, 1.0);
  EXPECT_EQ(alpha.id(), there);
  EXPECT_FALSE(t.recent()[1].exists) << "a missing folder stays listed, not existing";
  EXPECT_TRUE(t.recent()[2].exists) << "a file counts as existing";
}

TEST_F(TrackerTest, WeightHalvesEveryFourteenDays) {
  FolderTracker& t = tracker();
  struct Case {
    // The weight is 2^(-age / 14 days). A negative age is a visit dated in the future; it is not
    // capped at 1, so 14 days ahead gives 2.
    double age;
    double weight;
  } cases[] = {{0, 1}, {14 * kDay, 0.5}, {28 * kDay, 0.25}, {-14 * kDay, 2}};
  for (std::size_t i = 0; i < std::size(cases); ++i)
    t.record("/srv/w" + std::to_string(i), kT0 - cases[i].age);
  FolderTracker::ScoreTable scores = t.scoreTable();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(scores.at("/srv/w" + std::to_string(i)).second, cases[i].weight);
  }
}

TEST_F(TrackerTest, ScoresDecayAsTheClockMoves) {
  FolderTracker& t = tracker();
  t.record("/srv/a", kT0 - 14 * kDay);
  t.record("/srv/a", kT0);
  // The visit 14 days old gives 0.5 and the new one 1. After another 14 days they give 0.25 and
  // 0.5, hence 0.75 below.
  EXPECT_DOUBLE_EQ(t.scoreTable().at("/srv/a").second, 1.5);
  EXPECT_DOUBLE_EQ(t.frequent()[0].score, 1.5);
  loop_.advance(14 * kDay);
  EXPECT_DOUBLE_EQ(t.scoreTable().at("/srv/a").second, 0.75);
  // The published lists keep their scores until the next change.
  EXPECT_DOUBLE_EQ(t.frequent()[0].score, 1.5);
  // Hiding a path that was never visited changes no list, but it forces the recomputation that
  // brings the published scores up to date.
  t.hide("/srv/none");
  EXPECT_DOUBLE_EQ(t.frequent()[0].score, 0.75);
}

// ---- Pins, hiding, clearing ----------------------------------------------------------------

TEST_F(TrackerTest, PinnedFolderLeavesTheOtherListsAndScoresFiveMore) {
  FolderTracker& t = tracker();
  t.record("/srv/a", kT0 - 1000);
  t.record("/srv/a", kT0);
  t.record("/srv/b", kT0);
  t.pin("/srv/a");
  t.pin("/srv/never");
  EXPECT_TRUE(t.frequent().empty());
  EXPECT_EQ(paths(t.recent()), std::vector<std::string>{"/srv/b"});
  ASSERT_EQ(paths(t.pinnedStats()), (std::vector<std::string>{"/srv/a", "/srv/never"}));
  EXPECT_EQ(t.pinnedStats()[0].visits, 2);
  const FolderStat& never = t.pinnedStats()[1];
  EXPECT_EQ(never.visits, 0);
  // The list entry of a pin without visits shows zero, while the score table below gives the same
  // path 5: the bonus for pins belongs to the table.
  EXPECT_EQ(never.score, 0);
  EXPECT_EQ(never.last, 0);
  EXPECT_EQ(never.name, "never");

  FolderTracker::ScoreTable scores = t.scoreTable();
  EXPECT_EQ(scores.at("/srv/never"), std::make_pair(0, 5.0));
  EXPECT_EQ(scores.at("/srv/a").first, 2);
  // Five for the pin, 1 for the visit made now, and just under 1 for the one 1000 s old, about
  // 6.9994 in all.
  EXPECT_DOUBLE_EQ(scores.at("/srv/a").second, 5 + 1 + std::exp2(-1000 / FolderTracker::halfLife));
  EXPECT_EQ(scores.at("/srv/b"), std::make_pair(1, 1.0));
}

TEST_F(TrackerTest, PinningAPinnedPathDoesNothingAtAll) {
  FolderTracker& t = tracker();
  t.pin("/srv/a");
  // Lets the save from the first pin happen and then removes the file, so a save caused by the
  // second pin would show up as a new file.
  loop_.advance(FolderTracker::saveDelay);
  ASSERT_TRUE(fileNow());
  fs::remove(FoldersFile::path());
  signals_ = 0;
  t.pin("/srv/a");
  loop_.advance(10);
  EXPECT_EQ(signals_, 0);
  EXPECT_FALSE(fs::exists(FoldersFile::path())) << "no save";
  EXPECT_EQ(t.pinned(), std::vector<std::string>{"/srv/a"});
}

TEST_F(TrackerTest, HistoryThatCannotBeSavedIsReported) {
  FolderTracker& t = tracker();
  // Empties reports left by earlier work, so the list taken at the end holds only this test's.
  SaveTrouble::take();
  test::FileModes modes;
  // The test relies on a refused write, so it is skipped when permission bits would not bind the
  // running thread.
  if (!modes.applies()) GTEST_SKIP() << "file modes cannot be applied to this thread";
  const std::string folder = fs::path(FoldersFile::path()).parent_path().string();
  // Without write permission no file can be created in the folder, though it can still be read and
  // entered.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  t.pin("/srv/a");
  loop_.advance(FolderTracker::saveDelay);
  // Restored before the checks, so a failing check does not leave a folder that the next SetUp
  // cannot empty.
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_FALSE(fileNow());
  // The report names the folder that could not be written to, not the history file.
  EXPECT_EQ(SaveTrouble::take(), std::vector<std::string>{folder});
}

struct MoveCase {
  const char* name;
  const char* path;
  // Added to the pin's index, and the sum is held within the list. "a" at index 0 moved by 1000
  // lands on index 2 and swaps with "c", giving c, b, a.
  int by;
  std::vector<std::string> after;
  bool changes;  // recomputes and saves
};

class MovePinTest : public TrackerTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MovePinTest, SwapsWithTheClampedNeighbour) {
  FolderTracker& t = tracker();
  // Relative names are enough because pinning does not apply the path rules that recording does.
  for (const char* p : {"a", "b", "c"}) t.pin(p);
  loop_.advance(FolderTracker::saveDelay);
  fs::remove(FoldersFile::path());
  signals_ = 0;
  t.movePin(GetParam().path, GetParam().by);
  EXPECT_EQ(t.pinned(), GetParam().after);
  EXPECT_EQ(paths(t.pinnedStats()), GetParam().after);
  // Moving the first pin up swaps it with itself. The order stays, but the lists are still
  // published and saved; only a path that is not pinned is ignored completely.
  EXPECT_EQ(signals_, GetParam().changes ? 3 : 0);
  loop_.advance(FolderTracker::saveDelay);
  EXPECT_EQ(fs::exists(FoldersFile::path()), GetParam().changes);
}

// The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
// It tests that the clamping copes with the extreme value.
INSTANTIATE_TEST_SUITE_P(
    Table, MovePinTest,
    ::testing::Values(MoveCase{"FirstUp", "a", -1, {"a", "b", "c"}, true},
                      MoveCase{"LastDown", "c", 1, {"a", "b", "c"}, true},
                      MoveCase{"FirstDown", "a", 1, {"b", "a", "c"}, true},
                      MoveCase{"LastUp", "c", -1, {"a", "c", "b"}, true},
                      MoveCase{"FarBeyondTheEnd", "a", 1000, {"c", "b", "a"}, true},
                      MoveCase{"FarBeforeTheStart", "c", -2147483647 - 1, {"c", "b", "a"}, true},
                      MoveCase{"NotPinned", "z", 1, {"a", "b", "c"}, false}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST_F(TrackerTest, UnpinRemovesEveryCopyAndAlwaysRecomputes) {
  // Duplicates can only come from the file.
  FolderTracker::Saved saved;
  saved.pinned = {"/srv/a", "/srv/b", "/srv/a"};
  saved.seeded = true;
  writeFile(FoldersFile::encode(saved));
  FolderTracker& t = tracker();
  t.start();
  // Each copy of a pin adds its own 5, so the duplicate gives 10 without any visit.
  EXPECT_EQ(t.scoreTable().at("/srv/a").second, 10.0);
  signals_ = 0;
  t.unpin("/srv/a");
  EXPECT_EQ(t.pinned(), std::vector<std::string>{"/srv/b"});
  EXPECT_EQ(signals_, 3);
  // Unlike pinning a path twice, unpinning one that is not pinned still publishes all three lists.
  t.unpin("/srv/zzz");
  EXPECT_EQ(signals_, 6);
}

TEST_F(TrackerTest, HiddenFolderLeavesTheListsUntilItsNextVisit) {
  FolderTracker& t = tracker();
  t.record("/srv/a", kT0 - 1000);
  t.record("/srv/a", kT0);
  t.record("/srv/b", kT0);
  t.hide("/srv/a");
  t.hide("/srv/b");
  EXPECT_TRUE(t.frequent().empty());
  EXPECT_TRUE(t.recent().empty());
  EXPECT_EQ(t.scoreTable().at("/srv/a").first, 2) << "hidden folders still score";
  // Only 10 s after the last visit, so the count stays at 1 and the folder returns to recent, not
  // to frequent.
  t.record("/srv/b", kT0 + 10);  // merges, but still counts as a visit
  EXPECT_EQ(paths(t.recent()), std::vector<std::string>{"/srv/b"});
  EXPECT_TRUE(t.frequent().empty());
}

TEST_F(TrackerTest, ClearHistoryKeepsThePins) {
  FolderTracker& t = tracker();
  t.record("/srv/a", kT0 - 1000);
  t.record("/srv/a", kT0);
  t.record("/srv/b", kT0);
  t.pin("/srv/a");
  t.pin("/srv/c");
  t.hide("/srv/b");
  t.clearHistory();
  EXPECT_TRUE(t.frequent().empty());
  EXPECT_TRUE(t.recent().empty());
  ASSERT_EQ(paths(t.pinnedStats()), (std::vector<std::string>{"/srv/a", "/srv/c"}));
  for (const FolderStat& s : t.pinnedStats()) {
    EXPECT_EQ(s.visits, 0);
    EXPECT_EQ(s.score, 0);
    EXPECT_EQ(s.last, 0);
  }
  // With the visits gone, the table holds just the two pins.
  EXPECT_EQ(t.scoreTable().size(), 2u);
  t.record("/srv/b", kT0 + 5);
  EXPECT_EQ(paths(t.recent()), std::vector<std::string>{"/srv/b"}) << "hidden was emptied too";
}

// ---- Change signal -------------------------------------------------------------------------

TEST_F(TrackerTest, SignalFiresOncePerPublishedAssignment) {
  FolderTracker& t = tracker();
  std::vector<std::size_t> seen;  // sizes of the three lists at each signal
  // Packs the three sizes into one number: hundreds for frequent, tens for recent, units for
  // pinned. The 0 seen first below is the signal after frequent was assigned, while recent was
  // still empty, so an observer can meet a new list beside old ones.
  t.subscribe([&] { seen.push_back(t.frequent().size() * 100 + t.recent().size() * 10 + t.pinnedStats().size()); });
  t.record("/srv/a", kT0);
  // frequent first, then recent, then pinned; each after its value is in place.
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 10, 10}));
  t.hide("/srv/zzz");  // nothing changes, still three signals
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(signals_, 6);

  std::uint64_t token = t.subscribe([] { FAIL() << "unsubscribed observer ran"; });
  t.unsubscribe(token);
  t.setTrackFileManager(t.trackFileManager());
  EXPECT_EQ(signals_, 7);
}

TEST_F(TrackerTest, TrackFileManagerFollowsTheUserDefault) {
  EXPECT_TRUE(tracker().trackFileManager()) << "absent default means on";
  // The setting is read when a tracker is built, so each change of the default needs a new tracker
  // to show.
  tracker_.reset();
  Defaults::set("trackFinder", false);
  EXPECT_FALSE(tracker().trackFileManager());
  tracker_.reset();
  Defaults::set("trackFinder", "yes");
  EXPECT_TRUE(tracker().trackFileManager()) << "a value that is no Bool means on";
}

TEST_F(TrackerTest, SettingTrackFileManagerToItsValueStillStoresIt) {
  FolderTracker& t = tracker();
  // Confirms that no value is stored yet, so the true found afterwards comes from the setter and
  // not from an earlier state.
  ASSERT_FALSE(Defaults::boolean("trackFinder"));
  t.setTrackFileManager(true);
  EXPECT_EQ(Defaults::boolean("trackFinder"), std::optional<bool>(true));
  EXPECT_EQ(signals_, 1);
  t.setTrackFileManager(false);
  // Reading the defaults again shows that the value reached their file and not just memory.
  Defaults::reload();
  EXPECT_EQ(Defaults::boolean("trackFinder"), std::optional<bool>(false));
  EXPECT_FALSE(t.trackFileManager());
}

// ---- Display -------------------------------------------------------------------------------

struct CrumbCase {
  const char* name;
  const char* path;  // "~" = home, "<user>" = login name
  const char* crumbs;
};

class CrumbsTest : public TrackerTest, public ::testing::WithParamInterface<CrumbCase> {};

TEST_P(CrumbsTest, NamesTheContainingFolders) {
  EXPECT_EQ(FolderTracker::crumbs(expand(GetParam().path)), GetParam().crumbs);
}

// A macro, because the compiler joins neighbouring string literals, which a constant would not
// allow. Keeping it a literal of its own also keeps the escape apart from the text that follows.
#define SEP " \u203A "
INSTANTIATE_TEST_SUITE_P(
    Table, CrumbsTest,
    ::testing::Values(
        CrumbCase{"Home", "~", ""},
        CrumbCase{"InsideHome", "~/Documents/Work", "Home" SEP "Documents"},
        CrumbCase{"ChildOfHome", "~/Documents", "Home"},
        CrumbCase{"CloudDocs", "~/Library/Mobile Documents/com~apple~CloudDocs/Projects/A", "iCloud Drive" SEP "Projects"},
        CrumbCase{"CloudDocsRoot", "~/Library/Mobile Documents/com~apple~CloudDocs", ""},
        CrumbCase{"OneDrive", "~/Library/CloudStorage/OneDrive-Personal/Shared/X", "OneDrive" SEP "Shared"},
        CrumbCase{"Dropbox", "~/Library/CloudStorage/Dropbox/Team/X", "Dropbox" SEP "Team"},
        CrumbCase{"CloudProviderRoot", "~/Library/CloudStorage/Dropbox", ""},
        CrumbCase{"HomeLibrary", "~/Library/Caches/x", "Home" SEP "Library" SEP "Caches"},
        CrumbCase{"VolumesDisk", "/Volumes/Disk/A/B", "Disk" SEP "A"},
        CrumbCase{"MntDisk", "/mnt/Disk/A/B", "Disk" SEP "A"},
        CrumbCase{"MediaDisk", "/media/<user>/Disk/A/B", "Disk" SEP "A"},
        CrumbCase{"RunMediaDisk", "/run/media/<user>/Disk/A", "Disk"},
        CrumbCase{"VolumeItself", "/mnt/Disk", ""},
        CrumbCase{"TopLevel", "/Applications/Utilities", "Applications"},
        CrumbCase{"OtherUser", "/home/meg-not-me/x", "home" SEP "meg-not-me"},
        CrumbCase{"Root", "/", ""},
        CrumbCase{"DoubleSlashes", "/srv//a///b", "srv" SEP "a"}),
    [](const ::testing::TestParamInfo<CrumbCase>& info) { return std::string(info.param.name); });
#undef SEP

TEST_F(TrackerTest, HomeAsPrefixOnlyIsNotHome) {
  // "~x/y" is a sibling of home: all its components show.
  std::vector<std::string> parts;
  // With home at "/home/me" this is "/home/mex/y", which shares home's characters but is not
  // inside it.
  std::string p = home_ + "x/y";
  std::string expected;
  std::string parent = home_ + "x";
  std::string acc;
  // Splits the parent at its slashes, starting at 1 to skip the leading one. "/home/mex" gives
  // "home" and "mex", joined by the separator that crumbs() uses.
  for (std::size_t i = 1, j; i < parent.size(); i = j + 1) {
    j = parent.find('/', i);
    if (j == std::string::npos) j = parent.size();
    if (!acc.empty()) acc += " \u203A ";
    acc += parent.substr(i, j - i);
  }
  EXPECT_EQ(FolderTracker::crumbs(p), acc);
}

TEST_F(TrackerTest, DisplayNameIsHomeOrTheLastComponent) {
  EXPECT_EQ(FolderTracker::displayName(home_), "Home");
  EXPECT_EQ(FolderTracker::displayName(home_ + "/Documents"), "Documents");
  EXPECT_EQ(FolderTracker::displayName("/mnt/Disk"), "Disk");
  EXPECT_EQ(FolderTracker::displayName("/"), "/");
}

TEST_F(TrackerTest, LanguageChangeRebuildsTheListsInTheNewLanguage) {
  FolderTracker& t = tracker();
  t.start();
  t.record(home_ + "/Documents/Work", kT0);
  t.pin(home_);
  ASSERT_EQ(t.recent()[0].crumbs, "Home \u203A Documents");
  signals_ = 0;
  Lang::shared().setAr(true);
  // Taken from the translation table, so the test does not repeat the Arabic text.
  const std::string arHome = Lang::map().at("Home");
  EXPECT_EQ(signals_, 3);
  // Only the label for home is translated; "Documents" is the folder's real name and stays as it
  // is.
  EXPECT_EQ(t.recent()[0].crumbs, arHome + " \u203A Documents");
  EXPECT_EQ(t.pinnedStats()[0].name, arHome);
  EXPECT_EQ(FolderTracker::displayName(home_), arHome);
  // The language is shared by the whole process, so it is switched back for the tests that follow
  // as well as for the last check.
  Lang::shared().setAr(false);
  EXPECT_EQ(t.recent()[0].crumbs, "Home \u203A Documents");
}

// ---- Saving and start-up -------------------------------------------------------------------

TEST_F(TrackerTest, BurstOfChangesIsSavedOnceThreeSecondsAfterItsFirst) {
  FolderTracker& t = tracker();
  t.record("/srv/a", kT0);
  loop_.advance(1);
  t.record("/srv/b", kT0 + 1);
  loop_.advance(1.9);
  t.record("/srv/c", kT0 + 2.9);
  // The clock is now at 2.9999 s. The changes at 1 s and 2.9 s have not postponed the save planned
  // by the first one.
  loop_.advance(0.0999);
  EXPECT_FALSE(fs::exists(FoldersFile::path()));
  loop_.advance(0.0001);  // 3 s
  std::optional<FolderTracker::Saved> first = fileNow();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->visits.size(), 3u);

  loop_.advance(0.5);  // 3.5 s
  // The first save is done, so this change starts a new delay that ends at 6.5 s. The next advance
  // stops at 6.4 s, where the file still holds three visits.
  t.record("/srv/d", kT0 + 3.5);
  loop_.advance(2.9);
  EXPECT_EQ(fileNow()->visits.size(), 3u);
  loop_.advance(0.1);  // 6.5 s
  EXPECT_EQ(fileNow()->visits.size(), 4u);
  // Removing the file makes any further save visible as a new one.
  fs::remove(FoldersFile::path());
  loop_.advance(100);
  EXPECT_FALSE(fs::exists(FoldersFile::path())) << "nothing more to save";
}

TEST_F(TrackerTest, SaveWritesTheWholeHistory) {
  FolderTracker& t = tracker();
  // Doubles near 1.7e9 are about 2.4e-7 apart, so the last digits cannot be stored. The file holds
  // the shorter 1700000000.1234567, which reads back as the same double.
  t.record("/srv/a", kT0 + 0.123456789);
  t.record("/srv/b", kT0 + 1000.5);
  t.pin("/srv/p");
  t.hide("/srv/h");
  t.save();
  std::optional<std::string> bytes = AtomicFile::read(FoldersFile::path());
  ASSERT_TRUE(bytes);
  // Fixes the exact format: the order of the keys, no spaces, and slashes written with a
  // backslash.
  EXPECT_EQ(*bytes,
            "{\"visits\":[{\"path\":\"\\/srv\\/a\",\"t\":1700000000.1234567},"
            "{\"path\":\"\\/srv\\/b\",\"t\":1700001000.5}],"
            "\"pinned\":[\"\\/srv\\/p\"],\"hidden\":[\"\\/srv\\/h\"],\"seenDocs\":{},\"seeded\":false}");
  EXPECT_EQ(fileNow()->visits[0].t, kT0 + 0.123456789);
}

TEST_F(TrackerTest, StartLoadsTheFile) {
  // Differs on purpose from what save() writes: another key order, unknown keys, line breaks,
  // plain slashes and whole-number times. None of that may cause the file to be rejected.
  writeFile(
      "{ \"seeded\": true, \"extra\": {\"nested\": [1, 2, {\"x\": null}]},\n"
      "  \"visits\": [ {\"t\": 1699999000, \"path\": \"/srv/a\", \"note\": \"x\"},\n"
      "               {\"path\": \"/srv/a\", \"t\": 1699999500.25},\n"
      "               {\"path\": \"/srv/b\", \"t\": 1699999990} ],\n"
      "  \"pinned\": [\"/srv/p\"], \"hidden\": [\"/srv/b\"],\n"
      "  \"seenDocs\": {\"recently-used.xbel\": [\"/srv/doc.txt\"]} }");
  FolderTracker& t = tracker();
  t.start();
  EXPECT_EQ(paths(t.frequent()), std::vector<std::string>{"/srv/a"});
  EXPECT_EQ(t.frequent()[0].last, 1699999500.25);
  EXPECT_TRUE(t.recent().empty()) << "/srv/b is hidden";
  EXPECT_EQ(paths(t.pinnedStats()), std::vector<std::string>{"/srv/p"});

  t.save();
  std::optional<FolderTracker::Saved> saved = fileNow();
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->seeded);
  EXPECT_EQ(saved->hidden, std::vector<std::string>{"/srv/b"});
  EXPECT_EQ(saved->seenDocs.at("recently-used.xbel"), std::vector<std::string>{"/srv/doc.txt"});
  // All three visits are written back, including the one to the hidden folder; hiding affects the
  // lists and not the history.
  EXPECT_EQ(saved->visits.size(), 3u);
}

struct BadFileCase {
  const char* name;
  // A std::string with an explicit length, because the binary row begins with a zero byte that
  // would end a C string at once.
  std::string bytes;
};

class BadFileTest : public TrackerTest, public ::testing::WithParamInterface<BadFileCase> {};

// One missing key or a value of the wrong type rejects the whole file. The visits and pins of the
// first two rows are readable, yet none of them are taken over.
TEST_P(BadFileTest, StartsEmptyKeepsTheFileAsideAndSavesAfresh) {
  writeFile(GetParam().bytes);
  FolderTracker& t = tracker();
  t.start();
  EXPECT_TRUE(t.recent().empty());
  EXPECT_TRUE(t.frequent().empty());
  EXPECT_TRUE(t.pinnedStats().empty());
  // The copy set aside must match the damaged file byte for byte.
  EXPECT_EQ(AtomicFile::read(FoldersFile::path() + ".damaged"), std::optional<std::string>(GetParam().bytes));

  runReadings();
  // The posted result runs at the start of this advance, so a save that it plans is due exactly at
  // the end and still runs within the same call.
  loop_.advance(FolderTracker::saveDelay);
  std::optional<FolderTracker::Saved> saved = fileNow();
  ASSERT_TRUE(saved) << "the first save replaces the damaged file";
  EXPECT_TRUE(saved->seeded);
  EXPECT_TRUE(saved->visits.empty());
  EXPECT_TRUE(saved->pinned.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadFileTest,
    ::testing::Values(
        BadFileCase{"NoSeenDocs", R"({"visits":[{"path":"/a","t":1}],"pinned":["/p"],"hidden":[],"seeded":true})"},
        BadFileCase{"SeededAsNumber",
                    R"({"visits":[{"path":"/a","t":1}],"pinned":["/p"],"hidden":[],"seenDocs":{},"seeded":1})"},
        BadFileCase{"Cut", R"({"visits":[{"path":"/a","t":1}],"pinned":["/p"],"hidden":[],"seenDocs":{},"see)"},
        BadFileCase{"Empty", ""},
        BadFileCase{"Foreign", "<?xml version=\"1.0\"?><plist/>"},
        BadFileCase{"Binary", std::string("\x00\xff\xfe{\"visits\"", 12)}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

TEST_F(TrackerTest, FirstStartWritesSeededAfterTheFirstReading) {
  FolderTracker& t = tracker();
  t.start();
  EXPECT_FALSE(fs::exists(FoldersFile::path() + ".damaged")) << "a missing file is no damage";
  runReadings();
  loop_.advance(FolderTracker::saveDelay);
  std::optional<FolderTracker::Saved> saved = fileNow();
  // Nothing was recorded or pinned, so the file exists only because the first reading was finished
  // and noted.
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->seeded);
}

TEST_F(TrackerTest, ClearHistoryKeepsPinsSeenDocsAndSeededOnFile) {
  FolderTracker::Saved saved;
  saved.visits = {{"/srv/a", kT0}, {"/srv/b", kT0 + 1}};
  saved.pinned = {"/srv/p", "/srv/q"};
  saved.hidden = {"/srv/b"};
  // Includes a source with an empty list, which has to survive saving and loading as well.
  saved.seenDocs = {{"x.sfl3", {"/srv/d1", "/srv/d2"}}, {"recently-used.xbel", {}}};
  saved.seeded = true;
  writeFile(FoldersFile::encode(saved));
  FolderTracker& t = tracker();
  t.start();
  // Lets anything planned by start() finish first, so the next save is the one caused by clearing.
  loop_.advance(FolderTracker::saveDelay);
  t.clearHistory();
  loop_.advance(FolderTracker::saveDelay);
  std::optional<FolderTracker::Saved> after = fileNow();
  ASSERT_TRUE(after);
  // Comparing the whole structure shows that clearing touches the visits and the hidden folders
  // and nothing else.
  FolderTracker::Saved expected = saved;
  expected.visits.clear();
  expected.hidden.clear();
  EXPECT_EQ(*after, expected);
}

TEST_F(TrackerTest, DestroyedTrackerNeitherSavesNorObserves) {
  {
    // A local tracker instead of the fixture's, so it is destroyed at the closing brace, before
    // the save planned by record() is due.
    FolderTracker t(sources());
    t.start();
    t.record("/srv/a", kT0);
  }
  loop_.advance(200);
  // An observer left registered would now be called for a tracker that no longer exists.
  Notify::post(kLanguageChangedNotification);
  Notify::post(kAppActivatedNotification);
  // The readings begun by start() are still queued and outlive the tracker. They and the results
  // they post must do no harm and write no file.
  runReadings();
  loop_.advance(200);
  EXPECT_FALSE(fs::exists(FoldersFile::path()));
}

}  // namespace
}  // namespace qvn

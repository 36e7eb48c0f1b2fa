// The index store on the manual main loop: the place list, discovery, scans, loading and
// saving, file events, the status rows and the hand-over of searches. Every delay and timer
// runs on the loop's virtual clock; the store's own queues are real and are waited for.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "engine/Lang.h"
#include "engine/RootConfig.h"
#include "engine/RootIndex.h"
#include "engine/SearchScope.h"
#include "platform/AtomicFile.h"
#include "platform/Defaults.h"
#include "platform/ManualLoop.h"
#include "platform/MountWatcher.h"
#include "platform/Notify.h"
#include "platform/PageMemory.h"
#include "platform/Paths.h"
#include "platform/SaveTrouble.h"
#include "platform/VolumeContainers.h"
#include "tests/support/AccessWatch.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/FileModes.h"
#include "tests/support/PoolBlocker.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/StoreKit.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using test::FakeStreams;
using test::Gate;
using test::makeDir;
using test::TempDir;
using test::writeFile;

using Strings = std::vector<std::string>;

// Any failure of stat counts as "not there", so a dangling symlink or a path under an unreadable
// folder gives false, while a folder gives true just as a file does. Tests that need to tell a
// file from a folder can't use this.
bool fileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// ---------------------------------------------------------------------------------------------
// The stored place list.

struct RootsCase {
  // `expected` separates two outcomes that are easy to mix up: an empty vector means the text was
  // a valid list without places, and nullopt means the text was refused as a whole. The
  // initializers of RootConfig in the cases read path, enabled, manual, in that order.
  const char* name;
  const char* text;
  std::optional<std::vector<RootConfig>> expected;
};

class RootsDecoding : public ::testing::TestWithParam<RootsCase> {};

// The optional itself is compared, so a decoder that returned an empty list for broken text would
// fail here. The store depends on a refusal being total: one bad item must not leave a shortened
// list that is later written back.
TEST_P(RootsDecoding, DecodesOnlyCompleteLists) {
  EXPECT_EQ(RootConfig::decodeList(GetParam().text), GetParam().expected);
}

// For a repeated path the first item wins and keeps its position. In RepeatedPathKeepsFirst, "/a"
// comes first as disabled and manual and again later as enabled and not manual; the result is
// {"/a", false, true} followed by "/b". The order of keys inside an object does not matter, as the
// second item of "Two" shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, RootsDecoding,
    ::testing::Values(
        RootsCase{"Empty", "[]", std::vector<RootConfig>{}},
        RootsCase{"Two", R"([{"path":"/a","enabled":true,"manual":false},{"manual":true,"enabled":false,"path":"/b"}])",
                  std::vector<RootConfig>{{"/a", true, false}, {"/b", false, true}}},
        RootsCase{"ExtraKeysIgnored", R"([{"path":"/a","enabled":true,"manual":false,"x":1}])",
                  std::vector<RootConfig>{{"/a", true, false}}},
        RootsCase{"RepeatedPathKeepsFirst",
                  R"([{"path":"/a","enabled":false,"manual":true},{"path":"/b","enabled":true,"manual":false},{"path":"/a","enabled":true,"manual":false}])",
                  std::vector<RootConfig>{{"/a", false, true}, {"/b", true, false}}},
        RootsCase{"MissingKeyRejectsAll", R"([{"path":"/a","enabled":true,"manual":false},{"path":"/b","enabled":true}])",
                  std::nullopt},
        RootsCase{"WrongTypeRejectsAll", R"([{"path":"/a","enabled":"yes","manual":false}])", std::nullopt},
        RootsCase{"PathNotText", R"([{"path":1,"enabled":true,"manual":false}])", std::nullopt},
        RootsCase{"NotAnArray", R"({"path":"/a","enabled":true,"manual":false})", std::nullopt},
        RootsCase{"ItemNotAnObject", R"(["/a"])", std::nullopt},
        RootsCase{"NotJson", "[{", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The exact text matters, not just the round trip: the keys come out in alphabetical order
// (enabled, manual, path) although the struct lists the path first, and there are no spaces
// between tokens. Other tests compare the stored "roots" string with the output of encodeList,
// which works only while the encoding is the same for equal lists.
TEST(RootsEncoding, CompactArrayThatDecodesToTheSameList) {
  std::vector<RootConfig> list{{"/home/ann", true, false}, {"/data/x y", false, true}};
  std::string text = RootConfig::encodeList(list);
  EXPECT_EQ(text, R"([{"enabled":true,"manual":false,"path":"/home/ann"},{"enabled":false,"manual":true,"path":"/data/x y"}])");
  EXPECT_EQ(RootConfig::decodeList(text), list);
}

// ---------------------------------------------------------------------------------------------
// Index file names.

TEST(IndexFileName, SlashesAndColonsBecomeUnderscores) {
  // The leading slash is replaced too, so a name made from an absolute path starts with an
  // underscore. Slash and colon map to the same character, which is why two different paths can
  // end up with one name; the collision tests below build on that.
  EXPECT_EQ(IndexStore::indexFileName("/Users/ann/Documents"), "_Users_ann_Documents.qvnindex");
  EXPECT_EQ(IndexStore::indexFileName("/mnt/a:b/c"), "_mnt_a_b_c.qvnindex");
}

// The two paths share their first 301 characters and differ only in the last one of the longer
// path. Cutting the name to fit would therefore give both the same file, so whatever shortens a
// name has to keep it dependent on the whole path. The limit of 255 bytes covers the extension as
// well, and it holds for the alternate name too.
TEST(IndexFileName, LongPathsStillGiveAFileNameTheSystemTakes) {
  std::string a = "/" + std::string(300, 'x');
  std::string b = a + "y";
  std::string na = IndexStore::indexFileName(a), nb = IndexStore::indexFileName(b);
  EXPECT_LE(na.size(), 255u);
  EXPECT_TRUE(na.ends_with(".qvnindex"));
  EXPECT_NE(na, nb);
  EXPECT_LE(IndexStore::alternateIndexFileName(a).size(), 255u);
}

// Both "/x/a_b" and "/x/a/b" turn into "_x_a_b.qvnindex". The alternate name keeps the readable
// part and adds "~" with a piece that depends on the path, so the second of two colliding places
// still gets a file of its own.
TEST(IndexFileName, AlternateNameDiffersForCollidingPaths) {
  EXPECT_EQ(IndexStore::indexFileName("/x/a_b"), IndexStore::indexFileName("/x/a/b"));
  EXPECT_NE(IndexStore::alternateIndexFileName("/x/a_b"), IndexStore::alternateIndexFileName("/x/a/b"));
  EXPECT_TRUE(IndexStore::alternateIndexFileName("/x/a/b").starts_with("_x_a_b~"));
}

// ---------------------------------------------------------------------------------------------
// The store on a manual loop.

class IndexStoreTest : public ::testing::Test {
 protected:
  // A copy of what one search was handed. The index tables go on changing after the search
  // returns, so the tests compare against this snapshot and not against pointers into the store.
  struct SearchCall {
    Strings roots;
    IndexStore::Names names;
    std::set<std::string> connected;
    // Per searched place: name -> added time of every live entry.
    std::map<std::string, std::map<std::string, double>> added;
  };

  // The manual loop has to be the main loop before a store exists, and the stored list is removed
  // so that places left by an earlier test don't appear in this one. Of the three folders only
  // `home` is created; `support` and `gvfs` are just paths until a test or the store makes them.
  void SetUp() override {
    MainLoop::setMain(&loop);
    Defaults::reload();
    Defaults::remove("roots");
    home = tmp / "home";
    support = tmp / "support";
    gvfs = tmp / "gvfs";
    makeDir(home);
  }

  // The store goes first. The mutex, the hooks and the recorded calls are declared after `store`,
  // so by default they would be destroyed before it, while its queue threads could still call into
  // them through the config. The main loop pointer is cleared last, before the `loop` member
  // itself goes away.
  void TearDown() override {
    store.reset();
    for (std::uint64_t t : tokens) Notify::remove(t);
    MainLoop::setMain(nullptr);
  }

  // The callbacks capture the fixture, so the fixture must outlive the store made from this
  // config. Several of them run on the store's own queue threads, which is why they take `mutex`
  // around the shared fields.
  IndexStore::Config config() {
    IndexStore::Config c;
    c.home = home;
    c.supportDir = support;
    c.loop = &loop;
    // The hook is copied under the lock and called after it is released. Hooks block on a gate or
    // take `mutex` themselves, and either would deadlock if the lock were still held. The step is
    // added before the reading, so with a step of 0.3 the first three readings are 0.3, 0.6 and
    // 0.9.
    c.clock = [this] {
      std::function<void()> hook;
      double now;
      {
        std::lock_guard lock(mutex);
        clockNow += clockStep;
        now = clockNow;
        hook = clockHook;
      }
      if (hook) hook();
      return now;
    };
    // Read without the lock, unlike the fields used below. That works because the tests assign
    // `volumes` before the store starts or after it has settled, not while its queues are busy.
    c.volumes = [this] { return volumes; };
    // The tests use this callback as their count of scans: it is asked for the volume's id when a
    // scan of a place is admitted, before the walk. The count goes up before the hook runs, so a
    // scan held by its hook is already counted. The id is copied before the hook too, so an id set
    // from inside a hook takes effect from the next admission on.
    c.volumeUUID = [this](const std::string& path) {
      std::function<void(const std::string&)> hook;
      std::string id;
      {
        std::lock_guard lock(mutex);
        ++admissions[path];
        hook = admissionHook;
        id = uuid;
      }
      if (hook) hook(path);
      return id;
    };
    c.streams = streams.factory();
    c.mountInfo = "";
    // The defaults and a container of the test's own, for drives the test can make.
    std::vector<std::string> containers = VolumeContainers::defaults();
    // With this pattern a real folder such as media/ann/USB below the temporary folder can stand
    // for a mounted drive, which the test may fill, scan and delete without mounting anything.
    containers.push_back(tmp.path() + "/media/*/");
    c.containers = containers;
    c.gvfsFolder = gvfs;
    c.applicationFolders = appFolders;
    // Keeps the store's callback and hands back no watcher, so mount changes come only from
    // fireMountChange(). The store has to cope with a null watcher here.
    c.watchMounts = [this](MainLoop&, std::function<void()> onChange) -> std::unique_ptr<MountWatcher> {
      mountChange = std::move(onChange);
      return nullptr;
    };
    c.status = &status;
    // Stands in for the real search and runs on the store's index queue. It records the call
    // before the hook runs, so a search held by a gate shows the tables as they were when it
    // began. The hook is taken out on use: the first search blocks, the following ones don't.
    c.runSearch = [this](const SearchRequest&, const std::vector<const RootIndex*>& roots,
                         const IndexStore::Names& names,
                         const std::unordered_set<std::string>& connected,
                         const std::function<bool()>& isCurrent) -> std::optional<SearchResult> {
      SearchCall call;
      for (const RootIndex* r : roots) {
        call.roots.push_back(r->path);
        // The entry is created even when the place has no live files, so a lookup by place works
        // for an empty index. Entries are keyed by bare name, so two files of the same name in
        // different folders of one place leave a single entry.
        auto& byName = call.added[r->path];
        for (std::size_t i = 0; i < r->count(); ++i)
          if (r->alive(i)) byName[std::string(r->names(i))] = r->added()[i];
      }
      call.names = names;
      call.connected.insert(connected.begin(), connected.end());
      std::function<void()> hook;
      {
        std::lock_guard lock(mutex);
        calls.push_back(call);
        hook = searchHook;
        searchHook = nullptr;
      }
      if (hook) hook();
      // With `honourStale` off, an outdated search still returns a result. That puts the burden on
      // the store, which must then drop the result itself instead of passing it to the caller.
      if (honourStale && !isCurrent()) return std::nullopt;
      SearchResult result;
      // The total is the number of places searched, not a number of hits; it is just enough to see
      // that a result came back.
      result.total = static_cast<std::int64_t>(roots.size());
      return result;
    };
    return c;
  }

  // Builds the store without starting it, so a test can subscribe to the status first and miss no
  // publication. The new store is built before the old one is destroyed, so a test that starts a
  // second run resets `store` itself beforehand to keep two stores from sharing the index folder.
  IndexStore& make(std::optional<Strings> fixed = std::nullopt) {
    store = std::make_unique<IndexStore>(config());
    if (fixed) store->setFixedRoots(*fixed);
    return *store;
  }

  IndexStore& startStore(std::optional<Strings> fixed = std::nullopt) {
    make(std::move(fixed));
    store->start();
    settle();
    return *store;
  }

  // Runs the main loop and waits for the store's queues until nothing is left to do.
  void settle() {
    // Work bounces between the queues and the main loop: a load posts to the loop, the loop
    // requests a scan, the scan posts its result back. One pass is finished only if the loop ran
    // nothing and the posted count did not move since before the sync; either condition alone
    // could stop in the middle of such a chain. A gate that holds a queue must be open before this
    // is called, or syncQueues() would not return.
    for (;;) {
      std::uint64_t before = store->workPosted();
      store->syncQueues();
      std::size_t ran = loop.runPending();
      if (ran == 0 && before == store->workPosted()) return;
    }
  }

  // A mount or unmount, as the mount watcher reports it: on the main loop.
  void fireMountChange() {
    // The assertion leaves only this helper, not the calling test. It guards the post below, since
    // an empty callback must not reach the loop.
    ASSERT_TRUE(mountChange) << "the store follows no mounts";
    loop.post(mountChange);
    settle();
  }

  // The queues are waited for once, after the whole stretch of time has passed. If a stretch
  // covers several timer periods, the work started by the first is not finished before the next
  // one fires; tests that count rescans therefore advance one period at a time.
  void advance(double seconds) {
    loop.advance(seconds);
    settle();
  }

  // A path that was not scanned yields 0, because looking it up inserts a zero entry. That is also
  // why this method can't be const.
  int admitted(const std::string& path) {
    std::lock_guard lock(mutex);
    return admissions[path];
  }

  void setUuid(std::string id) {
    std::lock_guard lock(mutex);
    uuid = std::move(id);
  }

  // Passing nullptr removes the hook. Tests do so when a later scan must not repeat what the hook
  // did, and the lock keeps the swap apart from a queue thread that is copying the hook at that
  // moment.
  void onAdmission(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mutex);
    admissionHook = std::move(hook);
  }

  // Returns a copy because the index queue may append to the list while the test reads it.
  std::vector<SearchCall> searchCalls() {
    std::lock_guard lock(mutex);
    return calls;
  }

  std::string indexDir() const { return support + "/Index"; }
  std::string indexFile(const std::string& place) const {
    return indexDir() + "/" + IndexStore::indexFileName(place);
  }
  void saveIndex(const std::string& place, double added, const std::string& id = "") {
    writeFile(indexFile(place), test::indexBytes(place, added, id));
  }

  // The pointer leads into the status's own list, so it is good only until the next publication.
  // Look the row up again after each settle() instead of keeping it. A path that is not listed
  // gives null.
  const LocationInfo* row(const std::string& path) {
    for (const LocationInfo& r : status.locations())
      if (r.path == path) return &r;
    return nullptr;
  }

  Strings configPaths() const {
    Strings out;
    for (const RootConfig& c : store->configs()) out.push_back(c.path);
    return out;
  }

  // Counts "QuarvelinIndexChanged" from now on in `notified`.
  void countNotifications() {
    // Each call starts a fresh counter. The observer holds its own share of it, so an observer
    // registered earlier goes on counting into its old counter without disturbing the new one. The
    // token is kept so that TearDown can unregister the observer.
    notified = std::make_shared<int>(0);
    tokens.push_back(Notify::observe(kIndexChangedNotification, [n = notified] { ++*n; }));
  }

  // A manual place with a few files, added after start.
  std::string addPlace(const std::string& name, int files = 3) {
    std::string p = tmp / name;
    for (int i = 0; i < files; ++i) writeFile(p + "/f" + std::to_string(i) + ".txt");
    EXPECT_EQ(store->addFolder(p), std::nullopt);
    settle();
    return p;
  }

  // The loop and the status are declared before the store because the config gives the store their
  // addresses; members are destroyed in reverse order, so both outlive it even without TearDown.
  ManualLoop loop{1.7e9};
  IndexStatus status;
  TempDir tmp;
  std::string home, support, gvfs;
  // The application folders discovery looks for (the machine's own stay out of the tests).
  std::vector<std::string> appFolders{"/Applications", "/System/Applications"};
  FakeStreams streams;
  std::function<void()> mountChange;  // what the store's mount watcher would call
  std::vector<Volume> volumes;
  std::unique_ptr<IndexStore> store;
  std::vector<std::uint64_t> tokens;
  std::shared_ptr<int> notified;

  // Guards the fields below that the store's threads touch: the counts, the hooks, the id, the
  // clock and the recorded calls. Tests set `clockHook`, `searchHook`, `clockStep` and
  // `honourStale` directly, before starting the work that reads them.
  std::mutex mutex;
  std::map<std::string, int> admissions;
  std::function<void(const std::string&)> admissionHook;
  std::function<void()> clockHook;
  std::function<void()> searchHook;
  std::string uuid;
  double clockNow = 0, clockStep = 0;
  std::vector<SearchCall> calls;
  bool honourStale = true;
};

// Flags not given here keep their defaults. A local, external volume at "/mnt/usb" is listed as it
// stands, so a test needs to set just the one flag that should keep a volume out.
Volume volume(std::string mount, bool local, bool internal) {
  Volume v;
  v.mountPoint = std::move(mount);
  v.local = local;
  v.internal = internal;
  return v;
}

// The order is part of what is checked: home, application folders, the iCloud folder, the
// cloud-storage entries, then the volumes. Cloud entries are sorted by byte value, so
// "OneDrive-Acme" precedes "b-drive"; volumes keep the order of the mount table. Left out are the
// root file system, the read-only, non-browsable and hidden volumes, both volumes under "/srv" and
// the cloud entry starting with a dot.
TEST_F(IndexStoreTest, FirstLaunchListsDiscoveredPlacesInOrder) {
  const std::string storage = home + "/Library/CloudStorage";
  const std::string cloudDocs = home + "/Library/Mobile Documents/com~apple~CloudDocs";
  makeDir(cloudDocs);
  for (const char* name : {"b-drive", "Dropbox", "OneDrive-Acme", ".hidden"}) makeDir(storage + "/" + name);
  writeFile(storage + "/notes.txt");
  Volume root = volume("/", true, true);
  root.isRootFileSystem = true;
  Volume readOnly = volume("/mnt/ro", true, false);
  readOnly.readOnly = true;
  Volume pseudo = volume("/mnt/pseudo", true, false);
  pseudo.browsable = false;
  Volume hidden = volume("/mnt/.snap", true, false);
  hidden.hidden = true;
  volumes = {root,
             volume("/mnt/usb", true, false),
             readOnly,
             pseudo,
             volume("/srv/data", true, true),
             volume("/Volumes/Share", false, false),
             volume("/srv/nfs", false, true),
             hidden,
             volume("/mnt/disk2", true, false)};

  startStore();

  // Whether the two application folders exist depends on the machine running the test, so they are
  // expected only when present. The remaining entries don't depend on the machine.
  Strings expected{home};
  for (const char* app : {"/Applications", "/System/Applications"})
    if (fileExists(app)) expected.emplace_back(app);
  for (const char* s : {"/Library/Mobile Documents/com~apple~CloudDocs", "/Library/CloudStorage/Dropbox",
                        "/Library/CloudStorage/OneDrive-Acme", "/Library/CloudStorage/b-drive",
                        "/Library/CloudStorage/notes.txt"})
    expected.push_back(home + s);
  for (const char* v : {"/mnt/usb", "/Volumes/Share", "/mnt/disk2"}) expected.emplace_back(v);
  EXPECT_EQ(configPaths(), expected);
  for (const RootConfig& c : store->configs()) {
    EXPECT_TRUE(c.enabled) << c.path;
    EXPECT_FALSE(c.manual) << c.path;
  }
  // The share counts as a network place although no such folder exists here: that follows from the
  // volume's `local` flag, not from what is on disk.
  EXPECT_EQ(store->network(), std::set<std::string>{"/Volumes/Share"});
  EXPECT_EQ(Defaults::string("roots"), RootConfig::encodeList(store->configs()));

  // Present local folders are watched and scanned once; the file and the absent volumes not.
  Strings live{home, cloudDocs, storage + "/Dropbox", storage + "/OneDrive-Acme", storage + "/b-drive"};
  // Being listed and being watched are separate. `order` holds the enabled places whether present
  // or not, while `watched` holds just those that exist as folders, so the plain file "notes.txt"
  // and the absent volumes have a row but no stream and no scan.
  IndexStore::State s = store->inspect();
  EXPECT_EQ(s.order, expected);
  EXPECT_EQ(s.watched, live);
  EXPECT_EQ(streams.liveRoots(), live);
  for (const std::string& p : live) EXPECT_EQ(admitted(p), 1) << p;
  EXPECT_EQ(admitted(storage + "/notes.txt"), 0);
  EXPECT_EQ(admitted("/mnt/usb"), 0);
  EXPECT_EQ(s.homeRoots, std::set<std::string>{home});
  EXPECT_TRUE(status.loaded());
  ASSERT_EQ(status.locations().size(), expected.size());
  EXPECT_FALSE(row(storage + "/notes.txt")->connected);
  EXPECT_TRUE(row("/Volumes/Share")->network);
}

TEST_F(IndexStoreTest, StoredListIsKeptAndDiscoveryAppendsOnlyNewPlaces) {
  std::string work = tmp / "work";
  makeDir(work);
  // Home is stored as disabled and after the work folder. Discovery finds home again, but a path
  // that is already listed is neither added a second time nor switched on nor moved, so the user's
  // choice survives the start.
  Defaults::set("roots", RootConfig::encodeList({{work, true, true}, {home, false, false}}));
  startStore();
  EXPECT_EQ(configPaths(), (Strings{work, home}));
  EXPECT_FALSE(store->configs()[1].enabled);
  EXPECT_EQ(store->inspect().order, Strings{work});
  EXPECT_EQ(admitted(home), 0);
  EXPECT_EQ(admitted(work), 1);
}

// The stored text lacks the "manual" key, so the whole list is refused and "/gone" is not kept.
// The store then behaves as on a first launch: home is discovered and the new list overwrites the
// broken text.
TEST_F(IndexStoreTest, UndecodableStoredListStartsEmptyAndIsReplaced) {
  Defaults::set("roots", R"([{"path":"/gone","enabled":true}])");
  startStore();
  EXPECT_EQ(configPaths(), Strings{home});
  EXPECT_EQ(Defaults::string("roots"), RootConfig::encodeList({{home, true, false}}));
}

TEST_F(IndexStoreTest, RepeatedStoredPathsAreDroppedOnReading) {
  std::string work = tmp / "work";
  makeDir(work);
  // The work folder is stored twice, first enabled and then disabled. The first entry decides, so
  // the place is enabled, listed once and scanned once; a second scan would show that the copy had
  // survived somewhere.
  Defaults::set("roots", RootConfig::encodeList({{work, true, true}, {home, true, false}, {work, false, true}}));
  startStore();
  EXPECT_EQ(configPaths(), (Strings{work, home}));
  EXPECT_TRUE(store->configs()[0].enabled);
  EXPECT_EQ(admitted(work), 1);
}

// Fixed places replace both the stored list and discovery, so the share in `volumes` does not show
// up. "b" does not exist, so it is listed without being scanned. Adding a folder works during such
// a run too, but must leave the stored list of normal runs untouched.
TEST_F(IndexStoreTest, FixedRootsNeitherReadNorWriteTheStoredList) {
  std::string a = tmp / "a", b = tmp / "b";
  makeDir(a);
  const std::string stored = RootConfig::encodeList({{"/elsewhere", true, true}});
  Defaults::set("roots", stored);
  volumes = {volume("/Volumes/Share", false, false)};
  startStore(Strings{a, b});
  EXPECT_EQ(configPaths(), (Strings{a, b}));
  EXPECT_TRUE(store->network().empty());
  EXPECT_EQ(Defaults::string("roots"), stored);
  EXPECT_EQ(store->addFolder(tmp / "c"), std::nullopt);
  EXPECT_EQ(Defaults::string("roots"), stored);
  EXPECT_EQ(admitted(a), 1);
  EXPECT_EQ(admitted(b), 0);
}

// A path missing on this system is skipped, since the refusal is tested with real folders only.
// The loop at the end makes sure that a refused folder did not slip into the list anyway.
TEST_F(IndexStoreTest, FoldersOfTheKernelAreNoPlaces) {
  startStore();
  for (const char* path : {"/proc", "/proc/self", "/sys", "/sys/kernel"}) {
    if (!std::filesystem::is_directory(path)) continue;
    EXPECT_EQ(store->addFolder(path), tr("That folder belongs to the system and is not searched.")) << path;
  }
  settle();
  for (const RootConfig& c : store->configs()) {
    EXPECT_FALSE(c.path.starts_with("/proc")) << c.path;
    EXPECT_FALSE(c.path.starts_with("/sys")) << c.path;
  }
}

TEST_F(IndexStoreTest, PlaceThatCannotBeReadSaysSo) {
  const std::string locked = tmp / "locked", open = tmp / "open";
  makeDir(locked + "/inner");
  makeDir(open);
  // The mode is taken away before FileModes is created, and FileModes comes before the store
  // starts, so the first scan already meets a folder it can't list. The modes are opened again at
  // the end, otherwise the temporary tree could not be deleted.
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  test::FileModes modes;  // the store's threads are held to the modes too
  if (!modes.applies()) GTEST_SKIP() << "file modes cannot be applied to this thread";
  startStore(Strings{locked, open});
  settle();
  std::map<std::string, bool> unreadable;
  for (const LocationInfo& r : status.locations()) unreadable[r.path] = r.unreadable;
  EXPECT_EQ(unreadable, (std::map<std::string, bool>{{locked, true}, {open, false}}));

  // Adding such a folder is refused with the reason.
  const std::string other = tmp / "other";
  makeDir(other);
  // With write permission alone the folder can't be listed. The refusal must leave no trace: once
  // the mode is restored, adding the same path succeeds instead of being reported as already
  // listed.
  std::filesystem::permissions(other, std::filesystem::perms::owner_write);
  EXPECT_EQ(store->addFolder(other), tr("Quarvelin can't read that folder."));
  std::filesystem::permissions(other, std::filesystem::perms::owner_all);
  EXPECT_EQ(store->addFolder(other), std::nullopt);
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

TEST_F(IndexStoreTest, IndexFolderThatCannotBeWrittenIsReported) {
  const std::string place = tmp / "place";
  makeDir(place + "/sub");
  // Reports are collected globally, so the first take() throws away what earlier tests left. Later
  // calls then show only what this store reported, and each call empties the list again.
  SaveTrouble::take();
  test::FileModes modes;
  if (!modes.applies()) GTEST_SKIP() << "file modes cannot be applied to this thread";
  const std::string index = support + "/Index";
  makeDir(index);
  // Read and execute without write: the store can look into its index folder but can't create a
  // file there. The report names the folder and not the file that failed.
  std::filesystem::permissions(index, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  startStore(Strings{place});
  EXPECT_EQ(SaveTrouble::take(), Strings{index});
  // Writable again: nothing more to say.
  std::filesystem::permissions(index, std::filesystem::perms::owner_all);
  // A rebuild rescans the place and writes its index again. The save now succeeds, so the list
  // emptied by the previous take() must stay empty.
  store->rebuildAll();
  settle();
  EXPECT_EQ(SaveTrouble::take(), Strings{});
}

TEST_F(IndexStoreTest, AddFolderRefusesListedAndCoveredFolders) {
  const std::string ann = tmp / "ann", docs = ann + "/Documents", off = tmp / "off";
  makeDir(docs);
  makeDir(off);
  Defaults::set("roots", RootConfig::encodeList({{docs, true, true}, {off, false, true}, {home, true, false}}));
  startStore();

  // The cases run in order against one growing list, so their order matters. The parent folder
  // comes last because, once it is listed and enabled, "DocumentsExtra" below it would be refused
  // as covered. Being covered needs an enabled place and a match at a folder boundary:
  // "Documents/Work" is refused, "DocumentsExtra" is not.
  struct Case {
    std::string path;
    std::optional<std::string> message;
  } cases[] = {
      {docs, tr("That folder is already in the list.")},
      {off, tr("That folder is already in the list.")},
      {docs + "/Work", tr("It is already searched as part of %@.", {"Documents"})},
      {home + "/Music", tr("It is already searched as part of %@.", {tr("Home")})},
      {docs + "Extra", std::nullopt},  // a sibling that merely shares the prefix
      {off + "/inner", std::nullopt},  // inside a disabled place
      {ann, std::nullopt},             // contains an existing place
  };
  for (const Case& c : cases) EXPECT_EQ(store->addFolder(c.path), c.message) << c.path;
  settle();
  EXPECT_EQ(configPaths(), (Strings{docs, off, home, docs + "Extra", off + "/inner", ann}));
  EXPECT_TRUE(store->configs().back().manual);
  EXPECT_TRUE(store->configs().back().enabled);
  // The stored list is written as part of adding, so text and memory agree without another save.
  EXPECT_EQ(RootConfig::decodeList(*Defaults::string("roots")), store->configs());
  EXPECT_EQ(admitted(ann), 1);  // indexed separately from Documents
  EXPECT_EQ(store->inspect().roots.count(ann), 1u);
}

TEST_F(IndexStoreTest, SetEnabledOnAnUnknownPathChangesAndWritesNothing) {
  startStore();
  std::vector<RootConfig> before = store->configs();
  std::uint64_t posted = store->workPosted();
  // Deleting the defaults file turns a write into something visible: had the store saved the
  // unchanged list, the file would be back. The posted count shows in addition that no work was
  // queued for the unknown path.
  fs::remove(Defaults::path());
  store->setEnabled(tmp / "unknown", false);
  settle();
  EXPECT_EQ(store->configs(), before);
  EXPECT_FALSE(fileExists(Defaults::path()));
  EXPECT_EQ(store->workPosted(), posted);
}

// Switching off drops the table from memory but keeps the file, unlike remove(). The row stays in
// the list, showing no items and no last scan.
TEST_F(IndexStoreTest, SwitchingOffDropsTheIndexAndSwitchingOnLoadsAndScansAgain) {
  startStore();
  std::string p = addPlace("place");
  EXPECT_EQ(admitted(p), 1);
  EXPECT_EQ(store->inspect().roots.at(p), 3);
  ASSERT_TRUE(fileExists(indexFile(p)));

  store->setEnabled(p, false);
  settle();
  IndexStore::State s = store->inspect();
  EXPECT_EQ(s.roots.count(p), 0u);
  EXPECT_EQ(std::count(s.order.begin(), s.order.end(), p), 0);
  EXPECT_EQ(s.watched, Strings{home});
  EXPECT_TRUE(fileExists(indexFile(p)));
  EXPECT_FALSE(row(p)->enabled);
  EXPECT_EQ(row(p)->items, 0);
  EXPECT_FALSE(row(p)->lastScan.has_value());
  EXPECT_FALSE(store->configs().back().enabled);

  // Switched on again: the saved file is loaded at once and the place is scanned again.
  std::optional<std::int64_t> seenAtEnable;
  // The hook runs when the new scan is admitted, before its walk, so the 3 entries seen there can
  // only come from the saved file. It calls inspect() from the scan's thread, which means
  // inspect() must not wait for scans.
  onAdmission([&](const std::string& path) {
    if (path == p) seenAtEnable = store->inspect().roots.count(p) ? store->inspect().roots.at(p) : -1;
  });
  store->setEnabled(p, true);
  settle();
  EXPECT_EQ(seenAtEnable, 3);
  EXPECT_EQ(admitted(p), 2);
  EXPECT_EQ(store->inspect().watched, (Strings{home, p}));
}

TEST_F(IndexStoreTest, RemoveDeletesTheIndexFileAndDiscoveredPlacesReturn) {
  startStore();
  std::string p = addPlace("place");
  ASSERT_TRUE(fileExists(indexFile(p)));
  // Removing is final for a place the user added: list entry, table, file and row all go. A place
  // that discovery finds by itself comes back with the next refresh, but as a new one, placed at
  // the end and scanned again.
  store->remove(p);
  settle();
  EXPECT_EQ(configPaths(), Strings{home});
  EXPECT_FALSE(fileExists(indexFile(p)));
  EXPECT_EQ(store->inspect().roots.count(p), 0u);
  EXPECT_EQ(status.locations().size(), 1u);

  // Home is found again by the refresh that follows, enabled and not manual, at the end.
  p = addPlace("other");
  store->remove(home);
  settle();
  EXPECT_EQ(configPaths(), (Strings{p, home}));
  EXPECT_TRUE(store->configs().back().enabled);
  EXPECT_FALSE(store->configs().back().manual);
  EXPECT_EQ(admitted(home), 2);  // it was gone from the run's scanned set
}

// The user's desktop entries are a place of this computer in which only application files are
// listed: desktop entries at the top and one folder down, nothing deeper, nothing else.
TEST_F(IndexStoreTest, TheUsersApplicationFolderIsAPlaceOfApplicationsOnThisComputer) {
  test::ScopedEnv env;
  const std::string data = tmp / "data";
  // The variable has to be set before the store is made, because the folder of the user's desktop
  // entries is derived from it. ScopedEnv puts the old environment back when the test ends.
  env.set("XDG_DATA_HOME", data.c_str());
  const std::string apps = data + "/applications";
  for (const char* f : {"org.example.Editor.desktop", "mimeinfo.cache", "kde/org.example.Paint.desktop",
                        "kde/deeper/org.example.Hidden.desktop", "notes.txt"})
    writeFile(apps + "/" + f);
  // The first folder does not exist and must simply be passed over, leaving home and the user's
  // folder.
  appFolders = {"/nonexistent/applications", apps};
  startStore();
  settle();

  EXPECT_EQ(configPaths(), (Strings{home, apps}));
  const LocationInfo* loc = row(apps);
  ASSERT_NE(loc, nullptr);
  EXPECT_EQ(loc->name, tr("My Applications"));
  EXPECT_EQ(SearchScope::thisComputer().filter(*loc), RootFilter::all());
  // The search serves here as a way to read the names in the index. "org.example.Paint.desktop"
  // lies one folder down and is listed; the entry in "kde/deeper" is one level too far, and
  // "mimeinfo.cache" and "notes.txt" are no desktop entries.
  store->search(SearchRequest{}, [](SearchResult) {});
  settle();
  std::vector<SearchCall> seen = searchCalls();
  ASSERT_FALSE(seen.empty());
  std::set<std::string> listed;
  for (const auto& [name, added] : seen.back().added[apps]) listed.insert(name);
  EXPECT_EQ(listed, (std::set<std::string>{"org.example.Editor.desktop", "org.example.Paint.desktop"}));
}

// Names are asked of a store that was not started, so they can't depend on loaded indexes. Special
// names need the exact folder: "/usr/share/applications" is translated, but "kde" inside it keeps
// its own name. Inside the cloud-storage folder the part after the provider is treated by
// provider: "OneDrive-Acme" becomes "OneDrive Acme", while the account behind "GoogleDrive-" is
// left out and "Box-Box" shrinks to "Box".
TEST_F(IndexStoreTest, DisplayNamesFollowTheirRules) {
  make();
  const std::string storage = home + "/Library/CloudStorage/";
  makeDir(storage + "OneDrive-Acme (12-3-2024)");
  struct Case {
    std::string path, name;
  } cases[] = {
      {home, tr("Home")},
      {"/Applications", tr("Applications")},
      {"/System/Applications", tr("macOS Apps")},
      {"/usr/share/applications", tr("Applications")},
      {"/usr/local/share/applications", tr("Local Applications")},
      {"/var/lib/flatpak/exports/share/applications", tr("Flatpak Applications")},
      {"/var/lib/snapd/desktop/applications", tr("Snap Applications")},
      {Paths::dataHome() + "/applications", tr("My Applications")},
      {Paths::dataHome() + "/flatpak/exports/share/applications", tr("My Flatpak Applications")},
      {"/usr/share/applications/kde", "kde"},
      {home + "/Library/Mobile Documents/com~apple~CloudDocs", "iCloud Drive"},
      {storage + "OneDrive-Acme", "OneDrive Acme"},
      {storage + "OneDrive", "OneDrive"},
      {storage + "OneDrive-Acme (12-3-2024)", "OneDrive Acme" + tr(" (old copy)")},
      {storage + "GoogleDrive-ann@example.com", "Google Drive"},
      {storage + "Dropbox", "Dropbox"},
      {storage + "Box-Box", "Box"},
      {storage + "Nextcloud", "Nextcloud"},
      {"/Volumes/Backup", "Backup"},
      {"/mnt/Backup/", "Backup"},
      {"/srv/OneDrive-Acme", "OneDrive-Acme"},  // outside the cloud-storage folder
      {"/", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(store->displayName(c.path), c.name) << c.path;
}

// Both paths give the same plain file name. The place that comes first in the list gets it and the
// second falls back to the alternate name, so neither save overwrites the other. The path stored
// inside each file tells which place it belongs to.
TEST_F(IndexStoreTest, CollidingPlacesKeepSeparateIndexFiles) {
  const std::string a = tmp / "a_b", b = tmp / "a/b";
  writeFile(a + "/one.txt");
  writeFile(b + "/one.txt");
  writeFile(b + "/two.txt");
  startStore(Strings{a, b});
  const std::string plain = indexDir() + "/" + IndexStore::indexFileName(a);
  const std::string other = indexDir() + "/" + IndexStore::alternateIndexFileName(b);
  ASSERT_EQ(plain, indexDir() + "/" + IndexStore::indexFileName(b));
  auto decoded = [](const std::string& f) { return RootIndex::decode(test::readFile(f)); };
  ASSERT_NE(decoded(plain), nullptr);
  ASSERT_NE(decoded(other), nullptr);
  EXPECT_EQ(decoded(plain)->path, a);
  EXPECT_EQ(decoded(other)->path, b);

  // A fresh run loads each place from its own file.
  store.reset();
  fs::remove_all(a);
  fs::remove_all(b);
  startStore(Strings{a, b});
  IndexStore::State s = store->inspect();
  EXPECT_EQ(s.roots.at(a), 1);
  EXPECT_EQ(s.roots.at(b), 2);
}

TEST_F(IndexStoreTest, IndexFileOfAnotherPlaceIsNeverLoaded) {
  const std::string a = tmp / "a_b", b = tmp / "a/b";
  // The place does not exist on disk, so no scan can hide a wrong load. The file decodes well but
  // records another path, and that mismatch alone must be enough to ignore it.
  writeFile(indexFile(a), test::indexBytes(b, 5));  // b's table under a's name
  startStore(Strings{a});
  EXPECT_EQ(store->inspect().roots.count(a), 0u);
}

// `bytes` receives a valid index file and returns what to store instead. The case named "Folder"
// ignores the bytes: the test creates a directory under the index file's name.
struct BadFile {
  const char* name;
  std::function<std::string(const std::string& good)> bytes;
};

class UnreadableIndex : public IndexStoreTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(UnreadableIndex, LeavesThePlaceWithoutAnIndex) {
  const std::string p = tmp / "absent";  // not present: no scan replaces what was loaded
  writeFile(tmp / "src/x.txt");
  writeFile(tmp / "src/y.txt");
  // The table is built from "src" but carries the path of the absent place. The undamaged bytes
  // would therefore be accepted, and each case fails for its own damage and not for a wrong path.
  std::string good = test::indexBytes(p, 5, "", tmp / "src");
  std::string bytes = GetParam().bytes(good);
  if (std::string(GetParam().name) == "Folder")
    makeDir(indexFile(p));
  else
    writeFile(indexFile(p), bytes);
  startStore(Strings{p});
  EXPECT_EQ(store->inspect().roots.count(p), 0u);
  EXPECT_TRUE(status.loaded());
  EXPECT_EQ(row(p)->items, 0);
}

// The cases cover lengths from nothing at all through three bytes and a header cut at byte 9 to a
// file that lacks just its last three bytes, plus foreign content of plausible size. In all of
// them the start must still finish, with the place listed and empty.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableIndex,
    ::testing::Values(BadFile{"Empty", [](const std::string&) { return std::string(); }},
                      BadFile{"ThreeBytes", [](const std::string&) { return std::string("1NV"); }},
                      BadFile{"Cut", [](const std::string& g) { return g.substr(0, g.size() - 3); }},
                      BadFile{"CutInHeader", [](const std::string& g) { return g.substr(0, 9); }},
                      BadFile{"Foreign", [](const std::string&) { return std::string(200, 'Q'); }},
                      BadFile{"Folder", [](const std::string&) { return std::string(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndexStoreTest, SavedIndexesAreLoadedBeforeTheFirstRefresh) {
  const std::string p = tmp / "absent";
  writeFile(tmp / "absent-src/x.txt");
  writeFile(tmp / "absent-src/y.txt");
  // A table of two entries saved for p (built from a copy of its tree).
  {
    // The table is filled from a different folder and then saved under the absent path. No scan
    // can replace it, so the two entries and the time 1234 must have come through the file.
    RootIndex t(p);
    std::int32_t id = t.appendDir("");
    t.fill({{tmp / "absent-src", "", id}}, false, nullptr, nullptr, nullptr);
    t.lastScan = 1234;
    writeFile(indexFile(p), t.encoded());
  }
  Defaults::set("roots", RootConfig::encodeList({{p, true, true}, {home, true, false}}));
  make();
  // The first rows already count the saved entries, and a search started the moment `loaded`
  // is set searches the saved index.
  std::optional<LocationInfo> firstRow;
  // The subscriber starts a search from inside the `loaded` notification, the earliest moment a
  // user interface could. `firstRow` is taken once, from the first publication that lists the
  // place, which shows whether a row with 0 items was published before the saved count was known.
  status.subscribe([&](IndexStatus::Change c) {
    if (c == IndexStatus::Change::loaded) store->search(SearchRequest{}, [](SearchResult) {});
    if (c == IndexStatus::Change::locations && !firstRow && row(p)) firstRow = *row(p);
  });
  EXPECT_TRUE(status.locations().empty());
  EXPECT_EQ(status.totalItems(), 0);
  store->start();
  settle();
  ASSERT_TRUE(firstRow.has_value());
  EXPECT_EQ(firstRow->items, 2);
  ASSERT_FALSE(searchCalls().empty());
  ASSERT_FALSE(searchCalls()[0].roots.empty());
  EXPECT_EQ(searchCalls()[0].roots.front(), p);
  EXPECT_EQ(row(p)->items, 2);
  EXPECT_EQ(row(p)->lastScan, 1234.0);
  EXPECT_FALSE(row(p)->connected);
}

// A temporary file is recognised by its name, an index name followed by ".tmp-" and a suffix.
// Other files in the folder don't belong to the store and stay.
TEST_F(IndexStoreTest, LeftoversOfInterruptedWritesAreRemovedAtStart) {
  writeFile(indexDir() + "/_x.qvnindex.tmp-Ab12Cd", "half");
  writeFile(indexDir() + "/keep.txt", "other");
  startStore();
  EXPECT_FALSE(fileExists(indexDir() + "/_x.qvnindex.tmp-Ab12Cd"));
  EXPECT_TRUE(fileExists(indexDir() + "/keep.txt"));
}

TEST_F(IndexStoreTest, APlaceWhosePathLooksLikeATemporaryNameKeepsItsIndex) {
  const std::string p = tmp / "x.qvnindex.tmp-Ab12Cd";  // absent: only the saved index counts
  saveIndex(p, 5);
  // The place's own file is named "….qvnindex.tmp-Ab12Cd.qvnindex", so it contains the temporary
  // pattern in the middle. The leftover has the pattern at its end. Cleaning up must look at the
  // end of the name; a search anywhere in it would delete a good index.
  const std::string leftover = indexFile(p) + ".tmp-Zz9Yy8";
  writeFile(leftover, "half");
  startStore(Strings{p});
  EXPECT_TRUE(fileExists(indexFile(p)));
  EXPECT_EQ(store->inspect().roots.count(p), 1u);
  EXPECT_FALSE(fileExists(leftover));
}

TEST_F(IndexStoreTest, AFifoInPlaceOfAnIndexFileHoldsNothingUp) {
  const std::string p = tmp / "absent";
  // Opening a FIFO for reading normally waits until someone opens it for writing, which would
  // stall the start for good. The refresh after the start gives the store a second chance to run
  // into the same file.
  test::FifoTrap trap(indexFile(p));
  ASSERT_TRUE(trap.made());
  startStore(Strings{p});
  store->refreshLocations();
  settle();
  EXPECT_TRUE(status.loaded());
  EXPECT_EQ(store->inspect().roots.count(p), 0u);
  EXPECT_FALSE(trap.blocked()) << "loading waited for a writer";
}

// Two places' files load together (as when two drives come in one mount event) even while
// every thread of the shared pool is held, and the store still saves and searches afterwards.
TEST_F(IndexStoreTest, SavedIndexesLoadWhileThePoolIsHeld) {
  const std::string a = tmp / "absent-a", b = tmp / "absent-b";
  saveIndex(a, 5);
  saveIndex(b, 6);
  // The blocker stays alive to the end of the test, so loading, settling and the final saveNow()
  // all have to manage without a free thread in the shared pool.
  test::PoolBlocker blocker;
  startStore(Strings{a, b});
  EXPECT_TRUE(status.loaded());
  EXPECT_EQ(store->inspect().roots.count(a), 1u);
  EXPECT_EQ(store->inspect().roots.count(b), 1u);
  store->saveNow();
}

TEST_F(IndexStoreTest, AnIndexFileOverTheLimitIsNotRead) {
  const std::string p = tmp / "absent";
  makeDir(indexDir());
  // A sparse file reports a size one byte over the limit while taking up hardly any disk space. No
  // read may happen at all, so the store has to decide by the size before it touches the content.
  ASSERT_TRUE(test::makeSparseFile(indexFile(p), IndexStore::kMaxIndexFileBytes + 1));
  test::AccessWatch watch(indexFile(p));
  ASSERT_TRUE(watch.watching());
  startStore(Strings{p});
  store->refreshLocations();
  settle();
  EXPECT_TRUE(status.loaded());
  EXPECT_EQ(store->inspect().roots.count(p), 0u);
  EXPECT_EQ(watch.reads(), 0);
}

TEST_F(IndexStoreTest, ARefusedIndexFileIsReadAgainOnlyOnceItChanges) {
  const std::string p = tmp / "absent";  // never scanned: its file is all it has
  writeFile(indexFile(p), std::string(200, 'Q'));
  test::AccessWatch watch(indexFile(p));
  ASSERT_TRUE(watch.watching());
  startStore(Strings{p});
  // The number of opens during the start is recorded rather than fixed, since the start may look
  // at the file more than once. What counts is that three more refreshes add nothing to it.
  const int opensAtStart = watch.opens();
  EXPECT_GE(opensAtStart, 1);
  for (int i = 0; i < 3; ++i) {
    store->refreshLocations();
    settle();
  }
  EXPECT_EQ(watch.opens(), opensAtStart) << "an unchanged refused file was read again";
  EXPECT_EQ(store->inspect().roots.count(p), 0u);

  writeFile(tmp / "src/x.txt");
  // Now the file holds a valid table for this path. The store has to notice that the file differs
  // from the one it refused; remembering the path alone would keep the place without an index for
  // the rest of the run.
  AtomicFile::write(indexFile(p), test::indexBytes(p, 5, "", tmp / "src"));
  store->refreshLocations();
  settle();
  EXPECT_EQ(store->inspect().roots.count(p), 1u) << "the changed file was not read";
}

// ---------------------------------------------------------------------------------------------
// Scans.

TEST_F(IndexStoreTest, ScanRequestedTwiceWhileWaitingRunsOnce) {
  startStore();
  std::string p = addPlace("place");
  ASSERT_EQ(admitted(p), 1);
  Gate gate;
  std::atomic<int> entered{0};
  // The first admission is held until all three requests have been made; otherwise it could finish
  // early and the next request would rightly start another scan. Later admissions pass straight
  // through and would be counted, so a total of 2 (one from adding, one from here) means the extra
  // requests were merged. The counter is atomic because the hook runs on a queue thread.
  onAdmission([&](const std::string&) {
    if (entered++ == 0) gate.wait();
  });
  store->scan(p);
  store->scan(p);
  store->scan(p);
  gate.open();
  settle();
  EXPECT_EQ(admitted(p), 2);
  EXPECT_TRUE(store->inspect().scanning.empty());
}

TEST_F(IndexStoreTest, FirstScanShowsItsRowScanningThenItsCount) {
  std::vector<LocationInfo> seen;
  const std::string p = tmp / "place";
  for (int i = 0; i < 4; ++i) writeFile(p + "/f" + std::to_string(i));
  make(Strings{p});
  // Subscribed between make() and start(), so the list of copies holds the row from the very first
  // publication on. The rows are copied because the status replaces its list each time.
  status.subscribe([&](IndexStatus::Change) {
    for (const LocationInfo& r : status.locations())
      if (r.path == p) seen.push_back(r);
  });
  store->start();
  settle();
  ASSERT_GE(seen.size(), 2u);
  // The admission publishes before the walk: no index yet, scanning, nothing counted.
  auto first = std::find_if(seen.begin(), seen.end(), [](const LocationInfo& r) { return r.scanning; });
  ASSERT_NE(first, seen.end());
  EXPECT_EQ(first->items, 0);
  EXPECT_EQ(first->scanned, 0);
  EXPECT_FALSE(first->lastScan.has_value());
  const LocationInfo& last = seen.back();
  EXPECT_FALSE(last.scanning);
  EXPECT_EQ(last.items, 4);
  EXPECT_EQ(last.scanned, 0);
  ASSERT_TRUE(last.lastScan.has_value());
  EXPECT_GT(*last.lastScan, 1.5e9);
  EXPECT_EQ(status.totalItems(), 4);
  EXPECT_TRUE(status.scanning().empty());
}

// The set holds the distinct `scanned` values seen while the row was marked as scanning. The 0
// comes from the publication at admission; the other values are progress reports.
struct ProgressCase {
  const char* name;
  double step;  // clock advance per progress report
  std::set<std::int64_t> shown;
};

class ScanProgress : public IndexStoreTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ScanProgress, ReachesTheRowAtMostOncePerHalfSecond) {
  const std::string p = tmp / "many";
  makeDir(p);
  for (int i = 0; i < 15000; ++i) {
    int fd = ::open((p + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // The clock moves only when it is read, so the step decides how much time seems to pass between
  // two progress reports, however fast the walk really is.
  clockStep = GetParam().step;
  std::set<std::int64_t> shown;
  make(Strings{p});
  status.subscribe([&](IndexStatus::Change) {
    for (const LocationInfo& r : status.locations())
      if (r.path == p && r.scanning) shown.insert(r.scanned);
  });
  store->start();
  settle();
  EXPECT_EQ(shown, GetParam().shown);
  EXPECT_EQ(row(p)->items, 15000);
}

INSTANTIATE_TEST_SUITE_P(Steps, ScanProgress,
                         ::testing::Values(ProgressCase{"Fast", 0, {0, 5000}},
                                           ProgressCase{"Slow", 0.3, {0, 5000, 15000}},
                                           ProgressCase{"ExactlyHalf", 0.5, {0, 5000, 15000}},
                                           ProgressCase{"Slower", 0.6, {0, 5000, 10000, 15000}}),
                         [](const auto& info) { return std::string(info.param.name); });

// An entry's added time belongs to the volume it was recorded on. Saved on "A-1" and scanned on
// "A-1", the time 12345 survives; with "B-2" mounted at the same path it is dropped, since the
// files there are different ones.
struct VolumeCase {
  const char* name;
  const char* saved;
  const char* now;
  bool kept;
};

class AddedTimes : public IndexStoreTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(AddedTimes, AreKeptOnTheSameVolumeOnly) {
  const std::string p = tmp / "place";
  writeFile(p + "/f.txt");
  saveIndex(p, 12345, GetParam().saved);
  setUuid(GetParam().now);
  startStore(Strings{p});
  store->search(SearchRequest{}, [](SearchResult) {});
  settle();
  ASSERT_EQ(searchCalls().size(), 1u);
  // The lookups use at(), so a missing place or file fails the test at once instead of comparing a
  // default 0. 12345 is far below any date a file created by this test can have, which makes the
  // two outcomes easy to tell apart.
  double added = searchCalls()[0].added.at(p).at("f.txt");
  if (GetParam().kept)
    EXPECT_EQ(added, 12345);
  else
    EXPECT_GT(added, 1.5e9);  // dated by the file's own times again
  // The scan saves the id of the volume it found, whichever times it kept, so the next run
  // compares against the current volume.
  auto saved = RootIndex::decode(test::readFile(indexFile(p)));
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->volumeUUID, GetParam().now);
}

INSTANTIATE_TEST_SUITE_P(Volumes, AddedTimes,
                         ::testing::Values(VolumeCase{"SameVolume", "A-1", "A-1", true},
                                           VolumeCase{"UnknownBefore", "", "B-2", true},
                                           VolumeCase{"Reformatted", "A-1", "B-2", false},
                                           VolumeCase{"UnreadableNow", "A-1", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndexStoreTest, PlaceGoneDuringItsWalkKeepsItsIndexAndFile) {
  startStore();
  std::string p = addPlace("place", 5);
  const std::string before = test::readFile(indexFile(p));
  // The hook runs after the scan is admitted and before the walk, so the walk starts on a folder
  // that has just vanished. Finding nothing there must not be taken for an empty place: the 5
  // entries and the saved bytes stay, and only the connected mark changes.
  onAdmission([&](const std::string& path) {
    if (path == p) fs::rename(p, tmp / "moved");  // unmounted while the scan starts
  });
  store->scan(p);
  settle();
  IndexStore::State s = store->inspect();
  EXPECT_EQ(s.roots.at(p), 5);
  EXPECT_TRUE(s.scanning.empty());
  EXPECT_EQ(test::readFile(indexFile(p)), before);
  EXPECT_FALSE(row(p)->scanning);
  EXPECT_FALSE(row(p)->connected);
  EXPECT_EQ(row(p)->items, 5);
}

TEST_F(IndexStoreTest, ChangesDuringAScanAreAppliedAfterItAndADeepOneRescansLater) {
  startStore();
  std::string p = addPlace("place");
  makeDir(p + "/a");
  makeDir(p + "/b");
  // Two changes arrive in the middle of a scan, one plain and one with the deep flag and a
  // trailing slash. The store can't apply them to a table that is about to be replaced, so it
  // holds them and applies them to the new one; the deep change also asks for another scan after
  // kRescanDelay.
  onAdmission([&](const std::string& path) {
    if (path != p) return;
    // Delivered while the scan is admitted: held for it.
    streams.deliverNow({p + "/a", p + "/b/"}, {0, FileEvents::kMustScanSubDirs});
  });
  store->scan(p);
  settle();
  // The hook goes before the delayed rescan is due. Otherwise that scan would deliver the same
  // deep event again and request yet another one.
  onAdmission(nullptr);
  IndexStore::State s = store->inspect();
  EXPECT_TRUE(s.pending.empty());
  EXPECT_TRUE(s.rescanAfter.empty());
  EXPECT_TRUE(s.scanning.empty());
  // The scan saved its table before the held changes were applied to it, so the place counts as
  // changed again and waits for the next save.
  EXPECT_EQ(s.dirty, std::set<std::string>{p});
  EXPECT_EQ(admitted(p), 2);
  advance(IndexStore::kRescanDelay - 0.1);
  EXPECT_EQ(admitted(p), 2);
  advance(0.2);
  EXPECT_EQ(admitted(p), 3);
}

TEST_F(IndexStoreTest, ShallowChangesDuringAScanDoNotRescan) {
  startStore();
  std::string p = addPlace("place");
  onAdmission([&](const std::string& path) {
    // Without the deep flag the held change is applied and that is all. Even well past the delay
    // the count stays at 2, one scan from adding the place and one requested here.
    if (path == p) streams.deliverNow({p}, {0});
  });
  store->scan(p);
  settle();
  onAdmission(nullptr);
  EXPECT_EQ(store->inspect().dirty, std::set<std::string>{p});
  advance(IndexStore::kRescanDelay + 1);
  EXPECT_EQ(admitted(p), 2);
}

TEST_F(IndexStoreTest, SwitchingOffDuringItsScanDropsTheNewIndex) {
  startStore();
  std::string p = addPlace("place");
  Gate release;
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  // The hook reports its arrival through `entered` and then holds the scan. The test waits for
  // that signal, so the place is switched off while its scan is certainly under way, neither
  // before it began nor after it ended.
  onAdmission([&](const std::string& path) {
    if (path != p) return;
    {
      std::lock_guard lock(m);
      entered = true;
    }
    cv.notify_all();
    release.wait();
  });
  store->scan(p);
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return entered; });
  }
  // When the walk ends, its place is no longer enabled. The finished table has to be thrown away,
  // or a switched-off place would turn up in searches again, and the scanning mark has to be
  // cleared all the same.
  store->setEnabled(p, false);  // its refresh reaches the queue before the walk ends
  release.open();
  settle();
  IndexStore::State s = store->inspect();
  EXPECT_EQ(s.roots.count(p), 0u);
  EXPECT_TRUE(s.scanning.empty());
  EXPECT_FALSE(row(p)->scanning);
  EXPECT_FALSE(row(p)->enabled);
}

TEST_F(IndexStoreTest, RebuildKeepsEachIndexUntilItsNewOneIsIn) {
  startStore();
  std::string p = addPlace("place", 2);
  std::optional<std::int64_t> during;
  // Reads the entry count at the moment the new scan is admitted. The old table with 2 entries is
  // still in place then, so searches go on working during a rebuild; the third file shows up once
  // the new table replaces it.
  onAdmission([&](const std::string& path) {
    if (path == p) during = store->inspect().roots.at(p);
  });
  writeFile(p + "/new.txt");
  store->rebuildAll();
  settle();
  EXPECT_EQ(during, 2);
  EXPECT_EQ(store->inspect().roots.at(p), 3);
  EXPECT_EQ(admitted(home), 2);
}

TEST_F(IndexStoreTest, TimersRescanLocalPlacesEveryEightHoursOnly) {
  startStore();
  std::string p = addPlace("place");
  // The steps add up to the local period: two hours, then all but one second of the remaining six,
  // then that last second. Home and the added place share the local timer, so both reach their
  // second scan at the same moment.
  advance(IndexStore::kNetworkRescanEvery);
  EXPECT_EQ(admitted(p), 1);  // no network place: the two-hour timer scans nothing
  advance(IndexStore::kLocalRescanEvery - IndexStore::kNetworkRescanEvery - 1);
  EXPECT_EQ(admitted(p), 1);
  advance(1);
  EXPECT_EQ(admitted(p), 2);
  EXPECT_EQ(admitted(home), 2);
}

// ---------------------------------------------------------------------------------------------
// Saving.

TEST_F(IndexStoreTest, SaveNowWritesOnlyChangedIndexes) {
  startStore();
  std::string p = addPlace("place");
  std::string q = addPlace("quiet");
  // Deleting the files makes a write visible. Their absence after saveNow() shows that a table
  // without changes is not written again, even if its file has gone.
  fs::remove(indexFile(p));
  fs::remove(indexFile(q));
  store->saveNow();
  EXPECT_FALSE(fileExists(indexFile(p)));  // nothing changed

  writeFile(p + "/added.txt");
  // An event marks the place as changed, after which saveNow() writes it with 3 + 1 entries. The
  // file is read right after the call without settling, so saveNow() must not return before the
  // write is done.
  ASSERT_TRUE(streams.fire({p}, {0}));
  settle();
  EXPECT_EQ(store->inspect().dirty, std::set<std::string>{p});
  store->saveNow();
  auto saved = RootIndex::decode(test::readFile(indexFile(p)));
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->aliveCount(), 4);
  EXPECT_FALSE(fileExists(indexFile(q)));
  EXPECT_TRUE(store->inspect().dirty.empty());
}

// The index names files of folders only the user may list: what an earlier version stored
// readable to others is taken back at start, and what is written now is the user's alone.
TEST_F(IndexStoreTest, TheIndexIsTheUsersAlone) {
  // With a mask of 0 the system takes no permission bits away, so the modes checked below are the
  // ones the store asked for. The mask belongs to the whole process and is put back at the end.
  const mode_t oldMask = ::umask(0);
  const std::string p = tmp / "absent";
  saveIndex(p, 5);
  // Opens the folders and the file to others before the start, so the 0700 and 0600 found
  // afterwards must have been set by the store on things that already existed. The place added
  // later covers files that are newly created.
  for (const std::string& dir : {std::string(support), indexDir()}) ::chmod(dir.c_str(), 0755);
  ::chmod(indexFile(p).c_str(), 0644);
  startStore(Strings{p});
  auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(support), 0700u);
  EXPECT_EQ(mode(indexDir()), 0700u);
  EXPECT_EQ(mode(indexFile(p)), 0600u);
  const std::string q = addPlace("fresh");
  EXPECT_EQ(mode(indexFile(q)), 0600u);
  ::umask(oldMask);
}

TEST_F(IndexStoreTest, SaveNowForgetsAChangedPlaceThatWasSwitchedOff) {
  startStore();
  std::string p = addPlace("place");
  writeFile(p + "/added.txt");
  ASSERT_TRUE(streams.fire({p}, {0}));
  settle();
  // The place has unsaved changes when it is switched off, and its table is dropped with it. The
  // save that follows has nothing to write for it and must also clear the mark, or the place would
  // count as changed for good.
  store->setEnabled(p, false);
  settle();
  fs::remove(indexFile(p));
  store->saveNow();
  EXPECT_FALSE(fileExists(indexFile(p)));
  EXPECT_TRUE(store->inspect().dirty.empty());
}

TEST_F(IndexStoreTest, ChangedIndexesAreSavedEveryMinute) {
  startStore();
  std::string p = addPlace("place");
  writeFile(p + "/added.txt");
  ASSERT_TRUE(streams.fire({p}, {0}));
  settle();
  fs::remove(indexFile(p));
  // No virtual time has passed since the start, so the first save is due exactly kSaveEvery after
  // it. One second earlier the deleted file must still be missing.
  advance(IndexStore::kSaveEvery - 1);
  EXPECT_FALSE(fileExists(indexFile(p)));
  advance(1);
  EXPECT_TRUE(fileExists(indexFile(p)));
  EXPECT_TRUE(store->inspect().dirty.empty());
}

// ---------------------------------------------------------------------------------------------
// Memory given back.

// Puts a released mapping into the process's page cache, as a dropped table's columns are.
void fillPageCache() {
  std::size_t got = 0;
  void* p = PageMemory::map(std::size_t(1) << 20, got);
  PageMemory::release(p, got);
}

// Work that frees memory on the index queue.
enum class FreeingWork { scan, search, save };

class MemoryTrim : public IndexStoreTest, public ::testing::WithParamInterface<FreeingWork> {};

TEST_P(MemoryTrim, PageCacheIsGivenBackOnceTheStoreWasIdleForTheDelay) {
  startStore();
  std::string p = addPlace("place");
  // Lets the trim caused by the start and the added place run out first. Without this step it
  // would still be pending and could empty the cache filled on the next line, whatever the tested
  // work does.
  advance(IndexStore::kTrimDelay);
  fillPageCache();
  ASSERT_GT(PageMemory::cachedBytes(), 0u);
  switch (GetParam()) {
    case FreeingWork::scan:
      store->scan(p);
      break;
    case FreeingWork::search:
      store->search(SearchRequest{}, [](SearchResult) {});
      break;
    case FreeingWork::save:
      // A save needs something to write, so a change is made and settled first. No virtual time
      // passes meanwhile, so the delay measured below still begins at the save.
      writeFile(p + "/added.txt");
      ASSERT_TRUE(streams.fire({p}, {0}));
      settle();
      store->saveNow();
      break;
  }
  settle();
  advance(IndexStore::kTrimDelay / 2);
  EXPECT_GT(PageMemory::cachedBytes(), 0u) << "kept while work may follow";
  advance(IndexStore::kTrimDelay / 2);
  EXPECT_EQ(PageMemory::cachedBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Work, MemoryTrim,
                         ::testing::Values(FreeingWork::scan, FreeingWork::search, FreeingWork::save),
                         [](const ::testing::TestParamInfo<FreeingWork>& info) {
                           switch (info.param) {
                             case FreeingWork::scan:
                               return std::string("scan");
                             case FreeingWork::search:
                               return std::string("search");
                             case FreeingWork::save:
                               return std::string("save");
                           }
                           // Reached only for a value outside the enum; it gives the lambda a
                           // return value on that path as well.
                           return std::string("unknown");
                         });

TEST_F(IndexStoreTest, EachNewSearchPutsTheTrimOffAgain) {
  startStore();
  advance(IndexStore::kTrimDelay);
  fillPageCache();
  // Each round waits three quarters of the delay after a search. If the trim kept its first date,
  // it would already come in the second round, at 1.0 of 1.5 delays. It has to be counted from the
  // latest search, so it comes only after the last quarter below.
  for (int i = 0; i < 4; ++i) {
    store->search(SearchRequest{}, [](SearchResult) {});
    settle();
    advance(IndexStore::kTrimDelay * 0.75);
    EXPECT_GT(PageMemory::cachedBytes(), 0u) << "search " << i;
  }
  advance(IndexStore::kTrimDelay * 0.25);
  EXPECT_EQ(PageMemory::cachedBytes(), 0u);
}

// ---------------------------------------------------------------------------------------------
// File events.

TEST_F(IndexStoreTest, EventsGoToTheLongestPlaceAndSkippedFoldersAreDropped) {
  const std::string oneDrive = home + "/Library/CloudStorage/OneDrive-Acme";
  writeFile(oneDrive + "/docs/a.txt");
  writeFile(home + "/Library/Prefs/p.plist");
  writeFile(home + "/work/w.txt");
  writeFile(home + "/.cache/c");
  startStore();
  ASSERT_EQ(store->inspect().watched, (Strings{home, oneDrive}));

  // An event belongs to the longest listed place that contains it, and only that place's rules
  // decide. The OneDrive folder lies inside home's skipped Library but is a place of its own, so
  // its events count; "Library/Prefs" belongs to home and is dropped. A trailing slash makes no
  // difference.
  struct Case {
    std::string event;
    std::set<std::string> dirty;
  } cases[] = {
      {oneDrive + "/docs/", {oneDrive}},
      {oneDrive + "/docs", {oneDrive}},
      {oneDrive, {oneDrive}},
      {home + "/Library/Prefs", {}},  // home skips its Library; no shorter place gets it
      {home + "/Library", {}},
      {home + "/.cache", {}},
      {home + "/work", {home}},
      {home + "/", {home}},
      {home + "x/y", {}},  // shares the prefix only
      {"/elsewhere/z", {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(streams.fire({c.event}, {0}));
    settle();
    EXPECT_EQ(store->inspect().dirty, c.dirty) << c.event;
    // Saving clears the changed marks, so each case starts from an empty set and can't pass thanks
    // to the one before it.
    store->saveNow();
  }
}

TEST_F(IndexStoreTest, EventsApplyTheChangeToTheIndex) {
  startStore();
  std::string p = addPlace("place", 2);
  writeFile(p + "/sub/new.txt");
  fs::remove(p + "/f0.txt");
  // The new folder is named by its own event and is also reachable through the event for the
  // place, yet it must be counted once. The second event is the one that reveals the deleted file.
  ASSERT_TRUE(streams.fire({p + "/sub", p + "/"}, {0, 0}));
  settle();
  // f1.txt, sub, sub/new.txt
  EXPECT_EQ(store->inspect().roots.at(p), 3);
  EXPECT_EQ(row(p)->items, 3);
}

// `subfolders` is not yet the number that is compared: the folder named by the event counts as
// well, and for the place itself "big" comes on top.
struct DeepCase {
  const char* name;
  int subfolders;     // inside "big"
  const char* event;  // relative to the place ("" for the place itself)
  bool rescan;
};

class DeepChanges : public IndexStoreTest, public ::testing::WithParamInterface<DeepCase> {};

TEST_P(DeepChanges, RescanThePlaceAboveOneHundredFolders) {
  const std::string p = tmp / "place";
  for (int i = 0; i < GetParam().subfolders; ++i) makeDir(p + "/big/d" + std::to_string(i));
  startStore(Strings{p});
  ASSERT_EQ(admitted(p), 1);
  std::string rel = GetParam().event;
  ASSERT_TRUE(streams.fire({rel.empty() ? p : p + "/" + rel}, {FileEvents::kMustScanSubDirs}));
  settle();
  EXPECT_EQ(admitted(p), GetParam().rescan ? 2 : 1);
  // A rescan writes the new table and leaves the place unchanged. A change applied directly to the
  // table leaves it marked for the next save, so the mark tells the two ways apart.
  EXPECT_EQ(store->inspect().dirty.count(p), GetParam().rescan ? 0u : 1u);
}

// The limit is more than 100 folders in the subtree named by the event. "big" with 99 subfolders
// makes 100 and is updated in place; with 100 it makes 101 and rescans. For the place itself, 98 +
// "big" + the place make 100. In the last case the place has 152 folders, but "big/d7" is just
// one.
INSTANTIATE_TEST_SUITE_P(Counts, DeepChanges,
                         ::testing::Values(DeepCase{"Exactly100", 99, "big", false},
                                           DeepCase{"Exactly101", 100, "big", true},
                                           DeepCase{"PlaceWith100", 98, "", false},
                                           DeepCase{"PlaceWith101", 99, "", true},
                                           DeepCase{"SmallSubtreeOfLargePlace", 150, "big/d7", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndexStoreTest, BatchesWaitingBehindBusyWorkAreHandledAsOneBeforeLaterWork) {
  startStore();
  const std::string p = addPlace("place", 1);
  Gate gate;
  // The gate keeps the index queue busy, so everything requested below piles up behind the first
  // search and the order of handling is decided by the store, not by timing.
  searchHook = [&] { gate.wait(); };
  store->search(SearchRequest{}, [](SearchResult) {});  // holds the index queue
  writeFile(p + "/one.txt");
  ASSERT_TRUE(streams.deliverNow({p}, {0}));
  store->search(SearchRequest{}, [](SearchResult) {});
  // Arrives after the second search was asked for, but joins the batch still waiting before it.
  writeFile(p + "/two.txt");
  ASSERT_TRUE(streams.deliverNow({p + "/"}, {0}));
  gate.open();
  settle();
  std::vector<SearchCall> seen = searchCalls();
  ASSERT_EQ(seen.size(), 2u);
  // The first search had already recorded its table when the files were written, so it lacks them.
  // The second sees both, although "two.txt" was reported after that search was requested: the
  // second batch joined the first one waiting ahead of it.
  EXPECT_EQ(seen[0].added[p].count("one.txt"), 0u);
  EXPECT_EQ(seen[1].added[p].count("one.txt"), 1u);
  EXPECT_EQ(seen[1].added[p].count("two.txt"), 1u);
  EXPECT_EQ(store->inspect().roots.at(p), 3);
}

TEST_F(IndexStoreTest, WorkQueuedBehindChangesWaitsForOnePlacesChangesAtMost) {
  startStore();
  const std::string one = addPlace("one", 1), two = addPlace("two", 1);
  Gate gate;
  searchHook = [&] { gate.wait(); };
  store->search(SearchRequest{}, [](SearchResult) {});  // holds the index queue
  writeFile(one + "/new.txt");
  writeFile(two + "/new.txt");
  // The event names "two" first, but the places are worked through in list order, so "one" is
  // updated first. After one place the queue is given up, which lets the waiting search in before
  // "two" gets its turn.
  ASSERT_TRUE(streams.deliverNow({two, one}, {0, 0}));
  store->search(SearchRequest{}, [](SearchResult) {});
  gate.open();
  settle();
  std::vector<SearchCall> seen = searchCalls();
  ASSERT_EQ(seen.size(), 2u);
  // The second search ran after the first listed place's changes, before the next place's.
  EXPECT_EQ(seen[1].added[one].count("new.txt"), 1u);
  EXPECT_EQ(seen[1].added[two].count("new.txt"), 0u);
  EXPECT_EQ(store->inspect().roots.at(one), 2);
  EXPECT_EQ(store->inspect().roots.at(two), 2);
  EXPECT_EQ(store->inspect().dirty, (std::set<std::string>{one, two}));
}

// The first batch has two paths and a single flag. If paths and flags were simply joined end to
// end, [small, lone, big] would meet [0, deep] and the deep flag would slide to "lone". That is
// one folder, so no rescan would follow and the count would stay at 1. Each path must be paired
// with its flag before batches are merged.
TEST_F(IndexStoreTest, MergedBatchesKeepEachPathWithItsOwnFlag) {
  const std::string p = tmp / "place";
  for (int i = 0; i < 101; ++i) makeDir(p + "/big/d" + std::to_string(i));
  startStore(Strings{p});
  ASSERT_EQ(admitted(p), 1);
  Gate gate;
  searchHook = [&] { gate.wait(); };
  store->search(SearchRequest{}, [](SearchResult) {});
  writeFile(p + "/lone/new.txt");
  // The first batch names a path without a flag; the second names "big" as deep.
  ASSERT_TRUE(streams.deliverNow({p + "/small", p + "/lone"}, {0}));
  ASSERT_TRUE(streams.deliverNow({p + "/big"}, {FileEvents::kMustScanSubDirs}));
  gate.open();
  settle();
  // "big" kept its deep flag: 102 folders under it rescan the place in full.
  EXPECT_EQ(admitted(p), 2);
}

TEST_F(IndexStoreTest, PlaceWithoutAnIndexIgnoresItsEvents) {
  const std::string absent = tmp / "absent";
  startStore(Strings{home, absent});
  ASSERT_EQ(store->inspect().roots.count(absent), 0u);
  // The folder appears only after the start, and an event alone does not make it an indexed place.
  // Even a deep event, which could lead to a rescan, is ignored while there is no table to apply
  // it to.
  makeDir(absent);
  ASSERT_TRUE(streams.fire({absent + "/x"}, {FileEvents::kMustScanSubDirs}));
  settle();
  EXPECT_TRUE(store->inspect().dirty.empty());
  EXPECT_EQ(store->inspect().roots.count(absent), 0u);
  EXPECT_EQ(admitted(absent), 0);
}

TEST_F(IndexStoreTest, ABurstOfChangesGivesOneNotificationAfterItsFirst) {
  startStore();
  std::string p = addPlace("place");
  advance(1);  // the scans' own notification
  countNotifications();
  // Events come at 0, 0.2 and 0.4, and the clock then stands at 0.59 without a notification; at
  // 0.61 there is one. The delay therefore runs from the first event of a burst. Counted from the
  // last event, the notification would still be 0.4 away.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(streams.fire({p}, {0}));
    settle();
    advance(i < 2 ? 0.2 : 0.19);
  }
  EXPECT_EQ(*notified, 0);
  advance(0.02);
  EXPECT_EQ(*notified, 1);
  advance(2);
  EXPECT_EQ(*notified, 1);
  // After the notification a new event starts a new delay of its own, so a later change is not
  // swallowed by the burst before it.
  ASSERT_TRUE(streams.fire({p}, {0}));
  settle();
  advance(IndexStore::kChangeDelay - 0.01);
  EXPECT_EQ(*notified, 1);
  advance(0.02);
  EXPECT_EQ(*notified, 2);
}

TEST_F(IndexStoreTest, ABatchOfSkippedEventsNotifiesNothing) {
  startStore();
  advance(1);
  countNotifications();
  std::uint64_t before = status.locations().size();
  // None of the three paths changes an index: two lie in folders that home skips and one lies
  // outside the places. So no notification may even be scheduled, which `changeScheduled` shows
  // without relying on time.
  ASSERT_TRUE(streams.fire({home + "/Library/x", "/elsewhere", home + "/.git"}, {0, 0, 1}));
  settle();
  advance(5);
  EXPECT_EQ(*notified, 0);
  EXPECT_FALSE(store->inspect().changeScheduled);
  EXPECT_EQ(status.locations().size(), before);
}

TEST_F(IndexStoreTest, StreamIsReplacedOnlyWhenTheWatchedPlacesChange) {
  startStore();
  ASSERT_EQ(streams.made().size(), 1u);
  EXPECT_EQ(streams.made()[0].latency, 1.5);
  store->refreshLocations();
  settle();
  // A refresh that finds the same places keeps the running stream; replacing it needlessly could
  // lose events in between. A place that is added or has vanished changes the set and leads to a
  // new stream.
  EXPECT_EQ(streams.made().size(), 1u);
  std::string p = addPlace("place");
  ASSERT_EQ(streams.made().size(), 2u);
  EXPECT_EQ(streams.liveRoots(), (Strings{home, p}));
  fs::remove_all(p);  // gone: no longer watched at the next refresh
  store->refreshLocations();
  settle();
  EXPECT_EQ(streams.liveRoots(), Strings{home});
}

TEST_F(IndexStoreTest, AStreamThatCannotBeCreatedIsNotRetriedUntilThePlacesChange) {
  // The store notes the places it wanted to watch even though no stream came of it. A later
  // refresh compares against that list, finds it unchanged and does not ask again. Scanning goes
  // on without a stream.
  streams.refuse = true;
  startStore();
  IndexStore::State s = store->inspect();
  EXPECT_FALSE(s.stream);
  EXPECT_EQ(s.watched, Strings{home});
  EXPECT_EQ(admitted(home), 1);
}

// ---------------------------------------------------------------------------------------------
// Searches.

TEST_F(IndexStoreTest, OnlyTheNewestOfTwoSearchesCallsBack) {
  // The first round lets the outdated search give up by itself, the second lets it deliver a full
  // result. In both, the caller of the first search must hear nothing.
  for (bool honour : {true, false}) {
    honourStale = honour;
    startStore();
    Gate gate;
    searchHook = [&] { gate.wait(); };
    std::vector<int> done;
    store->search(SearchRequest{}, [&](SearchResult) { done.push_back(1); });
    store->search(SearchRequest{}, [&](SearchResult) { done.push_back(2); });
    gate.open();
    settle();
    EXPECT_EQ(done, std::vector<int>{2}) << honour;
    // The store is closed before the recorded calls are cleared, so no queue can add to them and
    // no lock is needed.
    store.reset();
    calls.clear();
  }
}

TEST_F(IndexStoreTest, SearchGetsLoadedEnabledPlacesInListOrderWithNamesAndPresence) {
  const std::string present = tmp / "present", off = tmp / "off", absent = tmp / "absent";
  writeFile(present + "/a.txt");
  writeFile(off + "/b.txt");
  saveIndex(off, 1);
  saveIndex(absent, 1);
  // The four places differ on purpose: loaded but absent, present but disabled, present and
  // enabled, and home. The search gets the tables of the enabled ones in list order, absent or
  // not. Names cover all four places, and presence follows the disk, so the disabled folder counts
  // as connected.
  Defaults::set("roots", RootConfig::encodeList({{absent, true, true}, {off, false, true}, {present, true, true}, {home, true, false}}));
  startStore();
  store->search(SearchRequest{}, [](SearchResult) {});
  settle();
  ASSERT_EQ(searchCalls().size(), 1u);
  SearchCall call = searchCalls()[0];
  EXPECT_EQ(call.roots, (Strings{absent, present, home}));
  EXPECT_EQ(call.names.size(), 4u);
  EXPECT_EQ(call.names.at(off), "off");
  EXPECT_EQ(call.names.at(home), tr("Home"));
  EXPECT_EQ(call.connected, (std::set<std::string>{off, present, home}));
}

// The counts are png 4, txt 3 (case is ignored, so "c.TXT" belongs to it) and md 2. Home alone
// would put txt first with 3 against 1; the other place's three files move png ahead. "g.d" is a
// folder, so "d" is missing even when ten names are asked for. Asking for none still calls back,
// with an empty list.
TEST_F(IndexStoreTest, CommonExtensionsCountTheFilesOfEveryLoadedPlace) {
  for (const char* name : {"a.txt", "b.txt", "c.TXT", "d.md", "e.png", "f", "g.d/x.md"})
    writeFile(home + "/" + name);
  makeDir(home + "/shots.png");  // a folder is no file of its extension
  startStore();
  const std::string other = addPlace("other", 0);
  for (const char* name : {"h.png", "i.png", "j.png"}) writeFile(other + "/" + name);
  // The place was added before it had files, so it needs a scan of its own to pick them up.
  store->scan(other);
  settle();
  const std::vector<std::pair<std::size_t, Strings>> cases = {
      {2, {"png", "txt"}}, {1, {"png"}}, {10, {"png", "txt", "md"}}, {0, {}}};
  for (const auto& [count, expected] : cases) {
    std::optional<Strings> got;
    store->commonExtensions(count, [&](Strings names) { got = std::move(names); });
    EXPECT_FALSE(got) << "called back on the main thread, later";
    settle();
    EXPECT_EQ(got, expected) << count;
  }
}

TEST_F(IndexStoreTest, SearchDuringAFirstScanLeavesThatPlaceOut) {
  const std::string p = tmp / "big";
  makeDir(p);
  for (int i = 0; i < 5000; ++i) {
    int fd = ::open((p + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // The walk stops at its first progress report until the gate opens.
  Gate release;
  std::mutex m;
  std::condition_variable cv;
  bool inWalk = false;
  // The first clock reading reports that the walk has begun and then blocks; later readings return
  // at once. `m` is released before the wait, because the test needs it to see the signal.
  clockHook = [&] {
    {
      std::lock_guard lock(m);
      if (inWalk) return;
      inWalk = true;
    }
    cv.notify_all();
    release.wait();
  };
  make(Strings{home, p});
  store->start();
  // settle() can't be used here: it would wait for the scan queue, which the gate is holding.
  // inspect() waits for the index queue alone, and runPending() then runs what was posted to the
  // loop. The same pair is used for the search below.
  store->inspect();     // loading done
  loop.runPending();    // refresh: scans requested
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return inWalk; });
  }
  std::vector<std::int64_t> totals;
  store->search(SearchRequest{}, [&](SearchResult r) { totals.push_back(r.total); });
  store->inspect();
  loop.runPending();
  ASSERT_EQ(searchCalls().size(), 1u);
  Strings searched = searchCalls()[0].roots;
  EXPECT_EQ(std::count(searched.begin(), searched.end(), p), 0);
  release.open();
  settle();
  store->search(SearchRequest{}, [&](SearchResult r) { totals.push_back(r.total); });
  settle();
  EXPECT_EQ(searchCalls().back().roots, (Strings{home, p}));
  EXPECT_EQ(totals.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Status rows and language.

TEST_F(IndexStoreTest, LanguageChangeRepublishesTheRows) {
  startStore();
  int published = 0;
  status.subscribe([&](IndexStatus::Change c) {
    if (c == IndexStatus::Change::locations) ++published;
  });
  // The names in the rows are translated when they are published, so a new language needs a new
  // publication. Exactly one is expected, since nothing else about the places has changed.
  Notify::post(kLanguageChangedNotification);
  settle();
  EXPECT_EQ(published, 1);
  EXPECT_EQ(row(home)->name, tr("Home"));
}

TEST_F(IndexStoreTest, OneDriveRowsCarrySharedLibrariesAndOldCopies) {
  // The folder's suffix holds a date and a time, and the row must still be marked as an old copy.
  // Of its two subfolders, the one with " - " in its name is reported as a shared library and
  // "Plain" is not.
  const std::string od = home + "/Library/CloudStorage/OneDrive-Acme (1-12-2024 10.33)";
  makeDir(od + "/Team - Docs");
  makeDir(od + "/Plain");
  startStore();
  ASSERT_NE(row(od), nullptr);
  EXPECT_EQ(row(od)->sharedTops, Strings{"Team - Docs"});
  EXPECT_TRUE(row(od)->oldCopy);
  EXPECT_TRUE(row(home)->sharedTops.empty());
  EXPECT_FALSE(row(home)->oldCopy);
}

TEST_F(IndexStoreTest, DestroyingTheStoreWhileItWorksIsClean) {
  const std::string p = tmp / "big";
  for (int i = 0; i < 200; ++i) writeFile(p + "/d" + std::to_string(i % 20) + "/f" + std::to_string(i));
  make(Strings{p});
  store->start();
  store->inspect();
  loop.runPending();  // scans requested, walks may be running
  // The store is destroyed before the loop runs again, so this callback must not be reached.
  // Anything the store left behind, posted work as well as timers within the next 100 seconds, is
  // run afterwards and must not touch the dead store.
  store->search(SearchRequest{}, [](SearchResult) { FAIL(); });
  store.reset();
  loop.runPending();  // work the store left on the loop does nothing
  loop.advance(100);
}

TEST_F(IndexStoreTest, AWalkCutShortByClosingLeavesTheSavedFile) {
  const std::string p = tmp / "big";
  makeDir(p);
  // Enough files for one progress report at 5000 with more still to come, so the walk is
  // interrupted halfway and not at its end.
  for (int i = 0; i < 6000; ++i) {
    int fd = ::open((p + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  saveIndex(p, 5);
  const std::string saved = test::readFile(indexFile(p));
  Gate release;
  std::mutex m;
  std::condition_variable cv;
  bool inWalk = false;
  clockHook = [&] {
    {
      std::lock_guard lock(m);
      if (inWalk) return;
      inWalk = true;
    }
    cv.notify_all();
    release.wait();
  };
  make(Strings{p});
  store->start();
  store->inspect();
  loop.runPending();  // the refresh: the place is watched and its walk starts
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return inWalk; });
  }
  // Closing stops the stream first; the walk is let go only then, so it sees the store closing.
  std::thread closer([&] { store.reset(); });
  while (!streams.liveRoots().empty()) std::this_thread::yield();
  release.open();
  // reset() returns only after the store's work has ended, so after the join no write can follow.
  // A cut-off walk knows a part of the files, and saving it would replace a complete index with an
  // incomplete one.
  closer.join();
  EXPECT_EQ(test::readFile(indexFile(p)), saved);
}

// ---------------------------------------------------------------------------------------------
// Network places and mounts.

// `n` empty files "f0" ... in `dir`.
void makeFiles(const std::string& dir, int n) {
  // The folder is created first, so 0 files still leaves an empty folder. A failed open ends this
  // helper and marks the test as failed, but the caller goes on.
  makeDir(dir);
  for (int i = 0; i < n; ++i) {
    int fd = ::open((dir + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
}

// The name the worker thread of the queue labelled `suffix` carries (the end of its label).
std::string queueThreadName(const char* suffix) {
  // Linux keeps at most 15 characters of a thread name. ".scan.network" has 13, so the end of the
  // label still tells the queues apart, with the last two characters of the application id before
  // it.
  std::string label = std::string(kAppId) + suffix;
  return label.size() > 15 ? label.substr(label.size() - 15) : label;
}

bool contains(const Strings& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(IndexStoreTest, GvfsShareIsANetworkPlaceWalkedOnTheNetworkQueueAndNeverWatched) {
  const std::string share = gvfs + "/smb-share:server=nas,share=photos";
  // Enough entries for the walk to report progress, which tells the thread it runs on.
  makeFiles(share, static_cast<int>(RootIndex::kProgressEvery));
  makeDir(gvfs + "/.hidden");
  std::set<std::string> walkThreads;
  // Records which threads read the clock, which happens during progress reports. The hook takes
  // `mutex` itself, so the clock must have released it by then. The home folder is empty and
  // reports nothing, which leaves just the thread that walks the share.
  clockHook = [&] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard lock(mutex);
    walkThreads.insert(name);
  };

  startStore();

  EXPECT_EQ(configPaths().back(), share);
  EXPECT_FALSE(contains(configPaths(), gvfs + "/.hidden"));
  EXPECT_EQ(store->network(), std::set<std::string>{share});
  IndexStore::State s = store->inspect();
  EXPECT_TRUE(contains(s.watched, home));
  EXPECT_FALSE(contains(s.watched, share));
  EXPECT_FALSE(contains(streams.liveRoots(), share));
  EXPECT_EQ(admitted(share), 1);
  EXPECT_EQ(s.roots.at(share), RootIndex::kProgressEvery);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(walkThreads, std::set<std::string>{queueThreadName(".scan.network")});
  }
  ASSERT_NE(row(share), nullptr);
  EXPECT_TRUE(row(share)->network);
  EXPECT_TRUE(row(share)->connected);
  // The name is taken from the fields of the folder name: share and server give "photos on nas",
  // user and host give "ann on pi". Only the share's own folder is read that way; a folder inside
  // it keeps its plain name.
  EXPECT_EQ(row(share)->name, "photos on nas");
  EXPECT_EQ(store->displayName(share), "photos on nas");
  EXPECT_EQ(store->displayName(share + "/2024"), "2024");
  EXPECT_EQ(store->displayName(gvfs + "/sftp:host=pi,user=ann"), "ann on pi");
}

TEST_F(IndexStoreTest, GvfsSharesComeAfterTheMountTablesVolumesInNameOrder) {
  const std::string usb = tmp / "media/ann/USB";
  makeDir(usb);
  volumes = {volume(usb, true, false)};
  // Shares are sorted by byte value, so the capital "Z" comes before "afp" and "smb", and all of
  // them follow the drive from the mount table. A folder name in no known form is still a network
  // place and is shown as it is. The stray file is not listed.
  for (const char* name : {"smb-share:server=nas,share=photos", "afp-volume:host=mac,volume=Backup",
                           "Z-not-gvfs-form"})
    makeDir(gvfs + "/" + name);
  writeFile(gvfs + "/stray.txt");
  startStore();
  const Strings paths = configPaths();
  ASSERT_GE(paths.size(), 4u);
  EXPECT_EQ(Strings(paths.end() - 4, paths.end()),
            (Strings{usb, gvfs + "/Z-not-gvfs-form", gvfs + "/afp-volume:host=mac,volume=Backup",
                     gvfs + "/smb-share:server=nas,share=photos"}));
  EXPECT_EQ(store->network(), (std::set<std::string>{gvfs + "/Z-not-gvfs-form",
                                                     gvfs + "/afp-volume:host=mac,volume=Backup",
                                                     gvfs + "/smb-share:server=nas,share=photos"}));
  EXPECT_EQ(row(gvfs + "/afp-volume:host=mac,volume=Backup")->name, "Backup on mac");
  EXPECT_EQ(row(gvfs + "/Z-not-gvfs-form")->name, "Z-not-gvfs-form");
}

TEST_F(IndexStoreTest, NetworkPlacesAreRescannedEveryTwoHoursWhilePresent) {
  const std::string share = gvfs + "/sftp:host=pi,user=ann";
  const std::string nfs = tmp / "media/ann/nfs";
  makeFiles(share, 2);
  makeFiles(nfs, 2);
  Volume v = volume(nfs, false, false);
  v.fsType = "nfs4";
  volumes = {v};
  startStore();
  EXPECT_EQ(store->network(), (std::set<std::string>{share, nfs}));
  for (const std::string& p : {share, nfs, home}) EXPECT_EQ(admitted(p), 1) << p;

  // The drive in the mount table and the share in the gvfs folder are found in different ways but
  // follow the same two-hour timer. One second before it is due, nothing may have been scanned a
  // second time.
  advance(IndexStore::kNetworkRescanEvery - 1);
  for (const std::string& p : {share, nfs, home}) EXPECT_EQ(admitted(p), 1) << p;
  advance(1);
  EXPECT_EQ(admitted(share), 2);
  EXPECT_EQ(admitted(nfs), 2);
  EXPECT_EQ(admitted(home), 1);  // local places wait for their own timer

  // Gone without a mount change reaching the list: the timer skips what is not there.
  fs::remove_all(share);
  advance(IndexStore::kNetworkRescanEvery);
  EXPECT_EQ(admitted(share), 2);
  EXPECT_EQ(admitted(nfs), 3);

  // Up to the eight-hour mark, one two-hour step at a time (each rescan finishes in between).
  advance(IndexStore::kNetworkRescanEvery);
  EXPECT_EQ(admitted(home), 1);
  advance(IndexStore::kNetworkRescanEvery);
  // One scan at the start and one at each of the four two-hour marks make 5. The local timer fires
  // at the eighth hour as well, but adds no scan for the network place, while home gets its
  // second.
  EXPECT_EQ(admitted(nfs), 5);
  EXPECT_EQ(admitted(share), 2);
  EXPECT_EQ(admitted(home), 2);
}

TEST_F(IndexStoreTest, MountsAndUnmountsRefreshThePlaceList) {
  const std::string usb = tmp / "media/ann/USB";
  const std::string share = gvfs + "/smb-share:server=nas,share=photos";
  startStore();
  ASSERT_TRUE(mountChange);
  const Strings before = configPaths();

  // Changes the disk and the volume list without telling the store, so the test can first check
  // that nothing is noticed and then report the change by itself.
  auto mount = [&] {
    makeFiles(usb, 2);
    makeFiles(share, 3);
    volumes = {volume(usb, true, false)};
  };
  mount();
  EXPECT_EQ(configPaths(), before);  // nothing happens until the change is reported
  EXPECT_EQ(admitted(usb), 0);

  fireMountChange();
  Strings expected = before;
  expected.push_back(usb);
  expected.push_back(share);
  EXPECT_EQ(configPaths(), expected);
  EXPECT_EQ(store->network(), std::set<std::string>{share});
  IndexStore::State s = store->inspect();
  EXPECT_TRUE(contains(s.watched, usb));
  EXPECT_FALSE(contains(s.watched, share));
  EXPECT_EQ(s.roots.at(usb), 2);
  EXPECT_EQ(s.roots.at(share), 3);
  EXPECT_EQ(admitted(usb), 1);
  EXPECT_EQ(admitted(share), 1);
  EXPECT_TRUE(row(share)->network);
  EXPECT_TRUE(row(usb)->connected);

  // Unmounted: both stay listed with their entries, shown as not connected; the share is no
  // longer a network place and nothing watches the drive.
  volumes.clear();
  fs::remove_all(usb);
  fs::remove_all(share);
  fireMountChange();
  EXPECT_EQ(configPaths(), expected);
  // Whether a place is on the network is worked out anew at each refresh, from what is mounted
  // then. The list entry and the table outlive the mount, so the user can still find files on a
  // drive that is unplugged.
  EXPECT_TRUE(store->network().empty());
  s = store->inspect();
  EXPECT_FALSE(contains(s.watched, usb));
  EXPECT_EQ(s.roots.at(usb), 2);
  EXPECT_EQ(s.roots.at(share), 3);
  EXPECT_FALSE(row(usb)->connected);
  EXPECT_FALSE(row(share)->connected);
  EXPECT_FALSE(row(share)->network);

  // Back again: each is scanned once more, the share on the network rules again.
  mount();
  fireMountChange();
  EXPECT_EQ(configPaths(), expected);
  EXPECT_EQ(store->network(), std::set<std::string>{share});
  // The second scan comes from the place being present again, since a drive may have changed while
  // it was away. The list is not extended, because both paths were still in it.
  EXPECT_EQ(admitted(usb), 2);
  EXPECT_EQ(admitted(share), 2);
  EXPECT_TRUE(contains(store->inspect().watched, usb));
  EXPECT_FALSE(contains(store->inspect().watched, share));
}

TEST_F(IndexStoreTest, VolumesComeFromTheGivenMountTable) {
  const std::string media = tmp / "media/ann";
  for (const char* name : {"USB", "NAS", "RO"}) makeDir(media + "/" + name);
  // Two of the six mounts are accepted, and they keep the table's order, USB before NAS. The root
  // file system, the read-only disk, the proc mount and the share under "/srv", outside the
  // container folders, are left out. The "cifs" type makes NAS a network place.
  writeFile(tmp / "mountinfo",
            "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
            "30 21 8:17 / " + media + "/USB rw - ext4 /dev/sdb1 rw\n"
            "31 21 0:50 / " + media + "/NAS rw - cifs //nas/x rw\n"
            "32 21 0:51 / /srv/nfs rw - nfs4 server:/x rw\n"
            "33 21 8:33 / " + media + "/RO ro - ext4 /dev/sdc1 ro\n"
            "34 21 0:52 / " + media + "/proc rw - proc proc rw\n");
  IndexStore::Config c = config();
  // Without the callback the store reads the mount table itself, from the file named next, so the
  // parsing of its lines is tested along with the choice of volumes.
  c.volumes = nullptr;
  c.mountInfo = tmp / "mountinfo";
  store = std::make_unique<IndexStore>(c);
  store->start();
  settle();
  const Strings paths = configPaths();
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(Strings(paths.end() - 2, paths.end()), (Strings{media + "/USB", media + "/NAS"}));
  EXPECT_FALSE(contains(paths, "/srv/nfs"));
  EXPECT_EQ(store->network(), std::set<std::string>{media + "/NAS"});
  EXPECT_EQ(admitted(media + "/USB"), 1);
  EXPECT_EQ(admitted(media + "/NAS"), 1);
}

}  // namespace
}  // namespace qvn

#pragma once
// The owner of everything the index knows: the place list, one RootIndex per enabled place, the
// scans that fill them, the file-event stream that keeps local places current, the index files,
// and the execution of searches. One process-wide instance, IndexStore::shared(); tests build
// their own with an injected Config.
//
// Threads. Four serial queues named from the application identifier:
//   <id>.index          owns every index table and the state next to it; applies event batches,
//                       saves, runs every search.
//   <id>.events         receives the file-event stream and hands each batch to .index.
//   <id>.scan.local     walks local places, one at a time.
//   <id>.scan.network   walks network places, one at a time.
// The place list, the network set and the timers belong to the main loop. A value crosses from
// one to another only inside a posted closure; the search generation is the one value shared
// under a lock. Member functions say where they may be called.
//
// Index files live in <support>/Index, one per place, named after the place path with "/" and
// ":" replaced by "_" and ".qvnindex" appended. A file is only ever loaded for the place whose
// path it records. When two listed places would get the same name, the one listed later gets
// the name with "~" and a 16-digit hash of its path before the extension, so neither can load
// or overwrite the other's index.
//
// An index file is read only when it is a regular file of at most kMaxIndexFileBytes (1 GiB).
// An entry takes 49 bytes plus its name and folded name, about 95 bytes on average, so the
// limit holds about 11 million entries: several times a large home folder, and about as many
// as one table can search at typing speed (the table read from such a file takes about its
// size in memory). A larger file, or anything else in
// its place, leaves the place without a saved index; so does a file that does not decode, and
// such a file is not read again, at each refresh of the place list, until it changes.
//
// Temporary files that interrupted saves left in <support>/Index ("<index file name>.tmp-"
// and six letters or digits) are removed when the saved indexes are loaded at start.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/RootConfig.h"
#include "engine/SearchRequest.h"
#include "engine/SearchResult.h"
#include "platform/Cancel.h"
#include "platform/FileEvents.h"
#include "platform/Queue.h"
#include "platform/StoredFile.h"
#include "platform/Volumes.h"

namespace qvn {

class IndexStatus;
class MainLoop;
class MountWatcher;
class RootIndex;

// Posted on the main loop 0.6 s after the first index change of a burst.
inline constexpr const char* kIndexChangedNotification = "QuarvelinIndexChanged";

class IndexStore {
 public:
  // A running file-event stream. Destroying it stops it: no callback runs after that.
  class EventStream {
   public:
    virtual ~EventStream() = default;
    // Waits up to `seconds` until every folder of the stream is watched; true when it is.
    virtual bool waitUntilWatching(double seconds) = 0;
    // Tries again to watch the folders the system refused (they may be readable now).
    virtual void watchRefusedAgain() {}
  };
  // Starts a stream over `roots` delivering batches on `events`; nullptr when none can be had.
  using StreamFactory = std::function<std::unique_ptr<EventStream>(
      const std::vector<std::string>& roots, SerialQueue& events, FileEvents::Callback callback,
      const FileEvents::Options& options)>;
  // Place path -> display name.
  using Names = std::unordered_map<std::string, std::string>;
  // Matches, merges and ranks: the request, the indexes in place-list order, the names, the
  // places present as folders, and the staleness test. Nothing once the test answered false.
  using SearchRunner = std::function<std::optional<SearchResult>(
      const SearchRequest& request, const std::vector<const RootIndex*>& roots, const Names& names,
      const std::unordered_set<std::string>& connected, const std::function<bool()>& isCurrent)>;

  // Starts following mounts and unmounts; after each one `onChange` is to run on `loop`. The
  // returned watcher stops when destroyed; nullptr when nothing is followed.
  using MountWatchFactory =
      std::function<std::unique_ptr<MountWatcher>(MainLoop& loop, std::function<void()> onChange)>;

  // What the store runs on. Every member left empty takes the real thing.
  struct Config {
    std::string home;                        // "": Paths::home()
    std::string supportDir;                  // "": Paths::supportDir()
    MainLoop* loop = nullptr;                // nullptr: MainLoop::main()
    std::function<double()> clock;           // monotonic seconds (progress throttle); loop->now()
    double eventLatency = 1.5;               // seconds a change waits to be batched
    // The mount table: read for the mounted volumes and watched for mounts; "": none.
    std::string mountInfo = "/proc/self/mountinfo";
    // The mounted volumes; by default those of `mountInfo`, each internal exactly when it
    // lies under none of `containers`.
    std::function<std::vector<Volume>()> volumes;
    // The volume containers, as VolumeContainers::defaults() gives them; nullopt: those.
    std::optional<std::vector<std::string>> containers;
    // The folder of GVFS's shares; nullopt: VolumeContainers::gvfsFolder(); "": none.
    std::optional<std::string> gvfsFolder;
    std::function<std::string(const std::string&)> volumeUUID;      // Volumes::uuidForPath()
    StreamFactory streams;                   // FileEvents on inotify
    // MountWatcher over `mountInfo` and the GVFS folder.
    MountWatchFactory watchMounts;
    IndexStatus* status = nullptr;           // nullptr: IndexStatus::shared()
    // The application folders discovery looks for; nullopt: those of ApplicationFolders::all().
    std::optional<std::vector<std::string>> applicationFolders;
    SearchRunner runSearch;                  // Search::run
  };

  // Timing, in seconds.
  static constexpr double kSaveEvery = 60;            // saveDirty()
  static constexpr double kNetworkRescanEvery = 7200;
  static constexpr double kLocalRescanEvery = 28800;
  static constexpr double kProgressEvery = 0.5;       // at most one scan-progress update per span
  static constexpr double kRescanDelay = 30;          // rescan after deep changes during a scan
  static constexpr double kChangeDelay = 0.6;         // "QuarvelinIndexChanged" after a change
  // A deep change covering more indexed folders than this rescans the whole place.
  static constexpr std::size_t kDeepRefreshLimit = 100;
  // Seconds without a new scan, save or search after which the memory they freed goes back to
  // the kernel (trimMemoryLater()).
  static constexpr double kTrimDelay = 2;
  // Listings of an in-place rescan waiting for the index queue stop the walk beyond this.
  static constexpr std::size_t kRescanBuffered = std::size_t(8) << 20;
  // A table of which more than this share of rows died is built anew by its next scan, which
  // drops the dead rows, rather than rescanned in place.
  static constexpr double kMostDeadRows = 0.25;

  // The process-wide instance with the real configuration; created on first use (the main
  // loop must be set), never destroyed.
  static IndexStore& shared();

  // Creates the queues and the support folder. Nothing is started.
  IndexStore();
  explicit IndexStore(Config config);
  // Stops the stream, the timers and the observers, lets running walks stop early and waits
  // for all queued work. Call on the main thread.
  ~IndexStore();
  IndexStore(const IndexStore&) = delete;
  IndexStore& operator=(const IndexStore&) = delete;

  // ---- Main thread ----
  // Once: reads the place list, watches mounts, starts the timers, loads the saved indexes and
  // then refreshes the places, and follows language changes.
  void start();
  // The candidate places in discovery order; also rebuilds network(). The volumes come last:
  // the local and network volumes of the mount table under a volume container, in the
  // table's order, then the GVFS shares (all network places) in the order of their folder
  // names.
  std::vector<std::string> discover();
  // Adds newly discovered places and brings the index state, the stream and the scans in line
  // with the list.
  void refreshLocations();
  // The place's name as shown everywhere, in the current language. A GVFS share is named by
  // Volumes::gvfsShareName() of its folder.
  std::string displayName(const std::string& path) const;
  // nullopt on success, else a message for the user.
  std::optional<std::string> addFolder(const std::string& path);
  void setEnabled(const std::string& path, bool enabled);
  void remove(const std::string& path);
  // Requests a full scan of one place; dropped when one is already waiting or running.
  void scan(const std::string& path);
  // Rescans every enabled place that is present, keeping each index until its new one is in.
  // Unlike other scans, each builds its table anew even where the loaded one could be brought
  // up to date in place.
  void rebuildAll();
  // Writes every changed index (on the index queue).
  void saveDirty();
  // Same, and returns when it is done.
  void saveNow();
  // Runs the search on the index queue. `completion` is called later on the main thread, at
  // most once, and only if no newer search was started meanwhile.
  void search(SearchRequest request, std::function<void(SearchResult)> completion);
  // The `count` extensions most files of the loaded places have, the most common first (ties in
  // code order), counted on the index queue; `done` is called later on the main thread.
  void commonExtensions(std::size_t count, std::function<void(std::vector<std::string>)> done);

  const std::vector<RootConfig>& configs() const { return configs_; }
  const std::set<std::string>& network() const { return network_; }
  // Set before start(): the place list is exactly these paths, never read or saved.
  void setFixedRoots(std::vector<std::string> paths) { fixedRoots_ = std::move(paths); }
  const std::optional<std::vector<std::string>>& fixedRoots() const { return fixedRoots_; }

  // ---- Any thread ----
  const std::string& home() const { return home_; }
  const std::string& supportDir() const { return supportDir_; }
  // The extension of every index file name.
  static constexpr const char* kIndexExtension = ".qvnindex";
  // Larger index files are not read (see above).
  static constexpr std::size_t kMaxIndexFileBytes = std::size_t(1) << 30;
  // The folder of GVFS's shares this store discovers ("" for none).
  const std::string& gvfsFolder() const { return gvfsFolder_; }
  // The index file name of a place by the plain rule ("/" and ":" become "_").
  static std::string indexFileName(std::string_view path);
  // The name used when that rule collides with an earlier listed place.
  static std::string alternateIndexFileName(std::string_view path);

  // ---- Diagnostics and tests (not from the index queue) ----
  struct State {
    std::vector<std::string> order;
    std::map<std::string, std::int64_t> roots;  // place -> live entries of its index
    std::map<std::string, std::int64_t> scanning;
    std::map<std::string, std::set<std::string>> pending;
    std::set<std::string> rescanAfter;
    std::set<std::string> dirty;
    std::vector<std::string> watched;
    std::set<std::string> homeRoots;
    bool stream = false;
    bool changeScheduled = false;
  };
  // A copy of the index queue's state, taken on that queue.
  State inspect();
  // Waits up to `seconds` for the current stream to watch all its folders.
  bool waitUntilWatching(double seconds);
  // Work handed to the queues or the main loop so far; with syncQueues() a test can tell when
  // everything settled.
  std::uint64_t workPosted() const { return posted_.load(); }
  // Waits until each queue has run what was handed to it before the call.
  void syncQueues();

 private:
  struct ScanJob;

  // Handing work over.
  void onQueue(SerialQueue& q, std::function<void()> task);
  void onMain(std::function<void()> task);
  void mainAfter(double seconds, std::function<void()> task);

  // Main thread helpers.
  std::string indexDir() const;
  std::string fileNameFor(const std::string& path) const;
  void saveConfigs();
  void rescanWhere(bool networkPlaces);
  void loadSaved();
  void buildRows(const std::map<std::string, std::tuple<std::int64_t, double, std::optional<std::int64_t>>>& numbers);

  // Index queue.
  void refreshStep(std::vector<std::string> newOrder, std::string dir,
                   std::unordered_map<std::string, std::string> names,
                   std::vector<std::string> watch);
  // The index saved for `path` in dir/name, or nullptr when it is missing, cannot be read,
  // does not decode or records another place; then `refused` is the stamp of the file that
  // gave nothing, when there was one. Touches no state of the store.
  std::unique_ptr<RootIndex> loadIndex(const std::string& dir, const std::string& name,
                                       const std::string& path,
                                       std::optional<StoredFile::Stamp>& refused) const;
  // Several at once, decoded side by side; (path, file name) in, one table or nullptr each out.
  // A file that gave nothing at the last call is skipped while its stamp is unchanged.
  std::vector<std::unique_ptr<RootIndex>> loadIndexes(
      const std::string& dir, const std::vector<std::pair<std::string, std::string>>& places);
  // A full scan of `path`; `anew`: build a new table even where the loaded one could be
  // rescanned in place.
  void requestScan(const std::string& path, bool anew);
  void admit(std::shared_ptr<ScanJob> job);
  void walk(std::shared_ptr<ScanJob> job);
  // The walk of a place whose loaded table is brought up to date in place (see
  // RootIndex::listFolders): the listings go to the index queue a group at a time, with at
  // most kRescanBuffered bytes of them waiting there.
  void rescanInPlace(std::shared_ptr<ScanJob> job, const std::function<bool()>& cancelled,
                     const std::function<void(std::int64_t)>& progress);
  void complete(std::shared_ptr<ScanJob> job);
  void saveDirtyOnQueue(const std::string& dir);
  void restartStream(std::vector<std::string> paths);
  // Any thread (the stream's): adds a batch to the waiting events and posts a drain when none
  // is waiting or running.
  void queueEvents(std::vector<std::string> paths, std::vector<std::uint32_t> flags);
  // Index queue: takes every waiting event into eventPlaces_ (handle) and applies the changes
  // of one place (applyNextPlace); posts itself again while anything is left.
  void drainEvents();
  // Sorts events into eventPlaces_: each to the longest place holding it, skipped folders
  // dropped, a folder named twice merged with its deep flags ORed.
  void handle(const std::vector<std::string>& paths, const std::vector<std::uint32_t>& flags);
  // Applies the waiting changes of one place: held for its running scan, a full rescan for a
  // deep change over more than kDeepRefreshLimit folders, else a refresh of each folder; then
  // publishes and notifies. False when no place waits.
  bool applyNextPlace();
  void notifyChanged();
  void publish();

  bool isCurrent(std::int64_t number);
  // Index queue: (re)starts the wait of kTrimDelay on the main loop, after which, when no
  // scan is running, the page cache of released table columns and the free memory of malloc's
  // arenas are given back. A scan frees the old table and its encoding, a large search its
  // hits, and both would otherwise stay resident in those caches until the process ends.
  void trimMemoryLater();

  Config config_;
  MainLoop& loop_;
  IndexStatus& status_;
  const std::string home_;
  const std::string supportDir_;
  const std::vector<std::string> containers_;
  const std::string gvfsFolder_;

  // Main thread.
  std::vector<RootConfig> configs_;
  std::set<std::string> network_;
  std::set<std::string> scannedThisSession_;
  std::vector<Cancellable> timers_;
  std::optional<std::vector<std::string>> fixedRoots_;
  std::unique_ptr<MountWatcher> mountWatcher_;
  std::uint64_t langToken_ = 0;
  bool started_ = false;
  // Cleared by the destructor: main-loop work of a destroyed store never runs. The pointer
  // itself never changes, so any thread may copy it.
  const std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

  // Index queue.
  std::unordered_map<std::string, std::unique_ptr<RootIndex>> roots_;
  std::vector<std::string> order_;
  std::unordered_map<std::string, std::int64_t> scanning_;
  std::unordered_map<std::string, std::set<std::string>> pending_;
  std::set<std::string> rescanAfter_;
  std::set<std::string> dirty_;
  std::shared_ptr<EventStream> stream_;
  std::vector<std::string> watched_;
  std::set<std::string> homeRoots_;
  std::unordered_map<std::string, std::string> fileNames_;
  // Index files that gave no table, by file and place, with the stamp they had then.
  std::unordered_map<std::string, StoredFile::Stamp> refusedIndexes_;
  bool changeScheduled_ = false;
  std::uint64_t trimRequests_ = 0;  // trimMemoryLater() calls so far
  // Changes taken from the event batches and not yet applied: place -> folder -> deep.
  std::unordered_map<std::string, std::unordered_map<std::string, bool>> eventPlaces_;

  // Shared.
  std::mutex generationLock_;
  std::int64_t generation_ = 0;  // guarded by generationLock_
  std::atomic<bool> closing_{false};
  // Event batches that arrived while the index queue was busy wait here, merged into one, so
  // that work queued behind them (a search) waits for at most one place's changes. Paths and
  // flags stay paired; a drain is posted to the index queue only while none is waiting or
  // running (a running drain posts the next one when it ends).
  std::mutex eventsLock_;
  std::vector<std::string> eventPaths_;      // guarded by eventsLock_
  std::vector<std::uint32_t> eventFlags_;    // guarded by eventsLock_
  bool drainPosted_ = false;                 // guarded by eventsLock_
  std::atomic<std::uint64_t> posted_{0};

  // Declared last so that they are destroyed first, while the state above still exists.
  SerialQueue queue_;
  SerialQueue events_;
  SerialQueue localScans_;
  SerialQueue networkScans_;
};

}  // namespace qvn

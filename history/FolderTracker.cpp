#include "history/FolderTracker.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include "engine/Lang.h"
#include "history/FileManagerBridge.h"
#include "history/FoldersFile.h"
#include "platform/AppPreferences.h"
#include "platform/Bookmark.h"
#include "platform/Defaults.h"
#include "platform/FileManagerWindows.h"
#include "platform/FrontApp.h"
#include "platform/IdleTime.h"
#include "platform/KeyedArchive.h"
#include "platform/MainLoop.h"
#include "platform/Notify.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Queue.h"
#include "platform/RecentlyUsed.h"
#include "platform/SaveTrouble.h"
#include "platform/SystemFolders.h"
#include "platform/Utf8.h"
#include "platform/VolumeContainers.h"

namespace qvn {
namespace {

constexpr const char* kTrackFileManagerKey = "trackFinder";

// The file manager's own recent folders: an array of dictionaries, newest first, each with the
// folder's bookmark data under "file-bookmark".
constexpr const char* kFinderAppId = "com.apple.finder";
constexpr const char* kFinderRecentFoldersKey = "FXRecentFolders";
constexpr const char* kFinderBookmarkKey = "file-bookmark";

// The recent-documents lists: one keyed archive per application in this folder of home...
constexpr const char* kRecentDocumentsFolder =
    "Library/Application Support/com.apple.sharedfilelist/com.apple.LSSharedFileList.ApplicationRecentDocuments";
constexpr std::string_view kRecentListSuffixes[] = {".sfl4", ".sfl3", ".sfl2"};
// ...whose documents are bookmark data of at least this many bytes, beginning with "book".
constexpr std::size_t kMinBookmarkBytes = 17;
constexpr std::string_view kBookmarkMagic = "book";
constexpr const char* kCrumbSeparator = " \u203A ";

// Inside home: the per-user library is refused except for the cloud folders kept in it.
constexpr std::string_view kHomeLibrary = "/Library/";
constexpr std::string_view kHomeCloudFolders[] = {"/Library/CloudStorage", "/Library/Mobile Documents"};

// Breadcrumb heads for cloud folders inside home. An empty label takes the head from the
// next component (the provider's folder, such as "Dropbox" or "OneDrive-Personal").
struct CrumbRow {
  std::string_view prefix;
  std::string_view label;
};
constexpr CrumbRow kCrumbRows[] = {
    {"/Library/Mobile Documents/com~apple~CloudDocs", "iCloud Drive"},
    {"/Library/CloudStorage/", ""},
};
constexpr std::string_view kOneDrive = "OneDrive";

// The home folder path without a closing "/" ("/" stays "/").
std::string homePath() {
  std::string h = Paths::home();
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  return h;
}

// The pieces between "/", empty pieces dropped.
std::vector<std::string_view> components(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

bool isInside(std::string_view path, const std::string& folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool existsAt(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

double weight(double now, double t) { return std::exp2(-(now - t) / FolderTracker::halfLife); }

}  // namespace

FolderTracker& FolderTracker::shared() {
  // Never destroyed: observers and timers refer to it for the whole run.
  static FolderTracker* tracker = new FolderTracker();
  return *tracker;
}

// Work on other threads and late completions hold this; once the tracker is gone they drop
// their results instead of touching it or its main loop.
struct FolderTracker::Life {
  std::mutex mutex;
  bool closed = false;

  void close() {
    std::lock_guard lock(mutex);
    closed = true;
  }
  bool isClosed() {
    std::lock_guard lock(mutex);
    return closed;
  }
  // Posts `task` to `loop` unless the tracker has gone (decided under the lock, so a tracker
  // that goes meanwhile finds either the task posted or nothing).
  void post(MainLoop& loop, MainLoop::Task task) {
    std::lock_guard lock(mutex);
    if (!closed) loop.post(std::move(task));
  }
};

FolderTracker::Sources FolderTracker::systemSources() {
  Sources s;
  // Where the frontmost application cannot be known, the file manager counts as in front
  // while it has windows open.
  s.fileManagerInFront = [] {
    return FrontApp::canTell() ? FrontApp::fileManagerInFront() : FileManagerWindows::published();
  };
  s.idleSeconds = [] { return IdleTime::seconds(); };
  s.frontFolder = [](FolderCompletion done) { FileManagerBridge::frontFolder(std::move(done)); };
  s.background = [](std::function<void()> work) { GlobalQueue::async(Qos::utility, std::move(work)); };
  s.watchActivations = [] {
    if (FrontApp::canTell()) {
      FrontApp::start();
    } else {
      FileManagerWindows::start();
    }
  };
  return s;
}

FolderTracker::FolderTracker() : FolderTracker(systemSources()) {}

FolderTracker::FolderTracker(Sources sources)
    : trackFileManager_(Defaults::boolean(kTrackFileManagerKey).value_or(true)),
      sources_(std::move(sources)),
      life_(std::make_shared<Life>()) {}

FolderTracker::~FolderTracker() {
  life_->close();
  pendingSave_.cancel();
  if (docsTimer_) docsTimer_->cancel();
  if (pollTimer_) pollTimer_->cancel();
  for (std::uint64_t token : notifyTokens_) Notify::remove(token);
}

// ---- Change signal -------------------------------------------------------------------------

std::uint64_t FolderTracker::subscribe(Observer observer) {
  std::uint64_t token = nextObserver_++;
  observers_.emplace_back(token, std::move(observer));
  return token;
}

void FolderTracker::unsubscribe(std::uint64_t token) {
  std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

void FolderTracker::publish() {
  // A copy, so an observer may subscribe or unsubscribe while it runs.
  std::vector<std::pair<std::uint64_t, Observer>> observers = observers_;
  for (auto& [token, observer] : observers) observer();
}

void FolderTracker::setTrackFileManager(bool value) {
  trackFileManager_ = value;
  publish();
  Defaults::set(kTrackFileManagerKey, value);
  updatePolling();
}

// ---- Changes -------------------------------------------------------------------------------

void FolderTracker::record(std::string_view path, double t) {
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (!worthKeeping(path)) return;
  // A time that is no number would make every later comparison and the file's number fail.
  if (!std::isfinite(t)) return;

  auto last = std::find_if(visits_.rbegin(), visits_.rend(),
                           [&](const Visit& v) { return v.path == path; });
  if (last != visits_.rend() && t - last->t < mergeWindow) {
    last->t = std::max(last->t, t);
  } else {
    visits_.push_back(Visit{std::string(path), t});
  }
  if (visits_.size() > maxVisits)
    visits_.erase(visits_.begin(), visits_.begin() + static_cast<std::ptrdiff_t>(visits_.size() - maxVisits));
  if (auto it = hidden_.find(path); it != hidden_.end()) hidden_.erase(it);
  changed();
}

void FolderTracker::pin(const std::string& path) {
  if (std::find(pinned_.begin(), pinned_.end(), path) != pinned_.end()) return;
  pinned_.push_back(path);
  changed();
}

void FolderTracker::unpin(const std::string& path) {
  std::erase(pinned_, path);
  changed();
}

void FolderTracker::movePin(const std::string& path, int by) {
  auto it = std::find(pinned_.begin(), pinned_.end(), path);
  if (it == pinned_.end()) return;
  long long i = it - pinned_.begin();
  long long j = std::clamp(i + by, 0LL, static_cast<long long>(pinned_.size()) - 1);
  std::swap(pinned_[static_cast<std::size_t>(i)], pinned_[static_cast<std::size_t>(j)]);
  changed();
}

void FolderTracker::hide(const std::string& path) {
  hidden_.insert(path);
  changed();
}

void FolderTracker::clearHistory() {
  visits_.clear();
  hidden_.clear();
  changed();
}

void FolderTracker::changed() {
  recompute();
  scheduleSave();
}

// ---- Rules ---------------------------------------------------------------------------------

bool FolderTracker::worthKeeping(std::string_view path) const {
  // Visits are of absolute folders; anything else is not a place to go back to.
  if (path.empty() || path.front() != '/') return false;
  // The history file holds text: a path that is no UTF-8 could never be saved.
  if (!Utf8::valid(path)) return false;
  if (path == "/" || path == VolumeContainers::usersFolder() || VolumeContainers::isContainer(path) ||
      SystemFolders::isContainerRoot(path))
    return false;
  for (std::string_view c : components(path))
    if (c.front() == '.') return false;
  const std::string home = homePath();
  if (path.starts_with(home + std::string(kHomeLibrary))) {
    bool cloud = std::any_of(std::begin(kHomeCloudFolders), std::end(kHomeCloudFolders),
                             [&](std::string_view f) { return path.starts_with(home + std::string(f)); });
    if (!cloud) return false;
  }
  return !SystemFolders::contains(path, home, SystemFolders::gvfsFolder());
}

// ---- Lists and scores ----------------------------------------------------------------------

void FolderTracker::recompute() {
  const double now = MainLoop::main().wallNow();

  struct Agg {
    double last = 0;
    int count = 0;
    double score = 0;
  };
  // In order of first visit; the lists' order among equals follows it.
  std::vector<std::pair<std::string_view, Agg>> aggs;
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(visits_.size());
  for (const Visit& v : visits_) {
    auto [it, inserted] = index.try_emplace(v.path, aggs.size());
    if (inserted) aggs.emplace_back(v.path, Agg{});
    Agg& a = aggs[it->second].second;
    a.last = std::max(a.last, v.t);
    a.count += 1;
    a.score += weight(now, v.t);
  }

  const std::unordered_set<std::string_view> pinnedSet(pinned_.begin(), pinned_.end());
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < aggs.size(); ++i) {
    std::string_view p = aggs[i].first;
    if (pinnedSet.count(p) || hidden_.count(p)) continue;
    candidates.push_back(i);
  }

  std::vector<std::size_t> often;
  for (std::size_t i : candidates)
    if (aggs[i].second.count >= 2) often.push_back(i);
  std::stable_sort(often.begin(), often.end(),
                   [&](std::size_t a, std::size_t b) { return aggs[a].second.score > aggs[b].second.score; });
  if (often.size() > maxFrequent) often.resize(maxFrequent);

  const std::unordered_set<std::size_t> inFrequent(often.begin(), often.end());
  std::vector<std::size_t> lately;
  for (std::size_t i : candidates)
    if (!inFrequent.count(i)) lately.push_back(i);
  std::stable_sort(lately.begin(), lately.end(),
                   [&](std::size_t a, std::size_t b) { return aggs[a].second.last > aggs[b].second.last; });
  if (lately.size() > maxRecent) lately.resize(maxRecent);

  auto stat = [&](std::string_view path) {
    FolderStat s;
    s.path = std::string(path);
    s.name = displayName(path);
    s.crumbs = crumbs(path);
    if (auto it = index.find(path); it != index.end()) {
      const Agg& a = aggs[it->second].second;
      s.last = a.last;
      s.visits = a.count;
      s.score = a.score;
    }
    s.exists = existsAt(s.path);
    return s;
  };

  std::vector<FolderStat> frequent, recent, pinnedStats;
  for (std::size_t i : often) frequent.push_back(stat(aggs[i].first));
  for (std::size_t i : lately) recent.push_back(stat(aggs[i].first));
  for (const std::string& p : pinned_) pinnedStats.push_back(stat(p));

  frequent_ = std::move(frequent);
  publish();
  recent_ = std::move(recent);
  publish();
  pinnedStats_ = std::move(pinnedStats);
  publish();
}

FolderTracker::ScoreTable FolderTracker::scoreTable() const {
  const double now = MainLoop::main().wallNow();
  ScoreTable table;
  for (const Visit& v : visits_) {
    auto& [count, score] = table[v.path];
    count += 1;
    score += weight(now, v.t);
  }
  for (const std::string& p : pinned_) table[p].second += pinBonus;
  return table;
}

// ---- Display -------------------------------------------------------------------------------

std::string FolderTracker::displayName(std::string_view path) {
  if (path == homePath()) return tr("Home");
  std::vector<std::string_view> parts = components(path);
  if (parts.empty()) return path.empty() ? std::string() : std::string("/");
  return std::string(parts.back());
}

std::string FolderTracker::crumbs(std::string_view path) {
  const std::string home = homePath();
  std::vector<std::string> parts;
  if (std::size_t n = VolumeContainers::prefixLength(path); n > 0) {
    for (std::string_view c : components(path.substr(n))) parts.emplace_back(c);
  } else if (path != home && !isInside(path, home)) {
    for (std::string_view c : components(path)) parts.emplace_back(c);
  } else {
    std::string_view rest = path.substr(home.size());
    std::string head = tr("Home");
    for (const CrumbRow& row : kCrumbRows) {
      if (!rest.starts_with(row.prefix)) continue;
      rest.remove_prefix(row.prefix.size());
      if (!row.label.empty()) {
        head = std::string(row.label);
        continue;
      }
      std::size_t start = rest.find_first_not_of('/');
      if (start == std::string_view::npos) {
        head.clear();
        rest = {};
        continue;
      }
      std::size_t end = std::min(rest.find('/', start), rest.size());
      std::string_view first = rest.substr(start, end - start);
      head = first.starts_with(kOneDrive) ? std::string(kOneDrive) : std::string(first);
      rest.remove_prefix(end);
    }
    parts.push_back(std::move(head));
    for (std::string_view c : components(rest)) parts.emplace_back(c);
  }
  if (parts.size() <= 1) return {};
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) out += kCrumbSeparator;
    out += parts[i];
  }
  return out;
}

// ---- File and start-up ---------------------------------------------------------------------

FolderTracker::Saved FolderTracker::snapshot() const {
  Saved s;
  s.visits = visits_;
  s.pinned = pinned_;
  s.hidden.assign(hidden_.begin(), hidden_.end());
  s.seenDocs = seenDocs_;
  s.seeded = seeded_;
  return s;
}

void FolderTracker::save() {
  // A failed write leaves the old file; the next change tries again.
  const std::string file = FoldersFile::path();
  if (!FoldersFile::store(file, snapshot())) SaveTrouble::reportFile(file);
}

void FolderTracker::scheduleSave() {
  if (saveScheduled_) return;
  saveScheduled_ = true;
  pendingSave_ = MainLoop::main().after(saveDelay, [this] {
    saveScheduled_ = false;
    save();
  });
}

void FolderTracker::start() {
  if (std::optional<Saved> saved = FoldersFile::load(FoldersFile::path())) {
    visits_ = std::move(saved->visits);
    pinned_ = std::move(saved->pinned);
    hidden_ = std::set<std::string, std::less<>>(saved->hidden.begin(), saved->hidden.end());
    seenDocs_ = std::move(saved->seenDocs);
    seeded_ = saved->seeded;
  }
  if (!seeded_) {
    seedFromFinder();
    seeded_ = true;
  }
  readRecentDocuments(seenDocs_.empty());
  recompute();
  notifyTokens_.push_back(Notify::observe(kAppActivatedNotification, [this] { updatePolling(); }));
  notifyTokens_.push_back(Notify::observe(kFileManagerWindowsNotification, [this] { updatePolling(); }));
  if (sources_.watchActivations) sources_.watchActivations();
  docsTimer_ = MainLoop::main().every(docsInterval, [this] { readRecentDocuments(false); });
  updatePolling();
  notifyTokens_.push_back(Notify::observe(kLanguageChangedNotification, [this] { recompute(); }));
}

// ---- Learning sources ----------------------------------------------------------------------

bool FolderTracker::fileManagerInFront() const { return sources_.fileManagerInFront && sources_.fileManagerInFront(); }

void FolderTracker::updatePolling() {
  if (!trackFileManager_ || !fileManagerInFront()) {
    // The poll stops; the folder last seen stays, so coming back to it records it at once.
    if (pollTimer_) {
      pollTimer_->cancel();
      pollTimer_.reset();
      seenCount_ = 0;
    }
    return;
  }
  if (pollTimer_) return;
  pollTimer_ = MainLoop::main().every(pollInterval, [this] { poll(); });
  poll();
}

void FolderTracker::poll() {
  if (polling_) return;  // the last question has not been answered yet
  if (sources_.idleSeconds && sources_.idleSeconds() > idleLimit) return;
  if (!sources_.frontFolder) return;
  polling_ = true;
  sources_.frontFolder([this, life = life_](std::optional<std::string> path) {
    if (life->isClosed()) return;
    pollAnswered(std::move(path));
  });
}

void FolderTracker::pollAnswered(std::optional<std::string> path) {
  polling_ = false;
  if (!path) {
    seenCount_ = 0;
    lastSeen_.reset();
    return;
  }
  if (path == lastSeen_) {
    // Recorded at the second sighting in a row, and not again while the window stays there.
    if (seenCount_++ == 0) record(*path, MainLoop::main().wallNow());
    return;
  }
  lastSeen_ = std::move(path);
  seenCount_ = 0;
}

void FolderTracker::seedFromFinder() {
  std::optional<PropertyList> value = AppPreferences::copyAppValue(kFinderRecentFoldersKey, kFinderAppId);
  if (!value || !value->array()) return;
  const PropertyList::Array& entries = *value->array();
  for (const PropertyList& entry : entries)
    if (!entry.dict()) return;
  const double now = MainLoop::main().wallNow();
  for (std::size_t n = 1; n <= entries.size(); ++n) {
    const PropertyList& entry = entries[n - 1];
    if (entry.dict()->empty()) continue;
    const PropertyList* bookmark = entry.get(kFinderBookmarkKey);
    if (!bookmark || !bookmark->data()) continue;
    std::optional<std::string> path = Bookmark::path(*bookmark->data());
    if (!path) continue;
    record(*path, now - static_cast<double>(n) * seedSpacing);
  }
}

std::string FolderTracker::recentDocumentsFolder() {
  std::string home = Paths::home();
  if (home.empty() || home.back() != '/') home += '/';
  return home + kRecentDocumentsFolder;
}

std::vector<std::string> FolderTracker::sflPaths(const std::string& file) {
  std::optional<PropertyList> plist = PropertyList::readFile(file);
  if (!plist) return {};
  std::optional<KeyedArchive> archive = KeyedArchive::from(*plist);
  if (!archive) return {};
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const PropertyList& object : archive->objects()) {
    const PropertyList::Data* data = KeyedArchive::dataOf(object);
    if (!data || data->size() < kMinBookmarkBytes ||
        !std::equal(kBookmarkMagic.begin(), kBookmarkMagic.end(), data->begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
      continue;
    std::optional<std::string> path = Bookmark::path(*data);
    if (path && seen.insert(*path).second) out.push_back(std::move(*path));
  }
  return out;
}

namespace {

using DocumentLists = std::map<std::string, std::vector<std::string>>;
using FolderDocuments = std::map<std::string, std::set<std::string>>;

bool isRecentList(std::string_view name) {
  return std::any_of(std::begin(kRecentListSuffixes), std::end(kRecentListSuffixes),
                     [&](std::string_view suffix) { return name.ends_with(suffix); });
}

// What one reading of the recent-documents lists found: each list's document paths by its
// file name, and per list the documents that are folders themselves (the desktop's list says
// so of its bookmarks; bookmark data does not).
struct DocumentReading {
  DocumentLists lists;
  FolderDocuments folders;
};

// Every recent-documents list: the lists of `folder` (none when it cannot be read) and the
// desktop's recently-used list when that file is there, each by its file name. Runs off the
// main loop and touches nothing of the tracker.
DocumentReading readDocumentLists(const std::string& folder, const std::string& recentlyUsed) {
  DocumentReading reading;
  DocumentLists& lists = reading.lists;
  if (DIR* dir = ::opendir(folder.c_str())) {
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      if (isRecentList(name)) names.emplace_back(name);
    }
    ::closedir(dir);
    for (std::string& name : names) {
      std::vector<std::string> paths = FolderTracker::sflPaths(folder + "/" + name);
      lists[std::move(name)] = std::move(paths);
    }
  }
  struct stat st {};
  if (::stat(recentlyUsed.c_str(), &st) == 0) {
    std::vector<std::string>& paths = lists[RecentlyUsed::kFileName];
    std::set<std::string>& folders = reading.folders[RecentlyUsed::kFileName];
    for (RecentlyUsed::Entry& e : RecentlyUsed::entries(recentlyUsed)) {
      if (e.folder) folders.insert(e.path);
      paths.push_back(std::move(e.path));
    }
  }
  return reading;
}

// The folder that holds a document: the path without its last component (a trailing "/" is
// no component). Empty for a path with no folder.
std::string containingFolder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace

void FolderTracker::readRecentDocuments(bool first) {
  // What the work needs is taken here, on the main loop: it reads nothing of the tracker.
  std::string folder = recentDocumentsFolder();
  std::string recentlyUsed = RecentlyUsed::defaultFile();
  DocumentLists seen = seenDocs_;
  MainLoop* loop = &MainLoop::main();
  auto work = [this, life = life_, loop, first, folder = std::move(folder),
               recentlyUsed = std::move(recentlyUsed), seen = std::move(seen)]() mutable {
    DocumentReading reading = readDocumentLists(folder, recentlyUsed);
    life->post(*loop, [this, life, first, seen = std::move(seen), reading = std::move(reading)]() mutable {
      if (life->isClosed()) return;
      recordDocuments(first, seen, std::move(reading.lists), reading.folders);
    });
  };
  if (sources_.background) {
    sources_.background(std::move(work));
  } else {
    work();
  }
}

void FolderTracker::recordDocuments(bool first, const DocumentLists& seen, DocumentLists lists,
                                    const FolderDocuments& folders) {
  const double now = MainLoop::main().wallNow();
  static const std::set<std::string> kNoFolders;
  for (auto& [name, paths] : lists) {
    std::unordered_set<std::string_view> known;
    if (auto it = seen.find(name); it != seen.end()) known.insert(it->second.begin(), it->second.end());
    auto f = folders.find(name);
    const std::set<std::string>& folderDocs = f != folders.end() ? f->second : kNoFolders;
    for (std::size_t n = 1; n <= paths.size(); ++n) {
      std::string& path = paths[n - 1];
      // The history file holds text only: a document path that is no UTF-8 is remembered as
      // its repaired text, so that it still counts as seen after the next start.
      const bool isFolder = folderDocs.count(path) > 0;
      std::string folder = isFolder ? path : containingFolder(path);
      if (!Utf8::valid(path)) path = Utf8::repaired(path);
      if (!first && known.count(path)) continue;
      if (folder.empty()) continue;
      record(folder, first ? now - static_cast<double>(n) * docsSpacing : now);
    }
  }
  // A list that is gone drops out; a refused folder's document still counts as seen.
  seenDocs_ = std::move(lists);
  scheduleSave();
}

}  // namespace qvn

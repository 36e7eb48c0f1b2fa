#include "history/FolderTracker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "engine/Lang.h"
#include "history/FoldersFile.h"
#include "platform/Defaults.h"
#include "platform/MainLoop.h"
#include "platform/Notify.h"
#include "platform/Paths.h"
#include "platform/VolumeContainers.h"

namespace qvn {
namespace {

constexpr const char* kTrackFinderKey = "trackFinder";
// Posted on the main loop when another application becomes the active one.
constexpr const char* kAppActivatedNotification = "NSWorkspaceDidActivateApplicationNotification";
constexpr const char* kCrumbSeparator = " \u203A ";

// Folders under these are the system's, never the user's.
constexpr std::string_view kSystemPrefixes[] = {"/private/", "/System/"};
constexpr std::string_view kSharedLibraryPrefix = "/Library/";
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

FolderTracker::FolderTracker() : trackFinder_(Defaults::boolean(kTrackFinderKey).value_or(true)) {}

FolderTracker::~FolderTracker() {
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

void FolderTracker::setTrackFinder(bool value) {
  trackFinder_ = value;
  publish();
  Defaults::set(kTrackFinderKey, value);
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
  if (path == "/" || path == VolumeContainers::usersFolder() || VolumeContainers::isContainer(path))
    return false;
  for (std::string_view c : components(path))
    if (c.front() == '.') return false;
  const std::string home = homePath();
  if (path.starts_with(home + std::string(kHomeLibrary))) {
    bool cloud = std::any_of(std::begin(kHomeCloudFolders), std::end(kHomeCloudFolders),
                             [&](std::string_view f) { return path.starts_with(home + std::string(f)); });
    if (!cloud) return false;
  }
  for (std::string_view p : kSystemPrefixes)
    if (path.starts_with(p)) return false;
  return !path.starts_with(kSharedLibraryPrefix);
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
  FoldersFile::store(FoldersFile::path(), snapshot());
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
  docsTimer_ = MainLoop::main().every(docsInterval, [this] { readRecentDocuments(false); });
  updatePolling();
  notifyTokens_.push_back(Notify::observe(kLanguageChangedNotification, [this] { recompute(); }));
}

// ---- Learning sources ----------------------------------------------------------------------
// The file manager's front window, its recent folders and the recent-documents lists are read
// by these three. Until a source is connected it learns nothing: the poll never starts, the
// import finds no list, and the reading finds no new document and ends as every reading does,
// with a save.

void FolderTracker::updatePolling() {}

void FolderTracker::seedFromFinder() {}

void FolderTracker::readRecentDocuments(bool /*first*/) { scheduleSave(); }

}  // namespace qvn

// The index store: the file-event stream over the local places, the handling of its batches,
// and the change notification.

#include <algorithm>
#include <iterator>
#include <mutex>

#include "engine/IndexStore.h"
#include "engine/RootIndex.h"
#include "platform/MainLoop.h"
#include "platform/Notify.h"

namespace qvn {

namespace {

class InotifyStream final : public IndexStore::EventStream {
 public:
  explicit InotifyStream(std::unique_ptr<FileEvents> events) : events_(std::move(events)) {}
  bool waitUntilWatching(double seconds) override { return events_->waitUntilWatching(seconds); }
  void watchRefusedAgain() override { events_->retryRefused(); }

 private:
  std::unique_ptr<FileEvents> events_;
};

// Number of indexed folders at `rel` and below (the folder itself included).
std::size_t foldersUnder(const RootIndex& index, std::string_view rel) {
  if (rel.empty()) return index.dirIDCount();
  std::size_t count = 0;
  for (std::size_t id = 0; id < index.dirCount(); ++id) {
    auto row = static_cast<std::int32_t>(id);
    if (!index.dirKnown(row)) continue;
    std::string_view p = index.dirs(row);
    if (p.size() < rel.size() || p.substr(0, rel.size()) != rel) continue;
    if (p.size() == rel.size() || p[rel.size()] == '/') ++count;
  }
  return count;
}

}  // namespace

void IndexStore::restartStream(std::vector<std::string> paths) {
  stream_.reset();
  watched_ = std::move(paths);
  if (watched_.empty()) return;

  FileEvents::Options options;
  options.latency = config_.eventLatency;
  options.noDefer = true;
  options.skip = [home = home_](const std::string& root, const std::string& rel) {
    return RootIndex::skips(rel, root == home);
  };
  FileEvents::Callback callback = [this](std::vector<std::string> paths,
                                         std::vector<std::uint32_t> flags) {
    queueEvents(std::move(paths), std::move(flags));
  };
  std::unique_ptr<EventStream> stream;
  if (config_.streams) {
    stream = config_.streams(watched_, events_, std::move(callback), options);
  } else if (auto events = FileEvents::create(watched_, events_, std::move(callback), options)) {
    stream = std::make_unique<InotifyStream>(std::move(events));
  }
  // Without a stream the places follow changes only through scans until the list changes.
  stream_ = std::move(stream);
}

void IndexStore::queueEvents(std::vector<std::string> paths, std::vector<std::uint32_t> flags) {
  if (closing_.load()) return;
  // A path without a flag (or the reverse) is dropped here, where it is still known which
  // batch it came with, so that the merged lists pair each path with its own flag.
  const std::size_t n = std::min(paths.size(), flags.size());
  if (n == 0) return;
  paths.resize(n);
  flags.resize(n);
  {
    std::lock_guard lock(eventsLock_);
    if (eventPaths_.empty()) {
      eventPaths_ = std::move(paths);
      eventFlags_ = std::move(flags);
    } else {
      eventPaths_.insert(eventPaths_.end(), std::make_move_iterator(paths.begin()),
                         std::make_move_iterator(paths.end()));
      eventFlags_.insert(eventFlags_.end(), flags.begin(), flags.end());
    }
    if (drainPosted_) return;
    drainPosted_ = true;
  }
  onQueue(queue_, [this] { drainEvents(); });
}

void IndexStore::drainEvents() {
  std::vector<std::string> paths;
  std::vector<std::uint32_t> flags;
  {
    std::lock_guard lock(eventsLock_);
    paths.swap(eventPaths_);
    flags.swap(eventFlags_);
  }
  if (!closing_.load()) {
    handle(paths, flags);
    applyNextPlace();
  }
  // The next place, and events that came in meanwhile, get a drain of their own, posted behind
  // whatever was queued in the meantime: a search waits for one place's changes at most, not
  // for every place's nor for the changes that keep arriving.
  {
    std::lock_guard lock(eventsLock_);
    if (closing_.load() || (eventPaths_.empty() && eventPlaces_.empty())) {
      drainPosted_ = false;
      return;
    }
  }
  onQueue(queue_, [this] { drainEvents(); });
}

void IndexStore::handle(const std::vector<std::string>& paths,
                        const std::vector<std::uint32_t>& flags) {
  std::vector<std::string> sorted = order_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

  const std::size_t n = std::min(paths.size(), flags.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view path = paths[i];
    if (path.size() >= 2 && path.back() == '/') path.remove_suffix(1);
    const std::string* place = nullptr;
    std::string_view rel;
    for (const std::string& p : sorted) {
      if (path == p) {
        place = &p;
        rel = {};
        break;
      }
      // A place given with a trailing "/" (such as "/") already ends in its separator.
      std::size_t cut = p.ends_with('/') ? p.size() : p.size() + 1;
      if (path.size() > cut && path.starts_with(p) && path[cut - 1] == '/') {
        place = &p;
        rel = path.substr(cut);
        break;
      }
    }
    if (!place) continue;
    if (RootIndex::skips(rel, homeRoots_.count(*place) > 0)) continue;
    bool deep = (flags[i] & FileEvents::kMustScanSubDirs) != 0;
    bool& entry = eventPlaces_[*place][std::string(rel)];
    entry = entry || deep;
  }
}

bool IndexStore::applyNextPlace() {
  if (eventPlaces_.empty()) return false;
  // The first waiting place in list order (any, for a place no longer listed).
  auto next = eventPlaces_.end();
  for (const std::string& p : order_)
    if ((next = eventPlaces_.find(p)) != eventPlaces_.end()) break;
  if (next == eventPlaces_.end()) next = eventPlaces_.begin();
  const std::string place = next->first;
  const std::unordered_map<std::string, bool> folders = std::move(next->second);
  eventPlaces_.erase(next);

  bool rescan = false;
  if (scanning_.count(place)) {
    std::set<std::string>& held = pending_[place];
    bool anyDeep = false;
    for (auto& [rel, deep] : folders) {
      held.insert(rel);
      anyDeep = anyDeep || deep;
    }
    if (anyDeep) rescanAfter_.insert(place);
  } else if (auto it = roots_.find(place); it != roots_.end()) {
    RootIndex& index = *it->second;
    for (auto& [rel, deep] : folders) {
      if (deep && foldersUnder(index, rel) > kDeepRefreshLimit) {
        rescan = true;
        break;
      }
    }
    if (!rescan) {
      const bool isHome = homeRoots_.count(place) > 0;
      for (auto& [rel, deep] : folders) index.refresh(rel, deep, isHome);
      dirty_.insert(place);
    }
  }

  if (rescan) onMain([this, place] { scan(place); });
  publish();
  notifyChanged();
  return true;
}

void IndexStore::notifyChanged() {
  if (changeScheduled_) return;
  changeScheduled_ = true;
  // Timed by the main loop's clock, then back on this queue, where the flag lives.
  mainAfter(kChangeDelay, [this] {
    onQueue(queue_, [this] {
      changeScheduled_ = false;
      onMain([] { Notify::post(kIndexChangedNotification); });
    });
  });
}

bool IndexStore::waitUntilWatching(double seconds) {
  std::shared_ptr<EventStream> stream;
  queue_.sync([&] { stream = stream_; });
  return stream && stream->waitUntilWatching(seconds);
}

}  // namespace qvn

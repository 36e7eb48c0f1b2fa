// The index store: full scans of places, the timers' rescans, loading saved indexes at start
// and saving changed ones.
//
// A scan is requested on the main thread, admitted on the index queue (one per place at a
// time), walked on its scan queue into a new table that nobody else sees, written to its file
// there, and installed on the index queue by one assignment, so a search sees either the old
// table or the new one.
//
// A place whose table is loaded already is rescanned in place instead, so that its memory is
// not needed twice: the scan queue lists the folders and the index queue brings the table in
// line with each listing, a group of folders at a time between searches, as a change reported
// by the file events would. A search then sees a table that is partly up to date.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <limits>

#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "engine/RootIndex.h"
#include "platform/WallClock.h"
#include "platform/AtomicFile.h"
#include "platform/MainLoop.h"
#include "platform/PageMemory.h"
#include "platform/SaveTrouble.h"
#include "platform/Sys.h"
#include "platform/Trace.h"

namespace qvn {

namespace {

// Removes what interrupted writes of index files left behind: exactly the temporary names the
// atomic writer makes for a name with the index extension, nothing else.
void removeLeftovers(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::optional<std::string_view> target = AtomicFile::temporaryOf(e->d_name);
    if (target && target->ends_with(IndexStore::kIndexExtension)) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

// Writes the table to its file piece by piece, never holding the whole encoding.
bool save(const std::string& file, const RootIndex& index) {
  return AtomicFile::write(file, [&index](const AtomicFile::Sink& put) { return index.encodeTo(put); });
}

}  // namespace

// What one scan carries from its request to its completion.
struct IndexStore::ScanJob {
  std::string path;
  bool network = false;
  bool isHome = false;
  std::string dir;       // the index folder
  std::string fileName;  // the place's index file in it
  std::string uuid;      // volume identifier read at admission
  bool anew = false;      // build a new table even where the loaded one could be rescanned
  std::unique_ptr<RootIndex> index;  // the new table, or nullptr for a rescan in place
  bool inPlace = false;
  bool appPlace = false;  // the loaded table follows the application-place rules
  double start = 0;  // when the rescan in place began
  bool existed = false;
};

void IndexStore::scan(const std::string& path) { requestScan(path, false); }

void IndexStore::requestScan(const std::string& path, bool anew) {
  auto job = std::make_shared<ScanJob>();
  job->path = path;
  job->anew = anew;
  job->network = network_.count(path) > 0;
  job->isHome = path == home_;
  job->dir = indexDir();
  job->fileName = fileNameFor(path);
  onQueue(queue_, [this, job] { admit(job); });
}

void IndexStore::admit(std::shared_ptr<ScanJob> job) {
  if (closing_.load()) return;
  if (scanning_.count(job->path)) return;
  scanning_[job->path] = 0;
  job->uuid = config_.volumeUUID(job->path);
  publish();
  onQueue(job->network ? networkScans_ : localScans_, [this, job] { walk(job); });
}

void IndexStore::walk(std::shared_ptr<ScanJob> job) {
  // The previous added times are taken only now that this walk runs, so that scans waiting in
  // line hold nothing: at most the old and the new table of the walking place exist at once.
  std::unique_ptr<RootIndex::AddedMap> previous;
  if (!closing_.load()) {
    queue_.sync([&] {
      auto it = roots_.find(job->path);
      if (it == roots_.end()) return;
      const RootIndex& loaded = *it->second;
      const std::string& known = loaded.volumeUUID;
      if (known != job->uuid && !known.empty()) return;
      const auto dead = static_cast<double>(loaded.count()) - static_cast<double>(loaded.aliveCount());
      job->inPlace = !job->anew && dead <= kMostDeadRows * static_cast<double>(loaded.count());
      job->appPlace = loaded.appPlace();
      if (!job->inPlace)
        previous = std::make_unique<RootIndex::AddedMap>(loaded.addedMap());
    });
  }

  double lastReport = -std::numeric_limits<double>::infinity();
  const std::string path = job->path;
  auto cancelled = [this, &path] { return closing_.load() || !Sys::isDirectory(path); };
  auto progress = [this, &lastReport, &path](std::int64_t listed) {
    double now = config_.clock();
    if (!(now - lastReport > kProgressEvery)) return;
    lastReport = now;
    onQueue(queue_, [this, path, listed] {
      auto it = scanning_.find(path);
      if (it == scanning_.end()) return;
      it->second = listed;
      publish();
    });
  };
  if (job->inPlace) {
    rescanInPlace(job, cancelled, progress);
    return;
  }
  job->index = RootIndex::scan(path, previous.get(), job->isHome, cancelled, progress);
  previous.reset();
  job->index->volumeUUID = job->uuid;

  // A walk cut short because the store is closing is incomplete: it must not replace the file.
  if (closing_.load()) return;
  job->existed = Sys::isDirectory(path);
  if (job->existed && !save(job->dir + "/" + job->fileName, *job->index))
    SaveTrouble::report(job->dir);
  onQueue(queue_, [this, job] { complete(job); });
}

void IndexStore::rescanInPlace(std::shared_ptr<ScanJob> job,
                               const std::function<bool()>& cancelled,
                               const std::function<void(std::int64_t)>& progress) {
  // What the walk and the index queue share: the bytes of listings waiting there, and whether
  // the table went away meanwhile (the place was switched off or removed).
  struct Flow {
    std::mutex lock;
    std::condition_variable room;
    std::size_t waiting = 0;
    std::atomic<bool> gone{false};
  };
  auto flow = std::make_shared<Flow>();
  job->start = wallSeconds();
  auto stop = [&] { return flow->gone.load() || cancelled(); };
  auto deliver = [&](std::vector<RootIndex::Listing>&& group) {
    std::size_t bytes = 0;
    for (const RootIndex::Listing& l : group) bytes += l.batch.bytes() + l.rel.capacity();
    {
      std::unique_lock lock(flow->lock);
      // Asked again now and then: the walk stops waiting when the store closes.
      while (flow->waiting > 0 && flow->waiting + bytes > kRescanBuffered && !stop())
        flow->room.wait_for(lock, std::chrono::milliseconds(100));
      flow->waiting += bytes;
    }
    onQueue(queue_, [this, job, flow, bytes, group = std::move(group)] {
      auto it = roots_.find(job->path);
      if (closing_.load() || it == roots_.end()) {
        flow->gone.store(true);
      } else {
        for (const RootIndex::Listing& l : group) it->second->applyListing(l, job->isHome, job->start);
      }
      {
        std::lock_guard lock(flow->lock);
        flow->waiting -= bytes;
      }
      flow->room.notify_all();
    });
  };
  const bool rootListed = RootIndex::listFolders(job->path, job->appPlace, job->isHome,
                                                 RootIndex::scanThreads(job->path), stop,
                                                 progress, deliver);
  if (closing_.load()) return;
  job->existed = rootListed && Sys::isDirectory(job->path);
  onQueue(queue_, [this, job] { complete(job); });
}

void IndexStore::complete(std::shared_ptr<ScanJob> job) {
  const std::string& path = job->path;
  scanning_.erase(path);
  bool listed = std::find(order_.begin(), order_.end(), path) != order_.end();
  auto live = roots_.find(path);
  if (job->inPlace && job->existed && listed && live != roots_.end()) {
    // Rescanned in place: the table now stands for this scan, and its file is written here,
    // where the table lives.
    live->second->lastScan = job->start;
    live->second->volumeUUID = job->uuid;
    if (live->second->singlesDated()) live->second->markSingles();
    if (!save(job->dir + "/" + job->fileName, *live->second)) SaveTrouble::report(job->dir);
  } else if (job->existed && listed && job->index) {
    live = roots_.insert_or_assign(path, std::move(job->index)).first;
  } else {
    live = roots_.end();
  }
  if (live != roots_.end()) {
    RootIndex& index = *live->second;
    auto held = pending_.find(path);
    if (held != pending_.end() && !held->second.empty()) {
      for (const std::string& rel : held->second) index.refresh(rel, false, job->isHome);
      dirty_.insert(path);
    }
    // The walk may have read folders that could not be watched before.
    if (stream_) stream_->watchRefusedAgain();
  }
  if (Trace::on()) {
    auto it = roots_.find(path);
    Trace::line("scanned entries=%lld place=%s",
                static_cast<long long>(it != roots_.end() ? it->second->aliveCount() : 0), path.c_str());
  }
  job->index.reset();
  pending_.erase(path);
  if (rescanAfter_.erase(path) && !closing_.load())
    mainAfter(kRescanDelay, [this, path] { scan(path); });
  publish();
  notifyChanged();
  trimMemoryLater();
}

void IndexStore::trimMemoryLater() {
  const std::uint64_t request = ++trimRequests_;
  onMain([this, request] {
    mainAfter(kTrimDelay, [this, request] {
      onQueue(queue_, [this, request] {
        if (request != trimRequests_ || closing_.load() || !scanning_.empty()) return;
        PageMemory::trim();
        Sys::trimHeap();
      });
    });
  });
}

void IndexStore::rescanWhere(bool networkPlaces) {
  for (const RootConfig& c : configs_) {
    if (!c.enabled || (network_.count(c.path) > 0) != networkPlaces) continue;
    if (Sys::isDirectory(c.path)) scan(c.path);
  }
}

void IndexStore::rebuildAll() {
  for (const RootConfig& c : configs_)
    if (c.enabled && Sys::isDirectory(c.path)) requestScan(c.path, true);
}

void IndexStore::loadSaved() {
  std::vector<std::pair<std::string, std::string>> places;  // path, file name
  for (const RootConfig& c : configs_)
    if (c.enabled) places.emplace_back(c.path, fileNameFor(c.path));
  onQueue(queue_, [this, places = std::move(places), dir = indexDir()]() mutable {
    removeLeftovers(dir);
    std::erase_if(places, [&](const auto& place) { return roots_.count(place.first) > 0; });
    std::vector<std::unique_ptr<RootIndex>> loaded = loadIndexes(dir, places);
    std::int64_t entries = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (!loaded[i]) continue;
      entries += loaded[i]->aliveCount();
      roots_[places[i].first] = std::move(loaded[i]);
    }
    if (Trace::on()) Trace::line("loaded entries=%lld", static_cast<long long>(entries));
    trimMemoryLater();
    // The refresh is handed to this queue before anyone hears of `loaded`, so a search
    // started by that news already finds the places in order.
    onMain([this] {
      refreshLocations();
      status_.markLoaded();
    });
  });
}

std::vector<std::unique_ptr<RootIndex>> IndexStore::loadIndexes(
    const std::string& dir, const std::vector<std::pair<std::string, std::string>>& places) {
  std::vector<std::unique_ptr<RootIndex>> out(places.size());
  std::vector<std::optional<StoredFile::Stamp>> stamps(places.size());
  auto key = [&](std::size_t i) { return dir + "/" + places[i].second + '\0' + places[i].first; };
  // A file refused before is read again only once it has changed: an absent place's damaged
  // or oversized index costs one stat per refresh, not a read.
  std::unordered_map<std::string, StoredFile::Stamp> refused;
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < places.size(); ++i) {
    auto it = refusedIndexes_.find(key(i));
    if (it != refusedIndexes_.end() && StoredFile::stamp(dir + "/" + places[i].second) == it->second) {
      refused.insert(*it);
      continue;
    }
    todo.push_back(i);
  }
  auto load = [&](std::size_t i) {
    out[i] = loadIndex(dir, places[i].second, places[i].first, stamps[i]);
  };
  // Each file is decoded into a table of its own, spread over the shared pool with this queue
  // taking part; nothing else sees a table before it is installed.
  GlobalQueue::apply(Qos::userInitiated, todo.size(), [&](std::size_t k) { load(todo[k]); });
  for (std::size_t i : todo)
    if (!out[i] && stamps[i]) refused.emplace(key(i), *stamps[i]);
  refusedIndexes_ = std::move(refused);
  return out;
}

void IndexStore::saveDirty() {
  onQueue(queue_, [this, dir = indexDir()] { saveDirtyOnQueue(dir); });
}

void IndexStore::saveNow() {
  std::string dir = indexDir();
  queue_.sync([this, &dir] { saveDirtyOnQueue(dir); });
}

void IndexStore::saveDirtyOnQueue(const std::string& dir) {
  for (const std::string& path : dirty_) {
    auto it = roots_.find(path);
    if (it == roots_.end()) continue;
    auto name = fileNames_.find(path);
    std::string file = name != fileNames_.end() ? name->second : indexFileName(path);
    if (!save(dir + "/" + file, *it->second)) SaveTrouble::report(dir);
  }
  if (!dirty_.empty()) trimMemoryLater();
  dirty_.clear();
}

}  // namespace qvn

// The index store: the published status rows, the execution of searches and the counts of
// extensions.

#include <algorithm>

#include "engine/Formats.h"
#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "engine/OneDrive.h"
#include "engine/RootIndex.h"
#include "platform/MainLoop.h"
#include "platform/Sys.h"
#include "platform/Trace.h"

namespace qvn {

namespace {

// Per place: live entries, last scan (seconds since 1970), running scan's count.
using Numbers = std::map<std::string, std::tuple<std::int64_t, double, std::optional<std::int64_t>>>;

}  // namespace

// ---- Status rows ----

void IndexStore::publish() {
  // Copies the numbers out of roots_ and scanning_ here, so that buildRows() on the main loop
  // works from a value of its own and reads neither map.
  Numbers numbers;
  for (const auto& [path, index] : roots_) {
    std::optional<std::int64_t> count;
    if (auto it = scanning_.find(path); it != scanning_.end()) count = it->second;
    numbers.emplace(path, std::make_tuple(index->aliveCount(), index->lastScan, count));
  }
  // emplace() leaves a path that is already present as it is, so this adds only the places being
  // scanned without a loaded index. They get 0 items and a stamp of 0.0, which buildRows() turns
  // into an absent lastScan.
  for (const auto& [path, count] : scanning_)
    numbers.emplace(path, std::make_tuple(std::int64_t(0), 0.0, std::optional<std::int64_t>(count)));
  onMain([this, numbers = std::move(numbers)] { buildRows(numbers); });
}

// The rows follow configs_ in content and order. A configured place without numbers keeps the zero
// counts of a new row, and numbers for a path no longer in configs_ are dropped.
void IndexStore::buildRows(const Numbers& numbers) {
  const std::string oneDrivePrefix = home_ + "/Library/CloudStorage/OneDrive";
  std::vector<LocationInfo> rows;
  rows.reserve(configs_.size());
  for (const RootConfig& c : configs_) {
    LocationInfo row;
    row.path = c.path;
    if (auto it = numbers.find(c.path); it != numbers.end()) {
      const auto& [items, lastScan, count] = it->second;
      row.items = items;
      row.scanning = count.has_value();
      row.scanned = count.value_or(0);
      if (lastScan > 0) row.lastScan = lastScan;
    }
    row.name = displayName(c.path);
    row.enabled = c.enabled;
    row.manual = c.manual;
    row.connected = Sys::isDirectory(c.path);
    // Asked only of a folder that exists, so a disconnected place is not also shown as unreadable.
    row.unreadable = row.connected && !Sys::canList(c.path);
    row.network = network_.count(c.path) > 0;
    // The prefix ends without a slash, so it matches a folder named "OneDrive" and also one such
    // as "OneDrive-Work".
    if (c.path.starts_with(oneDrivePrefix)) {
      row.sharedTops = OneDrive::sharedTops(c.path);
      row.oldCopy = OneDrive::isOldCopy(c.path);
    }
    rows.push_back(std::move(row));
  }
  status_.setLocations(std::move(rows));
}

// ---- Searches ----

bool IndexStore::isCurrent(std::int64_t number) {
  // The number is raised in search() and compared from the queue and the main loop, hence the
  // lock.
  std::lock_guard lock(generationLock_);
  return generation_ == number;
}

void IndexStore::search(SearchRequest request, std::function<void(SearchResult)> completion) {
  std::int64_t number;
  {
    std::lock_guard lock(generationLock_);
    // Taking a new number outdates the searches before it: once 6 is handed out, isCurrent(5) is
    // false.
    number = ++generation_;
  }
  // Names and connected places are collected before the job is queued, and the job owns them, so
  // it does not touch configs_.
  Names names;
  std::unordered_set<std::string> connected;
  for (const RootConfig& c : configs_) {
    names.emplace(c.path, displayName(c.path));
    if (Sys::isDirectory(c.path)) connected.insert(c.path);
  }
  auto work = [this, number, request = std::move(request), names = std::move(names),
               connected = std::move(connected), completion = std::move(completion)]() mutable {
    std::function<bool()> current = [this, number] { return isCurrent(number); };
    std::vector<const RootIndex*> indexes;
    // order_ sets the sequence in which runSearch() gets the indexes; a path in it without a
    // loaded index is skipped.
    for (const std::string& path : order_)
      if (auto it = roots_.find(path); it != roots_.end()) indexes.push_back(it->second.get());
    double ran = Trace::on() ? Trace::now() : 0;
    std::optional<SearchResult> result = config_.runSearch(request, indexes, names, connected, current);
    // Without a result the completion is not called; the memory trim below is still requested.
    if (result) {
      double ranEnd = Trace::on() ? Trace::now() : 0;
      onMain([this, number, result = std::move(*result), completion = std::move(completion), ran, ranEnd]() mutable {
        // Checked again because a newer search may have started while this result waited for the
        // main loop. An outdated result is dropped without calling the completion.
        if (!isCurrent(number)) return;
        if (Trace::on())
          Trace::line("search ran=%.6f end=%.6f total=%lld query=%s", ran, ranEnd,
                      static_cast<long long>(result.total), result.query.raw.c_str());
        completion(std::move(result));
      });
    }
    trimMemoryLater();
  };
  onQueue(queue_, std::move(work));
}

// ---- Extensions ----

void IndexStore::commonExtensions(std::size_t count, std::function<void(std::vector<std::string>)> done) {
  onQueue(queue_, [this, count, done = std::move(done)]() mutable {
    // One counter per extension code, indexed by the code itself.
    std::vector<std::uint32_t> files(Formats::extCount());
    for (const auto& [path, index] : roots_) {
      const std::span<const std::uint16_t> ext = index->ext();
      // Code 0 and entries no longer alive are left out; the bound keeps a code at or above the
      // extCount() read earlier from indexing past the counters.
      for (std::size_t i = 0; i < ext.size(); ++i)
        if (ext[i] != 0 && ext[i] < files.size() && index->alive(i)) ++files[ext[i]];
    }
    std::vector<std::uint16_t> codes;
    for (std::size_t c = 1; c < files.size(); ++c)
      if (files[c] > 0) codes.push_back(static_cast<std::uint16_t>(c));
    const std::size_t kept = std::min(count, codes.size());
    // Only the first `kept` codes are put in order. Equal counts go to the lower code, so the
    // outcome is repeatable: with code 3 on 5 files, code 7 on 9 and code 9 on 5, a count of 2
    // gives 7, then 3.
    std::partial_sort(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(kept), codes.end(),
                      [&](std::uint16_t a, std::uint16_t b) { return files[a] != files[b] ? files[a] > files[b] : a < b; });
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kept; ++i) names.push_back(Formats::extName(codes[i]));
    onMain([names = std::move(names), done = std::move(done)]() mutable { done(std::move(names)); });
  });
}

// ---- Diagnostics ----

IndexStore::State IndexStore::inspect() {
  State s;
  // The block fills `s` by reference, so the call has to wait for it before returning.
  queue_.sync([&] {
    s.order = order_;
    for (const auto& [path, index] : roots_) s.roots[path] = index->aliveCount();
    s.scanning.insert(scanning_.begin(), scanning_.end());
    s.pending.insert(pending_.begin(), pending_.end());
    s.rescanAfter = rescanAfter_;
    s.dirty = dirty_;
    s.watched = watched_;
    s.homeRoots = homeRoots_;
    s.stream = stream_ != nullptr;
    s.changeScheduled = changeScheduled_;
  });
  return s;
}

}  // namespace qvn

/*
 * Stores the published rows and the loaded flag and tells observers about each change. Both
 * setters store the new value first and then call notify on the same thread, so an observer
 * already reads the new state. The filtered rows and the item sum are computed from the rows at
 * each call.
 */
#include "engine/IndexStatus.h"

#include <utility>

namespace qvn {

IndexStatus& IndexStatus::shared() {
  static IndexStatus* instance = new IndexStatus;
  return *instance;
}

void IndexStatus::setLocations(std::vector<LocationInfo> rows) {
  locations_ = std::move(rows);
  notify(Change::locations);
}

void IndexStatus::markLoaded() {
  loaded_ = true;
  notify(Change::loaded);
}

std::vector<LocationInfo> IndexStatus::scanning() const {
  std::vector<LocationInfo> out;
  for (const LocationInfo& row : locations_)
    if (row.enabled && row.scanning) out.push_back(row);
  return out;
}

std::int64_t IndexStatus::totalItems() const {
  std::int64_t sum = 0;
  for (const LocationInfo& row : locations_)
    if (row.enabled) sum += row.items;
  return sum;
}

std::uint64_t IndexStatus::subscribe(Observer observer) {
  std::uint64_t token = nextToken_++;
  observers_.emplace(token, std::make_shared<Observer>(std::move(observer)));
  return token;
}

void IndexStatus::unsubscribe(std::uint64_t token) { observers_.erase(token); }

void IndexStatus::notify(Change change) {
  // Work on a snapshot so observers may change the list; skip the ones removed meanwhile.
  std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> snapshot(observers_.begin(),
                                                                            observers_.end());
  // The snapshot's shared_ptr keeps a function alive while it unsubscribes itself; one subscribed
  // during the round is first called at the next change.
  for (auto& [token, observer] : snapshot)
    if (observers_.count(token)) (*observer)(change);
}

}  // namespace qvn

#pragma once
// What the interface shows of the index: one status row per place of the place list and
// whether the saved indexes have been loaded. Lives on the main loop: read, written and
// observed there only. The index store's publish step is the only writer of the rows.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/LocationInfo.h"

namespace qvn {

class IndexStatus {
 public:
  // Which published value an assignment changed.
  enum class Change { locations, loaded };
  using Observer = std::function<void(Change)>;

  // The process-wide instance, created on first use and never destroyed.
  static IndexStatus& shared();

  IndexStatus() = default;
  IndexStatus(const IndexStatus&) = delete;
  IndexStatus& operator=(const IndexStatus&) = delete;

  // One row per place, in place-list order; empty until the first publish.
  const std::vector<LocationInfo>& locations() const { return locations_; }
  // Replaces every row and notifies the observers, also when nothing changed.
  void setLocations(std::vector<LocationInfo> rows);

  // The saved index files have been read; goes from false to true once and never back.
  bool loaded() const { return loaded_; }
  // Sets `loaded` and notifies the observers.
  void markLoaded();

  // Rows with `enabled` and `scanning` both set, in list order.
  std::vector<LocationInfo> scanning() const;
  // Sum of `items` over the enabled rows.
  std::int64_t totalItems() const;

  // Calls `observer` after every assignment until unsubscribe(token). An observer may
  // subscribe or unsubscribe (itself or others) while it is being called; one removed during
  // a notification is not called afterwards.
  std::uint64_t subscribe(Observer observer);
  void unsubscribe(std::uint64_t token);

 private:
  void notify(Change change);

  std::vector<LocationInfo> locations_;
  bool loaded_ = false;
  std::uint64_t nextToken_ = 1;
  std::map<std::uint64_t, std::shared_ptr<Observer>> observers_;
};

}  // namespace qvn

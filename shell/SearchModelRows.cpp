// The search model's keyboard rows, selection, notice, chip cycle and scope pick.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "history/FolderTracker.h"
#include "platform/MainLoop.h"
#include "platform/Queue.h"
#include "shell/SearchModel.h"

namespace qvn {
namespace {

// A row identifier made of a scheme prefix and a path or section identifier. Appended piece by
// piece: GCC 12 warns falsely (-Wrestrict) about `"all:" + text` once inlined here.
std::string rowId(std::string_view prefix, std::string_view rest) {
  // Both sizes are reserved first, so the two appends need at most one allocation.
  std::string id;
  id.reserve(prefix.size() + rest.size());
  id.append(prefix);
  id.append(rest);
  return id;
}

}  // namespace

// Builds the rows from the tracker's lists on the home screen and from result_ otherwise, then
// repairs the selection. Without `reset`, a selected identifier that still has a row stays
// selected, even if its row moved. In the other cases the first row is selected, or nothing when
// there are no rows.
void SearchModel::rebuildNav(bool reset) {
  NavRows rows;
  if (isHome()) {
    const FolderTracker& t = *services_.tracker;
    // The prefix tells the rows apart when one folder is in several lists: /a, both pinned and
    // recent, gives pin:/a and rec:/a.
    for (const FolderStat& s : t.pinnedStats()) rows.append(rowId("pin:", s.path), NavTarget::folder(s));
    for (const FolderStat& s : t.frequent()) rows.append(rowId("freq:", s.path), NavTarget::folder(s));
    for (const FolderStat& s : t.recent()) rows.append(rowId("rec:", s.path), NavTarget::folder(s));
  } else {
    rows = NavRows(result_);
  }
  // The old rows may hold the last reference to the previous result.
  NavRows old = std::exchange(navRows_, std::move(rows));
  if (old.result()) GlobalQueue::dispose(std::move(old));
  // Emitted after the exchange but before the selection is repaired: a directly connected slot can
  // still meet a selectedID_ that has no row in the new navRows_.
  emit navRowsChanged();
  if (!reset && selectedID_ && navRows_.find(*selectedID_)) return;
  if (navRows_.empty())
    setSelection(std::nullopt, true);
  else
    setSelection(navRows_.id(0), true);
}

// Stops at both ends instead of wrapping. With nothing selected, or an identifier without a row,
// counting starts at -1: a step of 1 gives row 0, and a step of -1 gives -2, which is clamped to
// row 0.
void SearchModel::move(int by) {
  if (navRows_.empty()) return;
  long long current = -1;
  if (selectedID_) {
    if (std::optional<std::size_t> at = navRows_.find(*selectedID_)) current = static_cast<long long>(*at);
  }
  // The sum can fall below zero, hence the signed type. The check for empty rows keeps the upper
  // bound at 0 or more, as std::clamp needs its bounds in order.
  long long next = std::clamp(current + by, 0LL, static_cast<long long>(navRows_.size()) - 1);
  setSelection(navRows_.id(static_cast<std::size_t>(next)), true);
}

std::optional<NavTarget> SearchModel::selectedTarget() const {
  if (!selectedID_) return std::nullopt;
  if (std::optional<std::size_t> at = navRows_.find(*selectedID_)) return navRows_.target(*at);
  return std::nullopt;
}

std::optional<std::string> SearchModel::selectedPath() const {
  std::optional<NavTarget> target = selectedTarget();
  if (!target) return std::nullopt;
  if (const ResultItem* item = target->asItem()) return item->id;
  if (const FolderStat* folder = target->asFolder()) return folder->path;
  return std::nullopt;
}

void SearchModel::flash(std::string message) {
  setNotice(message);
  services_.loop->after(kNoticeLife, weakly([message = std::move(message)](SearchModel& m) {
    if (m.notice_ == message) m.setNotice(std::nullopt);
  }));
}

void SearchModel::toggle(Chip chip) {
  std::set<Chip> next = chips_;
  // erase() returns 1 when the chip was on, which leaves it off, and 0 when it was off, so it is
  // inserted.
  if (!next.erase(chip)) next.insert(chip);
  setChips(std::move(next));
}

// Steps through a ring made of "no chip" and the available chips, leaving at most one chip on.
// Several chips at once, or one that is not available, count as the "no chip" position.
void SearchModel::cycleChip(bool forward) {
  std::vector<std::optional<Chip>> cycle{std::nullopt};
  for (const Chip& c : availableChips()) cycle.emplace_back(c);
  const std::size_t count = cycle.size();
  if (count < 2) return;
  std::optional<Chip> current;
  if (chips_.size() == 1) current = *chips_.begin();
  std::size_t position = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (cycle[i] == current) {
      position = i;
      break;
    }
  }
  // Going back adds count - 1, because an unsigned position cannot go below 0: with a count of 4,
  // position 0 leads to 3 and position 3 to 2.
  std::size_t next = (position + (forward ? 1 : count - 1)) % count;
  if (cycle[next])
    setChips({*cycle[next]});
  else
    setChips({});
}

// Positions count from 1. One outside the list, or one whose scope is not available, changes
// nothing.
void SearchModel::pickScope(int position) {
  std::vector<SearchScope> options = scopeOptions();
  if (position < 1 || static_cast<std::size_t>(position) > options.size()) return;
  const SearchScope& scope = options[static_cast<std::size_t>(position) - 1];
  if (scopeInfo(scope).available) setScope(scope);
}

}  // namespace qvn

#pragma once
// The view model of the search panel. It turns typing and chip, sort and scope changes into
// searches on the index store, keeps the last delivered result, decides between the home list
// (no search words and no chips: the pinned, frequent and recent folders) and the sections of
// a result, keeps the keyboard rows with the selection, carries out the actions on the
// selection, and offers the scopes and chips the bars show.
//
// Everything here runs on the main thread. Time reaches the model only through its MainLoop,
// so tests drive it on the manual loop's virtual clock. The panel and the file manager are
// reached through small interfaces. Each published value has a signal that fires
// on every assignment; deferred work holds the model weakly and does nothing once it is gone.
// Inside the members, translation is written qvn::tr: QObject::tr would hide it.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/Chip.h"
#include "engine/SearchResult.h"
#include "engine/SearchScope.h"
#include "engine/SortKey.h"
#include "platform/Cancel.h"
#include "shell/NavRows.h"
#include "shell/ScopeInfo.h"

namespace qvn {

class FileOpener;
class FolderTracker;
class IndexStatus;
class IndexStore;
class MainLoop;
class PanelHost;
class Signals;
struct SearchRequest;

class SearchModel final : public QObject {
  Q_OBJECT

 public:
  // What the model works with. Every pointer must outlive the model.
  struct Services {
    IndexStore* store = nullptr;
    IndexStatus* status = nullptr;
    FolderTracker* tracker = nullptr;
    Signals* observed = nullptr;  // the services' observer lists as signals
    MainLoop* loop = nullptr;
    PanelHost* panel = nullptr;
    FileOpener* files = nullptr;
  };

  // Timing, in seconds.
  static constexpr double kTypingDelay = 0.08;    // a search after the last keystroke
  static constexpr double kBusyDelay = 0.4;       // `searching` rises for searches slower than this
  static constexpr double kHistoryDebounce = 0.05;  // bursts of folder-history changes
  static constexpr double kNoticeLife = 2.5;      // a notice clears itself after this

  // The program's model over the shared services and the desktop;
  // created on first use on the main thread and never destroyed.
  static SearchModel& shared();

  // Reads "sort" and "scope" from the user defaults and installs the subscriptions.
  explicit SearchModel(Services services, QObject* parent = nullptr);
  ~SearchModel() override;
  SearchModel(const SearchModel&) = delete;
  SearchModel& operator=(const SearchModel&) = delete;

  // The panel the model hides and asks about (the program's panel, once it exists).
  void setPanel(PanelHost* panel);
  // The panel (nullptr before it exists), for the actions on items and folders.
  PanelHost* panel() const { return services_.panel; }

  // ---- Published state ----
  // The search text as typed. Assigning a different text clears the chips unless one
  // trimmed, lower-cased text begins with the other (the new one not empty), then schedules a
  // search after kTypingDelay with the selection reset. The same text does nothing.
  const std::string& query() const { return query_; }
  void setQuery(std::string text);
  // The active chips. A different set searches at the next turn with the selection reset.
  const std::set<Chip>& chips() const { return chips_; }
  void setChips(std::set<Chip> chips);
  // Always stores "sort" and searches at the next turn with the selection reset.
  SortKey sort() const { return sort_; }
  void setSort(SortKey sort);
  // The folder of the file manager's front window when the panel was opened over it.
  const std::optional<std::string>& fileManagerFolder() const { return fileManagerFolder_; }
  // A different scope is stored as "scope" and searches at the next turn, selection reset.
  const SearchScope& scope() const { return scope_; }
  void setScope(SearchScope scope);
  // The last delivered result. A new one is a new object: a reference taken earlier keeps
  // referring to the old one, which lives only while the rows still share it.
  const SearchResult& result() const { return *result_; }
  // The same result, shared: it stays alive, unchanged, while the caller holds it.
  std::shared_ptr<const SearchResult> sharedResult() const { return result_; }
  const NavRows& navRows() const { return navRows_; }
  const std::optional<std::string>& selectedID() const { return selectedID_; }
  // A view selecting a row by click: no scrolling.
  void setSelectedID(std::optional<std::string> id);
  const std::optional<std::string>& scrollTarget() const { return scrollTarget_; }
  // Every increment asks the search field to take the keyboard focus.
  std::int64_t focusToken() const { return focusToken_; }
  // Adds one to focusToken: the search field takes the keyboard.
  void requestFocus();
  // The transient message of the footer.
  const std::optional<std::string>& notice() const { return notice_; }
  // The awaited search has been running for more than kBusyDelay.
  bool searching() const { return searching_; }
  // A search is scheduled or running and its result has not come yet.
  bool searchPending() const { return (work_.valid() && !work_.cancelled()) || runningSearch_.has_value(); }
  // The file manager was the frontmost other application when the panel last opened.
  bool fileManagerWasFront() const { return fileManagerWasFront_; }

  // The text has no name tokens, kinds or extensions (filter words do not count); parsed anew
  // at every call.
  bool noText() const;
  // No chips and noText(): the home list instead of a result.
  bool isHome() const;

  // Readies the model each time the panel opens (before it shows).
  void prepare(bool fileManagerFront);

  // ---- Rows and selection ----
  // Rebuilds the rows; keeps the selection unless `reset` or its row is gone, in which case
  // the first row is selected and scrolled to.
  void rebuildNav(bool reset);
  // Moves the selection by `by` rows, clamped to the list; scrolls to it.
  void move(int by);
  std::optional<NavTarget> selectedTarget() const;
  // The selected entry's or folder's path; nothing for a show-all row or no selection.
  std::optional<std::string> selectedPath() const;
  // Shows `message` as the notice for kNoticeLife.
  void flash(std::string message);
  void toggle(Chip chip);
  // Tab and Shift-Tab: through no chip and each offered chip alone.
  void cycleChip(bool forward);
  // Command-1 ... 9: the n-th scope option (1-based) when it is available.
  void pickScope(int position);

  // ---- Offers ----
  std::vector<SearchScope> scopeOptions() const;
  ScopeInfo scopeInfo(const SearchScope& scope) const;
  std::vector<Chip> availableChips() const;

  // The request the next search would send (for tests and the snapshot).
  SearchRequest buildRequest() const;

 signals:
  void queryChanged();
  void chipsChanged();
  void sortChanged();
  void fileManagerFolderChanged();
  void scopeChanged();
  void resultChanged();
  void navRowsChanged();
  void selectedIDChanged();
  void scrollTargetChanged();
  void focusTokenChanged();
  void noticeChanged();
  void searchingChanged();

 private:
  void schedule(double delay, bool resetSelection);
  void run(bool resetSelection);
  void deliver(std::int64_t serial, bool resetSelection, SearchResult result);
  void setResult(SearchResult result);
  void setSearching(bool value);
  void setNotice(std::optional<std::string> text);
  void setFileManagerFolder(std::optional<std::string> folder);
  void setSelection(std::optional<std::string> id, bool scroll);
  void foldersChanged();
  void indexChanged();
  void languageChanged();
  void cannotSave();
  // Runs `task` on the model later, if it still exists.
  std::function<void()> weakly(std::function<void(SearchModel&)> task);

  Services services_;

  std::string query_;
  std::set<Chip> chips_;
  SortKey sort_ = SortKey::modified;
  std::optional<std::string> fileManagerFolder_;
  SearchScope scope_;
  // Shared with the keyboard rows of its items; replaced whole, never changed in place.
  std::shared_ptr<const SearchResult> result_;
  NavRows navRows_;
  std::optional<std::string> selectedID_;
  std::optional<std::string> scrollTarget_;
  std::int64_t focusToken_ = 0;
  std::optional<std::string> notice_;
  // The notice that a file could not be saved, kept until the panel shows.
  std::optional<std::string> saveNotice_;
  bool searching_ = false;
  std::int64_t searchSerial_ = 0;
  std::optional<std::int64_t> runningSearch_;
  bool fileManagerWasFront_ = false;
  Cancellable work_;
  Cancellable historyDebounce_;
  // Deferred work holds a weak reference to this; it is reset first thing in the destructor.
  std::shared_ptr<SearchModel*> life_;
};

}  // namespace qvn

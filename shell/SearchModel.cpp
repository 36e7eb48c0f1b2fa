// The search model's state and searching: the rules of the text, chips, sort and scope, the
// scheduling of runs, the run with its request, the delivery of results, the preparation at
// each opening of the panel, and the subscriptions.
#include "shell/SearchModel.h"

#include <QString>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "engine/Lang.h"
#include "engine/ParsedQuery.h"
#include "engine/SearchRequest.h"
#include "history/FolderTracker.h"
#include "platform/Defaults.h"
#include "platform/MainLoop.h"
#include "platform/Queue.h"
#include "platform/SaveTrouble.h"
#include "platform/Trace.h"
#include "shell/DesktopFileOpener.h"
#include "shell/NoPanel.h"
#include "shell/Signals.h"

namespace qvn {
namespace {

// The text as the chips rule compares it: trimmed of white space at both ends, lower case.
QString comparable(const std::string& text) {
  return QString::fromStdString(text).trimmed().toLower();
}

// A query made of anything else ParsedQuery may hold still counts as empty. Chips are not looked
// at here, so run() and isHome() test them separately.
bool isEmptyQuery(const ParsedQuery& parsed) {
  return parsed.tokens.empty() && parsed.cats.empty() && parsed.exts.empty();
}

// The result shown before the first search: nothing, for the empty text.
SearchResult emptyResult() { return SearchResult{}; }

}  // namespace

// The model is allocated and never deleted, so no destructor of it runs at exit. NoPanel stands in
// until setPanel() is called, so the model has a panel to ask from the start.
SearchModel& SearchModel::shared() {
  static NoPanel panel;
  static DesktopFileOpener files;
  static SearchModel* model = [] {
    Services s;
    s.store = &IndexStore::shared();
    s.status = &IndexStatus::shared();
    s.tracker = &FolderTracker::shared();
    s.observed = &Signals::shared();
    s.loop = &MainLoop::main();
    s.panel = &panel;
    s.files = &files;
    return new SearchModel(s);
  }();
  return *model;
}

SearchModel::SearchModel(Services services, QObject* parent)
    : QObject(parent), services_(services), life_(std::make_shared<SearchModel*>(this)) {
  // The fields are set directly, not through the setters: starting up must not write the defaults
  // back, fire signals or schedule a search. A saved sort that sortKeyFromRaw() does not know
  // becomes modified.
  sort_ = sortKeyFromRaw(Defaults::string("sort").value_or("")).value_or(SortKey::modified);
  std::optional<std::string> saved = Defaults::string("scope");
  scope_ = saved ? SearchScope(std::optional<std::string_view>(*saved)) : SearchScope(std::nullopt);
  // result() dereferences result_ without a test, so the pointer has to be set from construction
  // on.
  result_ = std::make_shared<const SearchResult>(emptyResult());

  Signals* sig = services_.observed;
  connect(sig, &Signals::foldersChanged, this, &SearchModel::foldersChanged);
  connect(sig, &Signals::indexChanged, this, &SearchModel::indexChanged);
  connect(sig, &Signals::languageChanged, this, &SearchModel::languageChanged);
  connect(sig, &Signals::cannotSave, this, &SearchModel::cannotSave);
}

// Resetting life_ first makes every later lock() fail. That covers the callbacks handed to the
// store and to frontFolder(), for which the model holds no handle to cancel; the two timers are
// then cancelled as well.
SearchModel::~SearchModel() {
  life_.reset();
  work_.cancel();
  historyDebounce_.cancel();
}

void SearchModel::setPanel(PanelHost* panel) { services_.panel = panel; }

// The lock keeps alive the small cell holding the model's address, not the model itself. That is
// enough because a task starts and ends on the main thread, where the model also lives.
std::function<void()> SearchModel::weakly(std::function<void(SearchModel&)> task) {
  return [weak = std::weak_ptr<SearchModel*>(life_), task = std::move(task)] {
    if (auto self = weak.lock()) task(**self);
  };
}

// ---- Published state ----

void SearchModel::setQuery(std::string text) {
  // From "rep" to "report" or back the chips stay, as one text begins with the other; from
  // "report" to "tax" they are cleared. Every text begins with the empty one, so the first letter
  // typed keeps chips chosen before it. An emptied text would pass the same test, which is why it
  // has a condition of its own.
  if (text == query_) return;
  QString oldText = comparable(query_);
  QString newText = comparable(text);
  query_ = std::move(text);
  emit queryChanged();
  if (newText.isEmpty() || (!newText.startsWith(oldText) && !oldText.startsWith(newText)))
    setChips({});
  // Must come after setChips(), which may have scheduled a run without delay: this call replaces
  // that run, so one edit leads to one search after the typing delay.
  schedule(kTypingDelay, true);
}

void SearchModel::setChips(std::set<Chip> chips) {
  // Compared before the move, since chips is empty or unspecified afterwards.
  bool changed = chips != chips_;
  chips_ = std::move(chips);
  emit chipsChanged();
  if (changed) schedule(0, true);
}

void SearchModel::setSort(SortKey sort) {
  sort_ = sort;
  emit sortChanged();
  Defaults::set("sort", std::string(rawValue(sort)));
  schedule(0, true);
}

void SearchModel::setScope(SearchScope scope) {
  if (scope == scope_) return;
  scope_ = std::move(scope);
  emit scopeChanged();
  Defaults::set("scope", scope_.saved());
  schedule(0, true);
}

void SearchModel::setSelectedID(std::optional<std::string> id) { setSelection(std::move(id), false); }

void SearchModel::setSelection(std::optional<std::string> id, bool scroll) {
  // Copied, not moved, because the scroll target below still needs the identifier. The selection
  // is announced first, so a view that reacts to the scroll target finds it already set.
  selectedID_ = id;
  emit selectedIDChanged();
  if (scroll) {
    scrollTarget_ = std::move(id);
    emit scrollTargetChanged();
  }
}

void SearchModel::setResult(SearchResult result) {
  // The rows still share the previous result until they are rebuilt; without rows this was
  // its last reference.
  GlobalQueue::dispose(std::exchange(result_, std::make_shared<const SearchResult>(std::move(result))));
  emit resultChanged();
}

void SearchModel::setSearching(bool value) {
  searching_ = value;
  emit searchingChanged();
}

void SearchModel::setNotice(std::optional<std::string> text) {
  notice_ = std::move(text);
  emit noticeChanged();
}

void SearchModel::setFileManagerFolder(std::optional<std::string> folder) {
  fileManagerFolder_ = std::move(folder);
  emit fileManagerFolderChanged();
}

bool SearchModel::noText() const { return isEmptyQuery(ParsedQuery::parse(query_)); }

bool SearchModel::isHome() const { return chips_.empty() && noText(); }

// ---- Searching ----

void SearchModel::schedule(double delay, bool resetSelection) {
  // At most one run waits. Keystrokes at 0, 0.05 and 0.10 s cancel one another's runs and leave a
  // single search at 0.18 s. The waiting run's resetSelection goes with it: the last call decides.
  work_.cancel();
  work_ = services_.loop->after(delay, weakly([resetSelection](SearchModel& m) { m.run(resetSelection); }));
}

void SearchModel::run(bool resetSelection) {
  // This run has fired, so its handle is dropped; otherwise searchPending() could go on reporting
  // it as scheduled.
  work_ = Cancellable();
  ParsedQuery parsed = ParsedQuery::parse(query_);
  std::int64_t serial = ++searchSerial_;
  if (isEmptyQuery(parsed) && chips_.empty()) {
    // Forgetting the awaited search also disarms its busy timer, which compares serials before it
    // raises searching.
    runningSearch_.reset();
    setSearching(false);
    setResult(emptyResult());
    rebuildNav(true);
    return;
  }
  runningSearch_ = serial;
  // The timer is not cancelled when the result comes; the serial makes it harmless. A search
  // answered after 0.1 s has cleared runningSearch_ by 0.4 s, and if search 8 has begun meanwhile,
  // the timer of search 7 finds no match.
  services_.loop->after(kBusyDelay, weakly([serial](SearchModel& m) {
    if (m.runningSearch_ == serial) m.setSearching(true);
  }));
  SearchRequest request = buildRequest();
  request.query = std::move(parsed);
  services_.store->search(std::move(request),
                          [weak = std::weak_ptr<SearchModel*>(life_), serial, resetSelection](SearchResult r) {
                            if (auto self = weak.lock()) (*self)->deliver(serial, resetSelection, std::move(r));
                          });
}

SearchRequest SearchModel::buildRequest() const {
  SearchRequest request;
  request.query = ParsedQuery::parse(query_);
  request.chips = chips_;
  request.sort = sort_;
  // The scope reaches the request in one of two ways: as a single folder here, or as a map of
  // roots below. Everywhere sets neither.
  if (scope_.kind() == SearchScope::Case::fileManagerFolder) request.scope = fileManagerFolder_;
  for (const auto& [path, score] : services_.tracker->scoreTable())
    request.folderScores.emplace(path, std::make_pair(static_cast<std::int64_t>(score.first), score.second));
  if (scope_.kind() != SearchScope::Case::everywhere && scope_.kind() != SearchScope::Case::fileManagerFolder) {
    // Maps each enabled location the scope covers to the filter to apply there. A location for
    // which scope_.filter() gives nothing is left out.
    std::unordered_map<std::string, RootFilter> roots;
    for (const LocationInfo& loc : services_.status->locations()) {
      if (!loc.enabled) continue;
      if (std::optional<RootFilter> filter = scope_.filter(loc)) roots.insert_or_assign(loc.path, *filter);
    }
    request.roots = std::move(roots);
  }
  return request;
}

void SearchModel::deliver(std::int64_t serial, bool resetSelection, SearchResult result) {
  // An answer to an earlier search leaves the state of the newer, still awaited one as it is.
  if (runningSearch_ == serial) {
    runningSearch_.reset();
    setSearching(false);
  }
  const double start = Trace::on() ? Trace::now() : 0;
  // The result goes in before the rows are rebuilt, as the keyboard rows share its items.
  setResult(std::move(result));
  rebuildNav(resetSelection);
  // What the views did with the result before the next frame.
  if (Trace::on()) Trace::line("delivered start=%.6f", start);
}

void SearchModel::prepare(bool fileManagerFront) {
  fileManagerWasFront_ = fileManagerFront;
  // Clears what an earlier opening left. It has to precede the flash at the end, or a waiting save
  // notice would be wiped at once.
  setNotice(std::nullopt);
  if (fileManagerFront) {
    // The answer may come after prepare() has returned, so the callback checks that the model
    // still exists and decides itself whether the folder scope can stay.
    services_.files->frontFolder([weak = std::weak_ptr<SearchModel*>(life_)](std::optional<std::string> folder) {
      auto self = weak.lock();
      if (!self) return;
      SearchModel& m = **self;
      bool none = !folder;
      m.setFileManagerFolder(std::move(folder));
      if (none && m.scope_.kind() == SearchScope::Case::fileManagerFolder) m.setScope(SearchScope::everywhere());
    });
  } else {
    setFileManagerFolder(std::nullopt);
    if (scope_.kind() == SearchScope::Case::fileManagerFolder) setScope(SearchScope::everywhere());
  }
  // The folder scope is left to the callback above. Another scope must still be offered and
  // available: a drive that is no longer an enabled place fails the first test, Servers with no
  // server connected fails the second.
  if (scope_.kind() != SearchScope::Case::fileManagerFolder) {
    std::vector<SearchScope> options = scopeOptions();
    bool offered = std::find(options.begin(), options.end(), scope_) != options.end();
    if (!offered || !scopeInfo(scope_).available) setScope(SearchScope::everywhere());
  }
  // The home list needs no search. Otherwise the kept text and chips are searched again, and this
  // run replaces one that setScope() may have scheduled, so the selection is kept.
  if (isHome())
    rebuildNav(true);
  else
    schedule(0, false);
  requestFocus();
  if (saveNotice_) flash(*std::exchange(saveNotice_, std::nullopt));
}

// Names just the first folder taken. A later call before the panel shows overwrites the waiting
// notice, so they do not pile up.
void SearchModel::cannotSave() {
  std::vector<std::string> folders = SaveTrouble::take();
  if (folders.empty()) return;
  // Said once: now when the panel shows, else the next time it opens. The path is set apart as
  // left-to-right text, so that it reads the same inside an Arabic sentence.
  saveNotice_ = qvn::tr("Quarvelin can't save in %@", {"\u2066" + folders.front() + "\u2069"});
  if (services_.panel && services_.panel->visible()) flash(*std::exchange(saveNotice_, std::nullopt));
}

void SearchModel::requestFocus() {
  ++focusToken_;
  emit focusTokenChanged();
}

// ---- Subscriptions ----

void SearchModel::foldersChanged() {
  // Each change restarts the wait, so a burst rebuilds the rows once. Whether the home list is
  // showing is asked when the timer fires, not when the change came.
  historyDebounce_.cancel();
  historyDebounce_ = services_.loop->after(kHistoryDebounce, weakly([](SearchModel& m) {
    m.historyDebounce_ = Cancellable();
    if (m.isHome()) m.rebuildNav(false);
  }));
}

void SearchModel::indexChanged() {
  // A hidden panel can skip this because prepare() searches again at the next opening; the home
  // list is made of folders, not of search results.
  if (services_.panel && services_.panel->visible() && !isHome()) schedule(0, false);
}

void SearchModel::languageChanged() {
  if (isHome())
    rebuildNav(false);
  else
    schedule(0, false);
}

}  // namespace qvn

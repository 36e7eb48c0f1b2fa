#pragma once
// The search model and its item actions on the manual main loop over a real index store (fixed
// places, a file-event stream the test fires by hand, the real search behind a runner the test
// can hold back), a real folder history, and stand-ins for the clipboard, the panel and the
// file manager that record what they were asked.

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "engine/Search.h"
#include "history/FolderTracker.h"
#include "platform/Defaults.h"
#include "platform/ManualLoop.h"
#include "shell/Clipboard.h"
#include "shell/FileOpener.h"
#include "shell/ItemActions.h"
#include "shell/PanelHost.h"
#include "shell/SearchModel.h"
#include "shell/Signals.h"
#include "tests/support/StoreKit.h"
#include "tests/support/WaitLoop.h"

namespace qvn::test {

class FakeClipboard final : public Clipboard {
 public:
  void setText(const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

class FakePanel final : public PanelHost {
 public:
  bool visible() const override { return shown; }
  void hide() override {
    shown = false;
    ++hides;
  }
  void show() override {
    shown = true;
    ++shows;
  }
  void togglePreview() override { ++previewToggles; }
  bool shown = true;
  int hides = 0;
  int shows = 0;
  int previewToggles = 0;
};

// Records every call as "open <path>", "go <path> front|window", "reveal <path> front|viewer",
// and answers at once: the desktop could not open the paths in `refused`, it opened the rest.
// Something exists where stat finds it, or where `present` says so.
class FakeFiles final : public FileOpener {
 public:
  bool exists(const std::string& path) const override {
    if (present.count(path)) return true;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
  void open(const std::string& path, Done done) override {
    calls.push_back("open " + path);
    answer(path, done);
  }
  void go(const std::string& path, bool inFront, Done done) override {
    calls.push_back("go " + path + (inFront ? " front" : " window"));
    answer(path, done);
  }
  void reveal(const std::string& path, bool inFront, Done done) override {
    calls.push_back("reveal " + path + (inFront ? " front" : " viewer"));
    answer(path, done);
  }
  void answer(const std::string& path, const Done& done) const {
    if (done) done(!refused.count(path));
  }
  void frontFolder(FolderAnswer answer) override { pendingAnswers.push_back(std::move(answer)); }

  std::set<std::string> present;
  std::set<std::string> refused;
  std::vector<std::string> calls;
  std::vector<FolderAnswer> pendingAnswers;
};

class ModelKit {
 public:
  // Fixes the place list to `places` (each scanned at start). The wall clock starts at a
  // recent date so that folder-history scores are those of fresh visits.
  explicit ModelKit(std::vector<std::string> places, std::string home)
      : loop_(1.7e9), home_(std::move(home)), places_(std::move(places)) {
    MainLoop::setMain(&loop_);
    Defaults::reload();
  }

  ~ModelKit() {
    actions.reset();
    model.reset();
    hub.reset();
    tracker.reset();
    store.reset();
    loop_.runPending();
    // Work still running on the pool (a picture, a pixel size) may answer later: it finds a
    // main loop that stays, where nothing is left to answer to.
    test::WaitLoop::shared();
  }

  // Builds the store, the history and the model, and lets the first scans finish.
  void start() {
    IndexStore::Config c;
    c.home = home_;
    c.supportDir = support_.path();
    c.loop = &loop_;
    c.volumes = [] { return std::vector<Volume>{}; };
    c.volumeUUID = [](const std::string&) { return std::string(); };
    c.streams = streams.factory();
    c.mountInfo = "";
    c.status = &status;
    // The machine's own application folders stay out of the tests' places.
    c.applicationFolders = appFolders;
    c.runSearch = [this](const SearchRequest& request, const std::vector<const RootIndex*>& roots,
                         const IndexStore::Names& names, const std::unordered_set<std::string>& connected,
                         const std::function<bool()>& isCurrent) -> std::optional<SearchResult> {
      std::function<void()> hook;
      {
        std::lock_guard lock(mutex_);
        hook = std::move(searchHook_);
        searchHook_ = nullptr;
      }
      ++searches;
      if (hook) hook();
      if (answer) {
        SearchResult made = answer(request);
        made.query = request.query;
        return made;
      }
      if (ignoreStale) return Search::run(request, roots, names, connected, [] { return true; });
      return Search::run(request, roots, names, connected, isCurrent);
    };
    store = std::make_unique<IndexStore>(c);
    if (fixRoots) store->setFixedRoots(places_);
    store->start();
    tracker = std::make_unique<FolderTracker>(FolderTracker::Sources{});
    hub = std::make_unique<Signals>(status, *tracker);
    settle();
    // Past the change notification of the first scans, so that the model starts quiet.
    advance(IndexStore::kChangeDelay);
    makeModel();
  }

  // A fresh model and actions over the same services (reads the user defaults again).
  void makeModel() {
    actions.reset();
    model.reset();
    SearchModel::Services s;
    s.store = store.get();
    s.status = &status;
    s.tracker = tracker.get();
    s.observed = hub.get();
    s.loop = &loop_;
    s.panel = &panel;
    s.files = &files;
    model = std::make_unique<SearchModel>(s);
    ItemActions::Services a;
    a.tracker = tracker.get();
    a.files = &files;
    a.clipboard = &clipboard;
    a.loop = &loop_;
    actions = std::make_unique<ItemActions>(*model, a);
  }

  // Runs everything that is due now, on the loop and on the store's queues, until quiet.
  void settle() {
    for (int i = 0; i < 10000; ++i) {
      std::uint64_t before = store ? store->workPosted() : 0;
      if (store) store->syncQueues();
      std::size_t ran = loop_.advance(0);
      if (ran == 0 && (!store || before == store->workPosted())) return;
    }
  }

  // Moves the virtual clock on, then settles.
  void advance(double seconds) {
    loop_.advance(seconds);
    settle();
  }

  // Moves the clock without waiting for the store's queues (while a search is held back).
  void advanceLoopOnly(double seconds) { loop_.advance(seconds); }

  // The next search waits in the runner until the gate opens.
  std::shared_ptr<Gate> holdNextSearch() {
    auto gate = std::make_shared<Gate>();
    std::lock_guard lock(mutex_);
    searchHook_ = [gate] { gate->wait(); };
    return gate;
  }

  // Types `text` and lets the search finish.
  void type(const std::string& text) {
    model->setQuery(text);
    advance(SearchModel::kTypingDelay);
  }

  // Identifiers of the model's rows.
  std::vector<std::string> rowIds() const {
    std::vector<std::string> ids;
    for (const NavRow& r : model->navRows()) ids.push_back(r.id);
    return ids;
  }

  ManualLoop& loop() { return loop_; }
  // The store's support folder (made with the kit, before start()).
  const std::string& supportDir() const { return support_.path(); }

  // Set before start(): false takes the place list from the user default "roots" and from
  // discovery in the home folder instead of fixing it to the given places.
  bool fixRoots = true;
  // The application folders discovery looks for.
  std::vector<std::string> appFolders{"/Applications", "/System/Applications"};
  IndexStatus status;
  FakeStreams streams;
  FakeClipboard clipboard;
  FakePanel panel;
  FakeFiles files;
  std::unique_ptr<IndexStore> store;
  std::unique_ptr<FolderTracker> tracker;
  std::unique_ptr<Signals> hub;
  std::unique_ptr<SearchModel> model;
  std::unique_ptr<ItemActions> actions;
  // Searches the runner was called for.
  std::atomic<int> searches{0};
  // The runner returns a result even when a newer search has started.
  std::atomic<bool> ignoreStale{false};
  // When set (before start()), answers every search in place of the index (the answer gets
  // the request's query). Runs on the store's queue.
  std::function<SearchResult(const SearchRequest&)> answer;

 private:
  ManualLoop loop_;
  std::string home_;
  std::vector<std::string> places_;
  TempDir support_;
  std::mutex mutex_;
  std::function<void()> searchHook_;
};

}  // namespace qvn::test

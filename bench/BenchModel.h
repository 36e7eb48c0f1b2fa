#pragma once
// What the benchmarks of the Qt side share: a temporary home for the run, stand-ins for the
// clipboard and the desktop that do nothing, the index store, folder history, signals and
// search model with its item actions over the Qt event loop, set up as the program sets them
// up, and percentiles.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "history/FolderTracker.h"
#include "platform/MainLoop.h"
#include "shell/Clipboard.h"
#include "shell/ItemActions.h"
#include "shell/FileOpener.h"
#include "shell/PanelHost.h"
#include "shell/SearchModel.h"
#include "shell/Signals.h"

namespace qvn::bench {

struct NoClipboard final : Clipboard {
  void setText(const std::string&) override {}
};

struct NoFiles final : FileOpener {
  bool exists(const std::string&) const override { return false; }
  void open(const std::string&, Done) override {}
  void go(const std::string&, bool, Done) override {}
  void reveal(const std::string&, bool, Done) override {}
  void frontFolder(FolderAnswer answer) override { answer(std::nullopt); }
};

// A fresh temporary folder named after `prefix` holding home, config, data, cache, runtime
// (private) and support/Index; HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_RUNTIME_DIR and QVN_SUPPORT point into it. Returns its path.
inline std::string makeTempHome(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  std::string root = ::mkdtemp(tmpl.data());
  for (const char* sub : {"home", "config", "data", "cache", "runtime", "support/Index"})
    fs::create_directories(root + "/" + sub);
  ::chmod((root + "/runtime").c_str(), 0700);
  ::setenv("HOME", (root + "/home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
  ::setenv("QVN_SUPPORT", (root + "/support").c_str(), 1);
  return root;
}

// The services under the panel and the model over them. Needs the application object and the
// main loop bound to Qt's event loop.
struct ModelRig {
  IndexStatus status;
  std::unique_ptr<IndexStore> store;
  std::unique_ptr<FolderTracker> tracker;
  std::unique_ptr<Signals> hub;
  NoClipboard clipboard;
  NoFiles files;
  std::unique_ptr<SearchModel> model;
  std::unique_ptr<ItemActions> actions;

  // Starts the store with the home and support folders of `root` over `places` (`runSearch`
  // in place of the search when set), waits until the saved indexes are loaded, then makes the
  // history and the model; `panel` may be null.
  void start(const std::string& root, MainLoop& loop, std::vector<std::string> places,
             IndexStore::SearchRunner runSearch, PanelHost* panel) {
    IndexStore::Config c;
    c.home = root + "/home";
    c.supportDir = root + "/support";
    c.loop = &loop;
    c.volumes = [] { return std::vector<Volume>{}; };
    c.mountInfo = "";
    c.status = &status;
    if (runSearch) c.runSearch = std::move(runSearch);
    store = std::make_unique<IndexStore>(c);
    store->setFixedRoots(std::move(places));
    store->start();
    while (!status.loaded()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    store->syncQueues();
    QCoreApplication::processEvents();

    tracker = std::make_unique<FolderTracker>(FolderTracker::Sources{});
    hub = std::make_unique<Signals>(status, *tracker);
    SearchModel::Services s;
    s.store = store.get();
    s.status = &status;
    s.tracker = tracker.get();
    s.observed = hub.get();
    s.loop = &loop;
    s.panel = panel;
    s.files = &files;
    model = std::make_unique<SearchModel>(s);
    ItemActions::Services a;
    a.tracker = tracker.get();
    a.files = &files;
    a.clipboard = &clipboard;
    a.loop = &loop;
    actions = std::make_unique<ItemActions>(*model, a);
  }

  // Takes everything down, the model first.
  void stop() {
    actions.reset();
    model.reset();
    hub.reset();
    tracker.reset();
    store.reset();
  }
};

// The value at fraction `p` (0 to 1) of the sorted samples; 0 for none.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Reads the benchmark options, runs `setUp` and then the benchmarks; false on an unknown option.
inline bool runBenchmarks(int& argc, char** argv, const std::function<void()>& setUp) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  setUp();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return true;
}

// Removes the temporary home unless QVN_BENCH_KEEP is set.
inline void removeTempHome(const std::string& root) {
  if (std::getenv("QVN_BENCH_KEEP")) return;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace qvn::bench

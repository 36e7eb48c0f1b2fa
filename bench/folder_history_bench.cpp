// Recording a visit in a folder history that holds the most visits it keeps (5,000, over 500
// folders), against recording one in a history of a few hundred visits (the reference), in the
// same run.
// Each visit rebuilds the pinned, frequent and recent lists (the home list redraws from them),
// so its cost grows with the history; the goal is that a full history still records a visit
// in well under a frame (16 ms).
//
// HOME and QVN_SUPPORT point at a temporary folder; nothing is saved (the save waits on the
// main loop, which the benchmark never turns).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "history/FolderTracker.h"
#include "platform/ManualLoop.h"

namespace {

namespace fs = std::filesystem;
using namespace qvn;

constexpr int kFolders = 500;

struct World {
  std::string home;
  ManualLoop loop{1.7e9};
};

World& world() {
  static World* w = [] {
    auto* w = new World;
    std::string tmpl = (fs::temp_directory_path() / "qvn-history-bench-XXXXXX").string();
    const std::string root = mkdtemp(tmpl.data());
    w->home = root + "/home";
    fs::create_directories(w->home);
    setenv("HOME", w->home.c_str(), 1);
    setenv("QVN_SUPPORT", (root + "/support").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    for (int i = 0; i < kFolders; ++i) fs::create_directories(w->home + "/folder " + std::to_string(i));
    MainLoop::setMain(&w->loop);
    return w;
  }();
  return *w;
}

std::string folder(int i) { return world().home + "/folder " + std::to_string(i % kFolders); }

// Fills a tracker with `visits` visits, each far enough from the last of its folder to count.
std::unique_ptr<FolderTracker> tracker(int visits) {
  auto t = std::make_unique<FolderTracker>(FolderTracker::Sources{});
  for (int i = 0; i < visits; ++i) t->record(folder(i), 1.6e9 + i * 1000.0);
  return t;
}

void recordInto(benchmark::State& state, int visits) {
  World& w = world();
  std::unique_ptr<FolderTracker> t = tracker(visits);
  double at = 1.7e9;
  int i = 0;
  for (auto _ : state) {
    at += 1000;
    t->record(folder(i++), at);
  }
  (void)w;
}

void BM_RecordFullHistory(benchmark::State& state) { recordInto(state, static_cast<int>(FolderTracker::maxVisits)); }
void BM_RecordShortHistory(benchmark::State& state) { recordInto(state, 1); }

// A fixed number of visits, so that the short history stays short.
BENCHMARK(BM_RecordShortHistory)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_RecordFullHistory)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();

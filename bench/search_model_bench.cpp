// The search model typing on Qt's event loop over a real index store of 1,000,000 entries.
//
// Ten characters are typed into the model at a fixed interval (30 ms: faster than the typing
// delay, so only the last keystroke searches; 150 ms: slower, so every keystroke searches).
// Measured in the same run:
//   - the longest interval the main thread was blocked: the largest gap between the ticks of
//     a 1 ms timer on the GUI thread, less the 1 ms. On a busy machine a gap also holds time
//     the thread waited for a processor, so the thread's own processor time within the gap is
//     reported next to it; that is the figure held against the goal (at most 4 ms);
//   - per searching keystroke, the time from the text change to the delivered result, less
//     the typing delay, against the search's own time on the index queue (goal: at most the
//     search's time plus 2 ms).
//
// The place's index file is written straight in the index file format; the place's folder does
// not exist (its saved list is searched). Everything lives in a temporary folder; HOME,
// XDG_CONFIG_HOME, XDG_DATA_HOME and QVN_SUPPORT point there. Runs on the offscreen platform.

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <time.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchIndexFile.h"
#include "bench/BenchModel.h"
#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "engine/Search.h"
#include "history/FolderTracker.h"
#include "platform/AtomicFile.h"
#include "shell/Clipboard.h"
#include "shell/FileOpener.h"
#include "shell/NoPanel.h"
#include "shell/QtMainLoop.h"
#include "shell/SearchModel.h"
#include "shell/Signals.h"

namespace {

namespace fs = std::filesystem;
using namespace qvn;

constexpr std::int64_t kEntries = 1000000;
constexpr double kStallGoalMs = 4;
constexpr double kDeliveryGoalMs = 2;
const char* const kText = "report 123";  // ten characters, typed one at a time

double seconds() { return qvn::bench::wallSeconds(); }

using qvn::bench::threadSeconds;

// The world of the run: the temporary folder, the Qt application, the store, the history and
// the model.
struct World {
  std::string root, place;
  std::unique_ptr<QGuiApplication> app;
  std::unique_ptr<QtMainLoop> loop;
  NoPanel panel;
  bench::ModelRig rig;

  // The runner's start and end per query text, measured on the index queue.
  std::mutex mutex;
  std::map<std::string, std::pair<double, double>> searchTimes;
};

World& world() {
  static World* w = [] {
    auto* w = new World;
    w->root = bench::makeTempHome((fs::temp_directory_path() / "qvn-model-bench").string());
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    w->place = w->root + "/place";
    AtomicFile::write(w->root + "/support/Index/" + IndexStore::indexFileName(w->place),
                      bench::placeIndexFile(w->place, kEntries));

    static int argc = 1;
    static char name[] = "bench_search_model";
    static char* argv[] = {name, nullptr};
    w->app = std::make_unique<QGuiApplication>(argc, argv);
    w->loop = std::make_unique<QtMainLoop>();
    MainLoop::setMain(w->loop.get());

    auto runSearch = [w](const SearchRequest& request, const std::vector<const RootIndex*>& roots,
                      const IndexStore::Names& names, const std::unordered_set<std::string>& connected,
                      const std::function<bool()>& isCurrent) {
      double t0 = seconds();
      auto result = Search::run(request, roots, names, connected, isCurrent);
      double t1 = seconds();
      std::lock_guard lock(w->mutex);
      w->searchTimes[request.query.raw] = {t0, t1};
      return result;
    };
    w->rig.start(w->root, *w->loop, {w->place}, runSearch, &w->panel);
    return w;
  }();
  return *w;
}

struct Session {
  double maxStallMs = 0;  // processor time of the main thread between two ticks, less 1 ms
  double maxGapMs = 0;    // wall time between two ticks, less 1 ms
  // Per searching keystroke: delivery less the typing delay, the search's own time, the time
  // from the end of the typing delay to the search's start (timer and hand-over to the index
  // queue), and from the search's end to the delivery (hand-back and the model's work).
  std::vector<double> deliveryMs, searchMs, beforeMs, afterMs;
  bool complete = false;
};

// Types kText at `intervalMs` and runs the event loop until the full text's result is in and
// 300 ms more have passed; the ticking timer watches the main thread all along.
Session typeOnce(int intervalMs) {
  World& w = world();
  SearchModel& model = *w.rig.model;
  Session s;

  // Start from the home state with nothing pending.
  model.setQuery("");
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

  const std::string full = kText;
  std::map<std::string, double> typedAt, deliveredAt;
  QMetaObject::Connection c = QObject::connect(&model, &SearchModel::resultChanged, [&] {
    deliveredAt.emplace(model.result().query.raw, seconds());
  });

  QEventLoop events;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  double lastTick = seconds(), lastCpu = threadSeconds();
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    double now = seconds(), cpu = threadSeconds();
    s.maxGapMs = std::max(s.maxGapMs, (now - lastTick) * 1000 - 1);
    s.maxStallMs = std::max(s.maxStallMs, (cpu - lastCpu) * 1000 - 1);
    lastTick = now;
    lastCpu = cpu;
  });
  ticker.start();

  for (std::size_t i = 1; i <= full.size(); ++i) {
    QTimer::singleShot(static_cast<int>(i) * intervalMs, Qt::PreciseTimer, [&, i] {
      std::string text = full.substr(0, i);
      typedAt[text] = seconds();
      model.setQuery(text);
    });
  }
  QTimer done;
  QObject::connect(&done, &QTimer::timeout, [&] {
    if (deliveredAt.count(full) && seconds() - deliveredAt[full] > 0.3) events.quit();
  });
  done.start(20);
  QTimer::singleShot(60000, &events, &QEventLoop::quit);  // guards against a hang only
  events.exec();
  ticker.stop();
  QObject::disconnect(c);

  s.complete = deliveredAt.count(full) > 0;
  std::lock_guard lock(w.mutex);
  for (const auto& [text, at] : deliveredAt) {
    if (!typedAt.count(text) || !w.searchTimes.count(text)) continue;
    auto [start, end] = w.searchTimes[text];
    s.deliveryMs.push_back((at - typedAt[text] - SearchModel::kTypingDelay) * 1000);
    s.searchMs.push_back((end - start) * 1000);
    s.beforeMs.push_back((start - typedAt[text] - SearchModel::kTypingDelay) * 1000);
    s.afterMs.push_back((at - end) * 1000);
  }
  return s;
}

// The worst of each figure over all iterations, for the summary.
struct Worst {
  double stallMs = 0, gapMs = 0, overMs = -1e9, deliveryMs = 0, searchMs = 0;
};
std::map<std::string, Worst>& worst() {
  static std::map<std::string, Worst> w;
  return w;
}

void typing(benchmark::State& state, const char* name, int intervalMs) {
  Worst& worstOf = worst()[name];
  double stall = 0, gap = 0, delivery = 0, search = 0, before = 0, after = 0;
  std::size_t keys = 0;
  for (auto _ : state) {
    Session s = typeOnce(intervalMs);
    if (!s.complete) state.SkipWithError("no result for the full text");
    stall = std::max(stall, s.maxStallMs);
    gap = std::max(gap, s.maxGapMs);
    worstOf.stallMs = std::max(worstOf.stallMs, s.maxStallMs);
    worstOf.gapMs = std::max(worstOf.gapMs, s.maxGapMs);
    for (std::size_t k = 0; k < s.deliveryMs.size(); ++k) {
      delivery += s.deliveryMs[k];
      search += s.searchMs[k];
      before += s.beforeMs[k];
      after += s.afterMs[k];
      ++keys;
      double over = s.deliveryMs[k] - s.searchMs[k];
      if (over > worstOf.overMs) {
        worstOf.overMs = over;
        worstOf.deliveryMs = s.deliveryMs[k];
        worstOf.searchMs = s.searchMs[k];
      }
    }
  }
  state.counters["max_stall_ms"] = stall;
  state.counters["max_gap_ms"] = gap;
  state.counters["searching_keys"] = static_cast<double>(keys) / static_cast<double>(state.iterations());
  if (keys) {
    state.counters["delivery_ms"] = delivery / static_cast<double>(keys);
    state.counters["search_ms"] = search / static_cast<double>(keys);
    state.counters["over_search_ms"] = (delivery - search) / static_cast<double>(keys);
    state.counters["to_search_ms"] = before / static_cast<double>(keys);
    state.counters["from_search_ms"] = after / static_cast<double>(keys);
  }
}

void BM_TypingEvery30ms(benchmark::State& state) { typing(state, "typing every 30 ms", 30); }
void BM_TypingEvery150ms(benchmark::State& state) { typing(state, "typing every 150 ms", 150); }

}  // namespace

BENCHMARK(BM_TypingEvery30ms)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_TypingEvery150ms)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  world();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [name, w] : worst()) {
    std::printf("%s: longest main-thread stall %.2f ms of processor time (goal <= %.0f ms) %s; longest gap "
                "between ticks %.2f ms\n",
                name.c_str(), w.stallMs, kStallGoalMs, w.stallMs <= kStallGoalMs ? "met" : "MISSED", w.gapMs);
    std::printf("%s: worst delivery %.2f ms after the typing delay, search %.2f ms: +%.2f ms (goal <= +%.0f ms) %s\n",
                name.c_str(), w.deliveryMs, w.searchMs, w.overMs, kDeliveryGoalMs,
                w.overMs <= kDeliveryGoalMs ? "met" : "MISSED");
  }
  World& w = world();
  w.rig.stop();
  if (!std::getenv("QVN_BENCH_KEEP")) {
    std::error_code ec;
    fs::remove_all(w.root, ec);
  }
  return 0;
}

// Moving the selection with the arrow keys through 100 image results while the panel shows
// them (the whole panel tree on Qt's offscreen platform, the program's thumbnails and pixel-size
// reader).
//
// Measured in the same run, per move: the time from the move to the end of the preview pane's
// repaint with the new item's texts, wall-clock and the main thread's own processor time
// (BM_MoveWithPreview), against the model's move alone with no view following it
// (BM_MoveModelOnly, the reference). Goal: the pane's text within 8 ms of main-thread time per
// move. Then, for pictures not made yet, the time until the selected image's picture shows and
// the longest single turn of the main loop meanwhile, wall-clock and main-thread processor time
// (BM_PictureFollows): the picture is made on worker threads, so no turn should take long.
//
// Everything lives in a temporary folder; HOME, the XDG folders and QVN_SUPPORT point there.

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <time.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchModel.h"
#include "engine/Chip.h"
#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "engine/Lang.h"
#include "history/FolderTracker.h"
#include "shell/Clipboard.h"
#include "shell/FileOpener.h"
#include "shell/QtMainLoop.h"
#include "shell/SearchModel.h"
#include "shell/Signals.h"
#include "views/ItemPreview.h"
#include "views/PanelContent.h"
#include "views/PreviewPane.h"
#include "views/SearchView.h"

namespace {

namespace fs = std::filesystem;
using namespace qvn;

constexpr int kImages = 100;
constexpr double kGoalMs = 8;

double seconds() { return qvn::bench::wallSeconds(); }

using qvn::bench::threadSeconds;

struct World {
  std::string root, place;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<QtMainLoop> loop;
  bench::ModelRig rig;
  std::unique_ptr<QWidget> panel;
  PreviewPane* pane = nullptr;
};

// Runs Qt's events until `done` holds or `limit` seconds passed (a guard against a hang only).
bool runUntil(const std::function<bool()>& done, double limit = 30) {
  const double end = seconds() + limit;
  while (!done()) {
    if (seconds() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

World& world() {
  static World* w = [] {
    auto* w = new World;
    w->root = bench::makeTempHome("qvn-preview-bench");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    static int argc = 1;
    static char name[] = "bench_preview";
    static char* argv[] = {name, nullptr};
    w->app = std::make_unique<QApplication>(argc, argv);
    w->loop = std::make_unique<QtMainLoop>();
    MainLoop::setMain(w->loop.get());

    // Photographs of a usual size, so that a picture takes real work to make.
    w->place = w->root + "/home/photos";
    fs::create_directories(w->place);
    for (int i = 0; i < kImages; ++i) {
      QImage image(1600, 1200, QImage::Format_RGB32);
      image.fill(QColor::fromHsv((i * 37) % 360, 200, 220));
      image.save(QString::fromStdString(w->place + "/photo " + std::to_string(i) + ".png"));
    }

    w->rig.start(w->root, *w->loop, {w->place}, nullptr, nullptr);
    runUntil([w] { return w->rig.status.totalItems() >= kImages; });
    w->rig.store->syncQueues();

    Lang::setNoSave(true);
    w->panel.reset(PanelContent::make(*w->rig.actions, *w->rig.tracker, w->rig.status, *w->rig.hub, Lang::shared(), nullptr));
    w->panel->resize(880, 560);
    w->panel->show();
    // Every raster image, in one section that is not cut.
    w->rig.model->setChips({Chip::cat(Category::raster)});
    runUntil([w] { return w->rig.model->navRows().size() >= static_cast<std::size_t>(kImages); });
    w->pane = w->panel->findChild<PreviewPane*>();
    if (!w->pane || w->rig.model->navRows().size() < static_cast<std::size_t>(kImages)) {
      std::fputs("bench_preview: the panel did not show the images\n", stderr);
      std::exit(1);
    }
    return w;
  }();
  return *w;
}

// One step down the list, back to the top after the last row.
void step(SearchModel& model, int& position) {
  if (++position >= kImages) {
    model.move(-kImages);
    position = 0;
  } else {
    model.move(1);
  }
}

void BM_MoveWithPreview(benchmark::State& state) {
  World& w = world();
  int position = 0;
  double worst = 0, total = 0, worstCpu = 0, totalCpu = 0;
  std::int64_t moves = 0;
  for (auto _ : state) {
    const double start = seconds();
    const double startCpu = threadSeconds();
    step(*w.rig.model, position);
    w.pane->repaint();
    const double took = seconds() - start;
    const double cpu = threadSeconds() - startCpu;
    state.SetIterationTime(took);
    worst = std::max(worst, took);
    total += took;
    worstCpu = std::max(worstCpu, cpu);
    totalCpu += cpu;
    ++moves;
    // Pictures and sizes that arrived are taken in between, as the event loop would.
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(std::max<std::int64_t>(moves, 1));
  state.counters["mean_ms"] = total / n * 1000;
  state.counters["worst_ms"] = worst * 1000;
  state.counters["main_cpu_mean_ms"] = totalCpu / n * 1000;
  state.counters["main_cpu_worst_ms"] = worstCpu * 1000;
  state.counters["goal_ms"] = kGoalMs;
}

void BM_MoveModelOnly(benchmark::State& state) {
  World& w = world();
  // The views stop following the model: what remains is the model's own move.
  w.panel->hide();
  const bool blocked = w.rig.model->blockSignals(true);
  int position = 0;
  for (auto _ : state) {
    const double start = seconds();
    step(*w.rig.model, position);
    state.SetIterationTime(seconds() - start);
  }
  w.rig.model->blockSignals(blocked);
  w.panel->show();
}

void BM_PictureFollows(benchmark::State& state) {
  World& w = world();
  int position = static_cast<int>(state.range(0));
  double longestTurn = 0, longestTurnCpu = 0;
  for (auto _ : state) {
    step(*w.rig.model, position);
    ItemPreview* preview = w.pane->itemPreview();
    const double start = seconds();
    bool shown = false;
    while (!shown && seconds() - start < 30) {
      const double turn = seconds();
      const double turnCpu = threadSeconds();
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
      longestTurn = std::max(longestTurn, seconds() - turn);
      longestTurnCpu = std::max(longestTurnCpu, threadSeconds() - turnCpu);
      shown = preview->image().value().has_value();
    }
    state.SetIterationTime(seconds() - start);
  }
  state.counters["longest_turn_ms"] = longestTurn * 1000;
  state.counters["longest_turn_main_cpu_ms"] = longestTurnCpu * 1000;
}

// First, while no picture is made yet.
BENCHMARK(BM_PictureFollows)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(0)->Iterations(20);
BENCHMARK(BM_MoveModelOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_MoveWithPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace

BENCHMARK_MAIN();

// The search panel opening on an X server (a private Xvfb started here) while the index store
// holds a place of 1,000,000 entries.
//
// Measured in the same run, per opening from the hidden state: the time from the call of
// PanelController::show() to the panel's first paint event (the window is mapped, exposed and
// drawn), and the same for a bare frameless tool window of the same size as the reference.
// Goal: the panel's first frame at most 50 ms after show(). Between openings the panel is hidden
// and the server has unmapped it.
//
// Everything lives in a temporary folder; HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and QVN_SUPPORT
// point there.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchIndexFile.h"
#include "bench/BenchModel.h"
#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "history/FolderTracker.h"
#include "platform/AtomicFile.h"
#include "platform/FrontApp.h"
#include "shell/Clipboard.h"
#include "shell/FileOpener.h"
#include "shell/PanelController.h"
#include "shell/QtMainLoop.h"
#include "shell/SearchModel.h"
#include "shell/SearchPanel.h"
#include "shell/Signals.h"
#include "tests/support/VirtualServer.h"

namespace {

namespace fs = std::filesystem;
using namespace qvn;

constexpr std::int64_t kEntries = 1000000;
constexpr double kGoalMs = 50;

double seconds() { return qvn::bench::wallSeconds(); }

// Notes the time of the first paint event of the widget it watches after arm().
class PaintClock final : public QObject {
 public:
  void arm() { paintedAt = 0; }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && paintedAt == 0) paintedAt = seconds();
    return false;
  }
  double paintedAt = 0;
};

struct World {
  std::string root, place;
  std::unique_ptr<test::VirtualServer> server;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<QtMainLoop> loop;
  bench::ModelRig rig;
  std::unique_ptr<PanelController> controller;
  std::unique_ptr<QWidget> bare;
  PaintClock panelClock, bareClock;
};

World& world() {
  static World* w = [] {
    auto* w = new World;
    w->root = bench::makeTempHome((fs::temp_directory_path() / "qvn-panel-bench").string());
    w->server = std::make_unique<test::VirtualServer>();
    if (!w->server->valid()) {
      std::fputs("bench_panel: Xvfb did not start\n", stderr);
      std::exit(1);
    }
    setenv("DISPLAY", w->server->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    w->place = w->root + "/place";
    AtomicFile::write(w->root + "/support/Index/" + IndexStore::indexFileName(w->place),
                      bench::placeIndexFile(w->place, kEntries));

    static int argc = 1;
    static char name[] = "bench_panel";
    static char* argv[] = {name, nullptr};
    w->app = std::make_unique<QApplication>(argc, argv);
    w->loop = std::make_unique<QtMainLoop>();
    MainLoop::setMain(w->loop.get());

    w->rig.start(w->root, *w->loop, {w->place}, nullptr, nullptr);
    w->controller = std::make_unique<PanelController>(*w->rig.actions);
    w->controller->setUp();
    w->controller->setContent(new QLineEdit);
    w->controller->panel()->installEventFilter(&w->panelClock);

    w->bare = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    w->bare->resize(w->controller->panel()->size());
    w->bare->installEventFilter(&w->bareClock);
    return w;
  }();
  return *w;
}

// Runs Qt's events until `done` holds or `limit` seconds passed (a guard against a hang only).
bool runUntil(const std::function<bool()>& done, double limit = 10) {
  double end = seconds() + limit;
  while (!done()) {
    if (seconds() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

// Lets the server and Qt settle between openings.
void settle() {
  double end = seconds() + 0.05;
  while (seconds() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::vector<double>& panelTimes() {
  static std::vector<double> v;
  return v;
}
std::vector<double>& bareTimes() {
  static std::vector<double> v;
  return v;
}

void BM_PanelFirstFrame(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    w.controller->hide();
    settle();
    w.panelClock.arm();
    double t0 = seconds();
    w.controller->show();
    if (!runUntil([&] { return w.panelClock.paintedAt != 0; })) state.SkipWithError("no paint");
    double ms = (w.panelClock.paintedAt - t0) * 1000;
    panelTimes().push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
  w.controller->hide();
}

void BM_BareWindowFirstFrame(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    w.bare->hide();
    settle();
    w.bareClock.arm();
    double t0 = seconds();
    w.bare->show();
    w.bare->raise();
    w.bare->activateWindow();
    if (!runUntil([&] { return w.bareClock.paintedAt != 0; })) state.SkipWithError("no paint");
    double ms = (w.bareClock.paintedAt - t0) * 1000;
    bareTimes().push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
  w.bare->hide();
}


}  // namespace

BENCHMARK(BM_BareWindowFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_PanelFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  world();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double panelMax = bench::percentile(panelTimes(), 1), bareMax = bench::percentile(bareTimes(), 1);
  std::printf("show() to the panel's first frame: median %.2f ms, worst %.2f ms (goal <= %.0f ms) %s\n",
              bench::percentile(panelTimes(), 0.5), panelMax, kGoalMs, panelMax <= kGoalMs ? "met" : "MISSED");
  std::printf("bare tool window of the same size: median %.2f ms, worst %.2f ms; panel/bare median ratio %.2f\n",
              bench::percentile(bareTimes(), 0.5), bareMax,
              bench::percentile(bareTimes(), 0.5) > 0
                  ? bench::percentile(panelTimes(), 0.5) / bench::percentile(bareTimes(), 0.5)
                  : 0.0);
  World& w = world();
  FrontApp::stop();
  w.controller.reset();
  w.bare.reset();
  w.rig.stop();
  w.loop.reset();
  w.app.reset();
  w.server.reset();
  bench::removeTempHome(w.root);
  return 0;
}

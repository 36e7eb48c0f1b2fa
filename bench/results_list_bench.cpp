// The results list of the panel over an expanded result of 19 sections of 400 items (7,600
// rows), on the offscreen platform.
//
// Measured, as time the GUI thread spent (its own processor time; wall time next to it):
//   - one scroll step: the scroll bar moves by a row (48 px) or by a page and the list's
//     viewport with the rows in view is painted into an image, as a frame. Goal: every step
//     under 8 ms (a frame at 120 Hz).
//   - delivering a new result: from the model publishing the result (the list's first signal)
//     until the model has rebuilt its rows and the list is laid out and painted. Goal: median
//     under 2 ms.
// For reference, the same painting without scrolling is measured in the same run.
//
// The searches are answered by a runner of the benchmark's own (the result is made once); the
// index store's queue still carries them, as in the program. Everything lives in a temporary
// folder; HOME, XDG_* and QVN_SUPPORT point there.

#include <benchmark/benchmark.h>

#include <time.h>

#include <QApplication>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchModel.h"
#include "engine/SearchRequest.h"
#include "shell/NoPanel.h"
#include "shell/QtMainLoop.h"
#include "views/ResultsList.h"

namespace {

namespace fs = std::filesystem;
using namespace qvn;

constexpr int kPerSection = 400;
constexpr double kScrollGoalMs = 8;     // the worst step
constexpr double kDeliveryGoalMs = 2;   // the median

double threadMs() { return bench::threadSeconds() * 1e3; }

double wallMs() { return bench::wallSeconds() * 1e3; }

// Every kind, kPerSection items each, in a folder named after the tag the chip asks for;
// `salt` makes the paths of one result differ from another's.
SearchResult makeResult(const std::string& root, int salt) {
  SearchResult r;
  r.expanded = true;
  for (Category c : allCategories()) {
    ResultSection s;
    s.cat = c;
    s.total = kPerSection;
    for (int i = 0; i < kPerSection; ++i) {
      ResultItem item;
      item.folder = root + "/place/whatsapp/" + std::to_string(salt);
      item.name = std::string(en(c)) + " item " + std::to_string(i) + (c == Category::folder ? "" : ".x");
      item.id = item.folder + "/" + item.name;
      item.isDir = c == Category::folder;
      item.cat = c;
      item.ext = item.isDir ? "" : "x";
      item.modified = 1.6e9 + i;
      item.location = "place";
      item.crumbs = "place › whatsapp › " + std::to_string(salt);
      item.connected = true;
      if (i % 7 == 0) item.copies = {root + "/other/" + item.name};
      item.isLogo = i % 5 == 0;
      item.visits = item.isDir ? i % 4 : 0;
      s.items.push_back(std::move(item));
    }
    r.sections.push_back(std::move(s));
  }
  return r;
}

struct World {
  std::string root;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<QtMainLoop> loop;
  NoPanel panel;
  bench::ModelRig rig;
  std::unique_ptr<ResultsList> list;
  std::vector<SearchResult> results;  // answered in turn
  std::size_t nextResult = 0;
  double deliveredAtThread = 0, deliveredAtWall = 0;
  double listDoneThread = 0;  // when the list had followed the new result
  double navDoneThread = 0;   // when the model had rebuilt its keyboard rows
  double selectedThread = 0;  // when the list had followed the new selection and scrolled
};

World& world() {
  static World* w = [] {
    auto* w = new World;
    w->root = bench::makeTempHome((fs::temp_directory_path() / "qvn-results-bench").string());
    fs::create_directories(w->root + "/place");
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench_results_list";
    static char* argv[] = {name, nullptr};
    w->app = std::make_unique<QApplication>(argc, argv);
    w->loop = std::make_unique<QtMainLoop>();
    MainLoop::setMain(w->loop.get());
    w->results = {makeResult(w->root, 1), makeResult(w->root, 2)};
    w->rig.start(w->root, *w->loop, {w->root + "/place"},
                 [w](const SearchRequest& request, const std::vector<const RootIndex*>&, const IndexStore::Names&,
                     const std::unordered_set<std::string>&, const std::function<bool()>&) {
                   SearchResult r = w->results[w->nextResult % w->results.size()];
                   r.query = request.query;
                   return std::optional<SearchResult>(std::move(r));
                 },
                 &w->panel);
    SearchModel* model = w->rig.model.get();
    // Connected before the list: the moment the result is published.
    QObject::connect(model, &SearchModel::resultChanged, [w] {
      w->deliveredAtThread = threadMs();
      w->deliveredAtWall = wallMs();
    });
    w->list = std::make_unique<ResultsList>(*model, *w->rig.actions, w->rig.status, *w->rig.hub);
    // Connected after the list: the list has followed the result.
    QObject::connect(model, &SearchModel::resultChanged, [w] { w->listDoneThread = threadMs(); });
    QObject::connect(model, &SearchModel::navRowsChanged, [w] { w->navDoneThread = threadMs(); });
    QObject::connect(model, &SearchModel::scrollTargetChanged, [w] { w->selectedThread = threadMs(); });
    w->list->resize(600, 480);
    w->list->show();
    QCoreApplication::processEvents();
    return w;
  }();
  return *w;
}

// Runs Qt's events until the model has a result delivered after `since` (wall ms).
bool awaitDelivery(World& w, double since) {
  double end = wallMs() + 10000;
  while (w.deliveredAtWall <= since) {
    if (wallMs() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

struct Samples {
  std::vector<double> thread, wall;
};
Samples& scrollSamples() {
  static Samples s;
  return s;
}
Samples& deliverySamples() {
  static Samples s;
  return s;
}
Samples& paintSamples() {
  static Samples s;
  return s;
}
// Parts of a delivery, GUI-thread times: the list's own part (thread), then the model's rows
// (wall slot); the selection and scrolling (thread), then the rest of the event loop's turn
// (wall slot).
Samples& listSamples() {
  static Samples s;
  return s;
}
Samples& selectionSamples() {
  static Samples s;
  return s;
}

// Paints the list's viewport with its rows into an image, as a frame would.
void paintFrame(World& w) {
  static QImage frame;
  QWidget* view = w.list->viewport();
  if (frame.size() != view->size()) frame = QImage(view->size(), QImage::Format_ARGB32_Premultiplied);
  view->render(&frame);
}

// Delivers the whole result once (the Tag chip expands it).
void expand(World& w) {
  if (w.rig.model->result().sections.size() == 19) return;
  double t = wallMs();
  w.rig.model->setChips({Chip::tag(AppTag::whatsapp)});
  awaitDelivery(w, t);
  QCoreApplication::processEvents();
}

void BM_ScrollStep(benchmark::State& state) {
  World& w = world();
  expand(w);
  QScrollBar* bar = w.list->verticalScrollBar();
  const int step = state.range(0) == 0 ? 48 : w.list->viewport()->height();
  bar->setValue(0);
  for (auto _ : state) {
    int next = bar->value() + step;
    if (next > bar->maximum()) next = 0;
    const double t0 = threadMs(), w0 = wallMs();
    bar->setValue(next);
    paintFrame(w);
    const double t1 = threadMs(), w1 = wallMs();
    scrollSamples().thread.push_back(t1 - t0);
    scrollSamples().wall.push_back(w1 - w0);
    state.SetIterationTime((t1 - t0) / 1000);
  }
}

void BM_RepaintOnly(benchmark::State& state) {
  World& w = world();
  expand(w);
  for (auto _ : state) {
    const double t0 = threadMs(), w0 = wallMs();
    paintFrame(w);
    const double t1 = threadMs(), w1 = wallMs();
    paintSamples().thread.push_back(t1 - t0);
    paintSamples().wall.push_back(w1 - w0);
    state.SetIterationTime((t1 - t0) / 1000);
  }
}

void BM_DeliverResult(benchmark::State& state) {
  World& w = world();
  expand(w);
  int n = 0;
  for (auto _ : state) {
    ++w.nextResult;
    const double since = wallMs();
    // A keystroke that keeps the chip: the next search answers with the other result.
    w.rig.model->setQuery(n++ % 2 ? "item" : "item ");
    if (!awaitDelivery(w, since)) state.SkipWithError("no delivery");
    // The delivery has run to its end (rows rebuilt, list laid out); now the paint.
    const double beforePaint = threadMs();
    paintFrame(w);
    const double t1 = threadMs(), w1 = wallMs();
    listSamples().thread.push_back(w.listDoneThread - w.deliveredAtThread);
    listSamples().wall.push_back(w.navDoneThread - w.listDoneThread);
    selectionSamples().thread.push_back(w.selectedThread - w.navDoneThread);
    selectionSamples().wall.push_back(beforePaint - w.selectedThread);
    deliverySamples().thread.push_back(t1 - w.deliveredAtThread);
    deliverySamples().wall.push_back(w1 - w.deliveredAtWall);
    state.SetIterationTime((t1 - w.deliveredAtThread) / 1000);
  }
}

enum class Goal { none, worst, median };

void report(const char* what, const Samples& s, double goal, Goal of) {
  const double worst = bench::percentile(s.thread, 1);
  const double measured = of == Goal::median ? bench::percentile(s.thread, 0.5) : worst;
  std::printf("%s: GUI-thread time median %.3f ms, p99 %.3f ms, worst %.3f ms (wall median %.3f ms, worst %.3f ms)",
              what, bench::percentile(s.thread, 0.5), bench::percentile(s.thread, 0.99), worst, bench::percentile(s.wall, 0.5),
              bench::percentile(s.wall, 1));
  const auto at = std::max_element(s.thread.begin(), s.thread.end()) - s.thread.begin();
  std::printf("; worst at sample %td of %zu", at + 1, s.thread.size());
  if (of != Goal::none)
    std::printf(" goal: %s at most %.0f ms %s", of == Goal::median ? "median" : "worst", goal,
                measured <= goal ? "met" : "MISSED");
  std::printf("\n");
}

}  // namespace

BENCHMARK(BM_RepaintOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_ScrollStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(400);
BENCHMARK(BM_DeliverResult)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

int main(int argc, char** argv) {
  if (!bench::runBenchmarks(argc, argv, [] { world(); })) return 1;
  std::printf("rows in the list: %d, painted in the last frame: %zu\n", world().list->rows().rowCount(),
              world().list->paintedRows().size());
  report("repaint of the list, no scrolling (reference)", paintSamples(), 0, Goal::none);
  report("scroll step (a row or a page) with paint", scrollSamples(), kScrollGoalMs, Goal::worst);
  report("new result delivered, laid out and painted", deliverySamples(), kDeliveryGoalMs, Goal::median);
  std::printf("  of which (medians): the list following the result %.3f ms; the model rebuilding its keyboard rows "
              "%.3f ms; the selection and scrolling %.3f ms; the rest of the event loop's turn %.3f ms; the paint\n",
              bench::percentile(listSamples().thread, 0.5), bench::percentile(listSamples().wall, 0.5),
              bench::percentile(selectionSamples().thread, 0.5), bench::percentile(selectionSamples().wall, 0.5));
  World& w = world();
  w.list.reset();
  w.rig.stop();
  MainLoop::setMain(nullptr);
  w.loop.reset();
  w.app.reset();
  bench::removeTempHome(w.root);
  return 0;
}

// The index store's two speed goals, each against a reference measured in the same run.
//
// Start-up: from start() to the first search answered over saved indexes holding 1,000,000
// entries, against reading and decoding those index files alone (goal: at most 1.2x). The
// two alternate within each iteration, so load from other programs touches both alike.
// File events: one batch of 100 changed folders applied to a place of 1,000,000 entries,
// against the same batch in a place of 10,000 entries (goal: at most 2x).
// Churn: six places of 100,000 files each (real files, scanned by the store), one file touched
// in each every 0.2 s for 60 s, each round handed to the store as one batch naming the six
// folders. A search issued 1 s after the last round must answer within 250 ms; the same search
// on the idle store is the reference. QVN_BENCH_CHURN_SECONDS shortens the churn for quick runs.
// First refresh: the first folder refresh of a table of 100,000 sibling folders (each holding a
// subfolder), which sets up the table's per-folder lookup (goal: within 0.5 s); the second
// refresh of the same folder is the reference.
//
// The saved indexes are written straight in the index file format, so no million files need
// to exist: only the folders a batch names are real. Everything lives in a temporary folder;
// HOME, XDG_CONFIG_HOME and QVN_SUPPORT point there.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchIndexFile.h"
#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "engine/ParsedQuery.h"
#include "engine/RootConfig.h"
#include "engine/RootIndex.h"
#include "platform/AtomicFile.h"
#include "platform/Defaults.h"
#include "platform/ManualLoop.h"
#include "platform/RunLoop.h"

namespace {

namespace fs = std::filesystem;
using namespace qvn;

constexpr double kStartGoal = 1.2;
constexpr double kEventsGoal = 2.0;
constexpr int kStartPlaces = 4;                  // 4 x 250,000 entries
constexpr std::int64_t kStartEntries = 1000000;
constexpr int kBatchFolders = 100;
constexpr int kFilesPerFolder = 10;
constexpr int kChurnPlaces = 6;
constexpr int kChurnFiles = 100000;
constexpr double kChurnEvery = 0.2;
constexpr double kChurnSeconds = 60;
constexpr double kChurnSearchAfter = 1.0;
constexpr double kChurnGoal = 0.25;  // seconds from issuing the search to its answer
constexpr int kSiblingFolders = 100000;
constexpr double kFirstRefreshGoal = 0.5;  // seconds

std::string placeFile(const std::string& place, std::int64_t entries, int real) {
  return bench::placeIndexFile(place, entries, real, kFilesPerFolder);
}

std::map<std::string, double>& startupRatios() {
  static std::map<std::string, double> r;
  return r;
}

// ---- The temporary world ----

struct World {
  std::string root, home, support;
  std::vector<std::string> startPlaces;
  std::string small, big;  // the two event places
  std::vector<std::string> churnPlaces;  // made on first use
  std::string siblings;                  // made on first use
};

World& world() {
  static World* w = [] {
    auto* w = new World;
    std::string tmpl = (fs::temp_directory_path() / "qvn-store-bench-XXXXXX").string();
    w->root = mkdtemp(tmpl.data());
    w->home = w->root + "/home";
    w->support = w->root + "/support";
    fs::create_directories(w->home);
    setenv("HOME", w->home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (w->root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (w->root + "/data").c_str(), 1);
    setenv("QVN_SUPPORT", w->support.c_str(), 1);
    const std::string index = w->support + "/Index/";
    for (int k = 0; k < kStartPlaces; ++k) {
      // Absent places: loaded from their files and searched, never scanned.
      std::string p = w->root + "/start" + std::to_string(k);
      w->startPlaces.push_back(p);
      AtomicFile::write(index + IndexStore::indexFileName(p), placeFile(p, kStartEntries / kStartPlaces, 0));
    }
    w->small = w->root + "/small";
    w->big = w->root + "/big";
    for (const auto& [p, n] : {std::pair{w->small, std::int64_t(10000)}, std::pair{w->big, std::int64_t(1000000)}})
      AtomicFile::write(index + IndexStore::indexFileName(p), placeFile(p, n, kBatchFolders));
    return w;
  }();
  return *w;
}

void cleanUp() {
  std::error_code ec;
  fs::remove_all(world().root, ec);
}

IndexStore::Config baseConfig(MainLoop& loop, IndexStatus& status) {
  IndexStore::Config c;
  c.home = world().home;
  c.supportDir = world().support;
  c.loop = &loop;
  c.volumes = [] { return std::vector<Volume>{}; };
  c.mountInfo = "";
  c.gvfsFolder = "";  // the desktop's network shares are no part of the measured world
  c.status = &status;
  return c;
}

// ---- Start-up ----

double seconds() { return qvn::bench::wallSeconds(); }

// Reads and decodes the places' files on this thread, keeping the tables as the store does.
double decodeOnce(const std::vector<std::string>& places, std::int64_t& entries) {
  World& w = world();
  std::vector<std::unique_ptr<RootIndex>> tables;
  double t0 = seconds();
  for (const std::string& p : places) {
    auto bytes = AtomicFile::read(w.support + "/Index/" + IndexStore::indexFileName(p));
    tables.push_back(RootIndex::decode(*bytes));
  }
  double t = seconds() - t0;
  entries = 0;
  for (auto& table : tables) entries += table->aliveCount();
  // The tables are freed after the clock stopped: freeing is not part of decoding.
  return t;
}

// A store over the places (and an empty home): start() until the first search is answered.
double startOnce(const std::vector<std::string>& places, bool& answered) {
  World& w = world();
  std::vector<RootConfig> list;
  for (const std::string& p : places) list.push_back({p, true, true});
  list.push_back({w.home, true, false});
  Defaults::set("roots", RootConfig::encodeList(list));
  RunLoop loop;
  MainLoop::setMain(&loop);
  IndexStatus status;
  auto store = std::make_unique<IndexStore>(baseConfig(loop, status));
  SearchRequest request;
  request.query = ParsedQuery::parse("report 123456");
  std::optional<SearchResult> result;

  double t0 = seconds();
  store->start();
  loop.runUntil([&] { return status.loaded(); }, 600);
  store->search(request, [&](SearchResult r) { result = std::move(r); });
  loop.runUntil([&] { return result.has_value(); }, 600);
  double t = seconds() - t0;

  answered = result && result->total > 0;
  store.reset();
  MainLoop::setMain(nullptr);
  return t;
}

// Each iteration decodes the files alone and then starts a store over them, so both see the
// same machine (other work on it comes and goes). Reports the total of each and their ratio.
void startup(benchmark::State& state, const char* name, const std::vector<std::string>& places) {
  double decode = 0, start = 0;
  for (auto _ : state) {
    std::int64_t entries = 0;
    bool answered = false;
    decode += decodeOnce(places, entries);
    start += startOnce(places, answered);
    if (entries != kStartEntries) state.SkipWithError("wrong entry count");
    if (!answered) state.SkipWithError("no answer");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["decode_ms"] = decode / n * 1000;
  state.counters["start_ms"] = start / n * 1000;
  state.counters["ratio"] = start / decode;
  startupRatios()[name] = start / decode;
}

// Four places of 250,000 entries (the store decodes them side by side), and one place of
// 1,000,000 entries (the same work as the reference, on the index queue).
void BM_StartupFourPlaces(benchmark::State& state) { startup(state, "four places of 250,000", world().startPlaces); }
void BM_StartupOnePlace(benchmark::State& state) { startup(state, "one place of 1,000,000", {world().big}); }

// ---- File events ----

// A stream that watches nothing; batches are handed to the store by deliver().
class ManualStreams {
 public:
  IndexStore::StreamFactory factory() {
    return [this](const std::vector<std::string>&, SerialQueue&, FileEvents::Callback cb,
                  const FileEvents::Options&) -> std::unique_ptr<IndexStore::EventStream> {
      callback_ = std::move(cb);
      return std::make_unique<Handle>();
    };
  }
  // Callable from any thread once the store started its stream.
  void deliver(const std::vector<std::string>& paths, const std::vector<std::uint32_t>& flags) {
    callback_(paths, flags);
  }
  bool started() const { return static_cast<bool>(callback_); }

 private:
  struct Handle final : IndexStore::EventStream {
    bool waitUntilWatching(double) override { return true; }
  };
  FileEvents::Callback callback_;
};

class EventPlace {
 public:
  explicit EventPlace(const std::string& place) : place_(place) {
    MainLoop::setMain(&loop_);
    Defaults::set("roots", RootConfig::encodeList({{place, true, true}, {world().home, true, false}}));
    IndexStore::Config c = baseConfig(loop_, status_);
    c.streams = streams_.factory();
    store_ = std::make_unique<IndexStore>(c);
    // The place is absent while the store starts (no scan replaces the saved index), and
    // appears afterwards with the folders the batch names.
    std::error_code ec;
    fs::remove_all(place, ec);
    store_->start();
    settle();
    for (int k = 0; k < kBatchFolders; ++k) {
      std::string folder = place + "/changed/c" + std::to_string(k);
      fs::create_directories(folder);
      for (int f = 0; f < kFilesPerFolder; ++f)
        AtomicFile::write(folder + "/f" + std::to_string(f) + ".txt", std::string(1234, 'x'));
      batch_.push_back(folder);
    }
    flags_.assign(batch_.size(), 0);
  }
  ~EventPlace() {
    store_.reset();
    MainLoop::setMain(nullptr);
  }

  std::int64_t entries() { return store_->inspect().roots.at(place_); }

  // Hands the batch to the store and waits until it is applied.
  void applyBatch() {
    streams_.deliver(batch_, flags_);
    settle();
  }

 private:
  void settle() {
    for (;;) {
      std::uint64_t before = store_->workPosted();
      store_->syncQueues();
      if (loop_.runPending() == 0 && before == store_->workPosted()) return;
    }
  }

  std::string place_;
  ManualLoop loop_;
  IndexStatus status_;
  ManualStreams streams_;
  std::unique_ptr<IndexStore> store_;
  std::vector<std::string> batch_;
  std::vector<std::uint32_t> flags_;
};

void eventBatch(benchmark::State& state, const std::string& place) {
  EventPlace p(place);
  p.applyBatch();  // brings the saved folders in line with the disk once
  for (auto _ : state) p.applyBatch();
  state.counters["entries"] = static_cast<double>(p.entries());
}

void BM_EventBatch10k(benchmark::State& state) { eventBatch(state, world().small); }
void BM_EventBatch1M(benchmark::State& state) { eventBatch(state, world().big); }

// ---- Churn ----

std::map<std::string, double>& figures() {
  static std::map<std::string, double> f;
  return f;
}

void touch(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ::futimens(fd, nullptr);
  ::close(fd);
}

std::string churnFile(const std::string& place, int k) {
  return place + "/notes " + std::to_string(k) + ".txt";
}

// Six folders of 100,000 empty files, made once per run.
const std::vector<std::string>& churnPlaces() {
  World& w = world();
  if (w.churnPlaces.empty()) {
    for (int p = 0; p < kChurnPlaces; ++p) {
      std::string place = w.root + "/churn" + std::to_string(p);
      fs::create_directories(place);
      for (int k = 0; k < kChurnFiles; ++k) touch(churnFile(place, k));
      w.churnPlaces.push_back(place);
    }
  }
  return w.churnPlaces;
}

double churnSeconds() {
  const char* v = std::getenv("QVN_BENCH_CHURN_SECONDS");
  if (!v || !*v) return kChurnSeconds;
  char* end = nullptr;
  double d = std::strtod(v, &end);
  return end && *end == '\0' && d > 0 ? d : kChurnSeconds;
}

// Issues the search and runs the loop until it answers; seconds from issuing to the answer,
// or -1 when it did not answer.
double timedSearch(IndexStore& store, RunLoop& loop, const SearchRequest& request, std::int64_t& total) {
  std::optional<SearchResult> result;
  double answered = 0;
  const double t0 = seconds();
  store.search(request, [&](SearchResult r) {
    answered = seconds();
    result = std::move(r);
  });
  loop.runUntil([&] { return result.has_value(); }, 600);
  if (!result) return -1;
  total = result->total;
  return answered - t0;
}

void BM_ChurnSearch(benchmark::State& state) {
  World& w = world();
  const std::vector<std::string>& places = churnPlaces();
  const double duration = churnSeconds();
  SearchRequest request;
  request.query = ParsedQuery::parse("notes 4242");
  for (auto _ : state) {
    RunLoop loop;
    MainLoop::setMain(&loop);
    std::vector<RootConfig> list;
    for (const std::string& p : places) list.push_back({p, true, true});
    list.push_back({w.home, true, false});
    Defaults::set("roots", RootConfig::encodeList(list));
    IndexStatus status;
    ManualStreams streams;
    IndexStore::Config c = baseConfig(loop, status);
    c.streams = streams.factory();
    auto store = std::make_unique<IndexStore>(c);
    store->start();
    // The store scans every place once; the churn starts when all are in.
    bool ready = loop.runUntil(
        [&] {
          IndexStore::State st = store->inspect();
          if (!st.scanning.empty()) return false;
          for (const std::string& p : places) {
            auto it = st.roots.find(p);
            if (it == st.roots.end() || it->second < kChurnFiles) return false;
          }
          return true;
        },
        600);
    if (!ready || !streams.started()) {
      state.SkipWithError("the places were not scanned");
      break;
    }
    std::int64_t idleTotal = 0, total = 0;
    const double idle = timedSearch(*store, loop, request, idleTotal);

    // The writer touches one file per place each round and hands the round to the store as one
    // batch, as the stream does with its latency at 0.2 s.
    std::atomic<bool> done{false};
    int rounds = 0;
    std::thread writer([&] {
      using Clock = std::chrono::steady_clock;
      const Clock::time_point start = Clock::now();
      const std::vector<std::uint32_t> flags(places.size(), 0);
      for (int r = 0; r * kChurnEvery < duration; ++r) {
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(r * kChurnEvery)));
        for (const std::string& p : places) touch(churnFile(p, (r * 7919) % kChurnFiles));
        streams.deliver(places, flags);
        ++rounds;
      }
      done = true;
    });
    loop.runUntil([&] { return done.load(); }, duration + 600);
    writer.join();
    loop.runFor(kChurnSearchAfter);
    const double wait = timedSearch(*store, loop, request, total);
    state.SetIterationTime(std::max(wait, 0.0));
    state.counters["rounds"] = rounds;
    state.counters["idle_ms"] = idle * 1000;
    state.counters["wait_ms"] = wait * 1000;
    figures()["churn rounds"] = rounds;
    figures()["churn seconds"] = duration;
    figures()["churn idle"] = idle;
    figures()["churn wait"] = wait;
    if (wait < 0 || idle < 0) state.SkipWithError("no answer");
    if (total != idleTotal) state.SkipWithError("the churn changed the result");
    store.reset();
    MainLoop::setMain(nullptr);
  }
}

// ---- First refresh of a wide table ----

// A place of 100,000 sibling folders "d<k>", each holding a folder "sub" (only in the index
// file), and a real folder "changed" with kFilesPerFolder files.
std::string siblingsPlace() {
  World& w = world();
  if (w.siblings.empty()) {
    w.siblings = w.root + "/siblings";
    fs::create_directories(w.siblings + "/changed");
    for (int f = 0; f < kFilesPerFolder; ++f) touch(w.siblings + "/changed/f" + std::to_string(f) + ".txt");
  }
  return w.siblings;
}

std::string siblingsFile(const std::string& place) {
  bench::IndexEncoder e;
  e.u32(0x51564E31);
  e.text(place);
  e.text("");
  e.f64(1.7e9);
  e.u32(static_cast<std::uint32_t>(2 + 2 * kSiblingFolders));
  e.text("");
  e.text("changed");
  for (int k = 0; k < kSiblingFolders; ++k) {
    e.text("d" + std::to_string(k));
    e.text("d" + std::to_string(k) + "/sub");
  }
  auto entry = [&e](std::int32_t parent, const std::string& name, bool folder) {
    e.u32(static_cast<std::uint32_t>(parent));
    e.text(name);
    e.u8(folder ? 1 : 0);
    e.u64(0);
    e.f64(1.6e9);
    e.f64(1.5e9);
    e.f64(1.6e9);
  };
  e.u32(static_cast<std::uint32_t>(1 + kFilesPerFolder + 2 * kSiblingFolders));
  entry(0, "changed", true);
  for (int f = 0; f < kFilesPerFolder; ++f) entry(1, "f" + std::to_string(f) + ".txt", false);
  for (int k = 0; k < kSiblingFolders; ++k) {
    entry(0, "d" + std::to_string(k), true);
    entry(2 + 2 * k, "sub", true);
  }
  return e.take();
}

void BM_FirstRefreshSiblings(benchmark::State& state) {
  const std::string place = siblingsPlace();
  const std::string bytes = siblingsFile(place);
  double first = 0, second = 0;
  for (auto _ : state) {
    std::unique_ptr<RootIndex> table = RootIndex::decode(bytes);
    if (!table) {
      state.SkipWithError("the table did not decode");
      break;
    }
    double t0 = seconds();
    table->refresh("changed", false, false);
    double t1 = seconds();
    table->refresh("changed", false, false);
    double t2 = seconds();
    first += t1 - t0;
    second += t2 - t1;
    state.SetIterationTime(t1 - t0);
    if (table->dirIDCount() != static_cast<std::size_t>(2 + 2 * kSiblingFolders))
      state.SkipWithError("the refresh lost folders");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_ms"] = first / n * 1000;
  state.counters["second_ms"] = second / n * 1000;
  figures()["first refresh"] = first / n;
  figures()["second refresh"] = second / n;
}

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds[run.run_name.function_name] = run.real_accumulated_time / run.iterations;
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

void ratio(std::map<std::string, double>& s, const char* measured, const char* reference,
           const char* what, double goal) {
  if (!s.count(measured) || !s.count(reference) || s[reference] <= 0) return;
  double r = s[measured] / s[reference];
  std::printf("%s: %.2fx (goal <= %.1fx) %s\n", what, r, goal, r <= goal ? "met" : "MISSED");
}

}  // namespace

// The same number of runs each, so that both find the memory of earlier runs alike.
BENCHMARK(BM_StartupFourPlaces)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_StartupOnePlace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_EventBatch10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EventBatch1M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChurnSearch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_FirstRefreshSiblings)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  world();
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto& s = reporter.seconds;
  for (const auto& [name, r] : startupRatios())
    std::printf("%s, start to first search / decoding the files: %.2fx (goal <= %.1fx) %s\n",
                name.c_str(), r, kStartGoal, r <= kStartGoal ? "met" : "MISSED");
  ratio(s, "BM_EventBatch1M", "BM_EventBatch10k",
        "batch of 100 folders, 1,000,000 / 10,000 entries", kEventsGoal);
  auto& f = figures();
  if (f.count("churn wait"))
    std::printf("churn of %.0f s (%.0f rounds of six touched folders): search answered %.0f ms after "
                "it was issued (idle store: %.0f ms), goal <= %.0f ms %s\n",
                f["churn seconds"], f["churn rounds"], f["churn wait"] * 1000, f["churn idle"] * 1000,
                kChurnGoal * 1000, f["churn wait"] >= 0 && f["churn wait"] <= kChurnGoal ? "met" : "MISSED");
  if (f.count("first refresh"))
    std::printf("first refresh of a table of %d sibling folders: %.0f ms (second refresh: %.1f ms), "
                "goal <= %.0f ms %s\n",
                kSiblingFolders, f["first refresh"] * 1000, f["second refresh"] * 1000,
                kFirstRefreshGoal * 1000, f["first refresh"] <= kFirstRefreshGoal ? "met" : "MISSED");
  if (!std::getenv("QVN_BENCH_KEEP")) cleanUp();
  return 0;
}

// Full-walk speed and table memory. RootIndex::scan over /usr and over generated trees, against a
// bare walk in the same run that does only the directory calls and the same skips and builds
// nothing. Caches are warm: every tree is walked once before timing.
//
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVN_BENCH=ON -DQVN_TESTS=OFF
//   cmake --build build/rel --target bench_scan && build/rel/bench/bench_scan
//   QVN_BENCH_TREE_ENTRIES=200000 build/rel/bench/bench_scan   (a smaller tree)
//
// The generated trees (QVN_BENCH_TREE_ENTRIES entries, default 1,000,000, and a tenth of it for
// the growth figures) are built on first use and kept; see BenchTree.h.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "bench/BenchTree.h"
#include "engine/RootIndex.h"

namespace {

using qvn::RootIndex;
namespace qb = qvn::bench;

constexpr double kScanGoalRatio = 1.3;         // scan time / bare walk time
constexpr double kMemoryGoalBytes = 100.0;     // resident bytes per live entry
constexpr int kDeepLevels = 10000;             // the deep-tree check

void BM_Scan(benchmark::State& state, const std::string& place) {
  std::int64_t entries = 0;
  for (auto _ : state) {
    auto t = RootIndex::scan(place, nullptr, false, nullptr, nullptr);
    entries = t->aliveCount();
    benchmark::DoNotOptimize(t.get());
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["time/entry"] = benchmark::Counter(
      static_cast<double>(entries),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BareWalk(benchmark::State& state, const std::string& place) {
  std::size_t entries = 0;
  for (auto _ : state) {
    qb::BareCount c = qb::bareWalk(place, false);
    entries = c.listed;
    benchmark::DoNotOptimize(c);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["time/entry"] = benchmark::Counter(
      static_cast<double>(entries),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

// Resident bytes per live entry of a freshly scanned table, measured before anything else ran
// in this process so that freed memory of other runs does not hide the table's own.
void reportMemory(const std::string& place) {
  malloc_trim(0);
  std::size_t before = qb::residentBytes();
  auto t = RootIndex::scan(place, nullptr, false, nullptr, nullptr);
  malloc_trim(0);
  std::size_t after = qb::residentBytes();
  double entries = static_cast<double>(t->aliveCount());
  double resident = static_cast<double>(after - before) / entries;
  double held = static_cast<double>(t->memoryBytes()) / entries;
  std::printf("memory: %.0f entries, %zu folder rows: %.1f resident bytes per entry "
              "(columns, arenas and folder map hold %.1f) (goal <= %.0f) %s\n",
              entries, t->dirCount(), resident, held, kMemoryGoalBytes,
              resident <= kMemoryGoalBytes ? "met" : "MISSED");
}

// A chain of single-letter folders far deeper than a path can name: the walk must end, listing
// what it can reach, without running out of stack or memory.
void reportDeepTree() {
  std::string root = qb::treeDir(0) + "-deep";
  qb::removeTree(root);
  std::filesystem::create_directories(root);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int k = 0; k < kDeepLevels && fd >= 0; ++k) {
    ::mkdirat(fd, "d", 0755);
    int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = child;
  }
  if (fd >= 0) ::close(fd);
  auto start = std::chrono::steady_clock::now();
  auto t = RootIndex::scan(root, nullptr, false, nullptr, nullptr);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
  std::printf("deep tree: %d levels on disk, %lld listed, %zu folder rows, %.0f ms\n", kDeepLevels,
              static_cast<long long>(t->aliveCount()), t->dirCount(), ms);
  qb::removeTree(root);
}

// The two walks alternated, fastest of each kept: the ratio then does not depend on what else
// the machine was doing while one of them ran.
void reportInterleaved(const std::string& label, const std::string& place, int rounds) {
  using Clock = std::chrono::steady_clock;
  double bestScan = 1e100, bestBare = 1e100;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(qb::bareWalk(place, false));
    auto t1 = Clock::now();
    auto t = RootIndex::scan(place, nullptr, false, nullptr, nullptr);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(t.get());
    bestBare = std::min(bestBare, std::chrono::duration<double>(t1 - t0).count());
    bestScan = std::min(bestScan, std::chrono::duration<double>(t2 - t1).count());
  }
  double ratio = bestScan / bestBare;
  std::printf("scan / bare walk, %s, alternated, best of %d: %.0f ms / %.0f ms = %.2fx "
              "(goal <= %.1fx) %s\n",
              label.c_str(), rounds, bestScan * 1e3, bestBare * 1e3, ratio, kScanGoalRatio,
              ratio <= kScanGoalRatio ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const std::size_t large = qb::treeEntries();
  const std::size_t small = std::max<std::size_t>(large / 10, 1000);
  const std::string bigTree = qb::generatedTree(large);
  const std::string smallTree = qb::generatedTree(small);
  // Warm the caches for every tree.
  for (const std::string& p : {std::string("/usr"), bigTree, smallTree}) qb::bareWalk(p, false);

  reportMemory(bigTree);
  reportDeepTree();
  std::fflush(stdout);

  const std::string big = "generated" + std::to_string(large);
  const std::string little = "generated" + std::to_string(small);
  auto add = [](const std::string& name, auto fn, const std::string& place) {
    benchmark::RegisterBenchmark(name.c_str(), fn, place)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->UseRealTime();
  };
  add("Scan/usr", BM_Scan, "/usr");
  add("BareWalk/usr", BM_BareWalk, "/usr");
  add("Scan/" + big, BM_Scan, bigTree);
  add("BareWalk/" + big, BM_BareWalk, bigTree);
  add("Scan/" + little, BM_Scan, smallTree);
  add("BareWalk/" + little, BM_BareWalk, smallTree);

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  reportInterleaved("usr", "/usr", 7);
  reportInterleaved(big, bigTree, 3);
  reportInterleaved(little, smallTree, 7);

  auto& s = reporter.seconds;
  for (const std::string& tree : {std::string("usr"), big, little}) {
    std::string scan = "Scan/" + tree + "/min_time:2.000/real_time";
    std::string bare = "BareWalk/" + tree + "/min_time:2.000/real_time";
    if (!s.count(scan) || !s.count(bare) || s[bare] <= 0) continue;
    double ratio = s[scan] / s[bare];
    std::printf("scan / bare walk, %s: %.2fx (goal <= %.1fx) %s\n", tree.c_str(), ratio,
                kScanGoalRatio, ratio <= kScanGoalRatio ? "met" : "MISSED");
  }
  std::string scanBig = "Scan/" + big + "/min_time:2.000/real_time";
  std::string scanLittle = "Scan/" + little + "/min_time:2.000/real_time";
  if (s.count(scanBig) && s.count(scanLittle) && s[scanLittle] > 0)
    std::printf("scan growth: %zu -> %zu entries takes %.2fx the time (%.1fx the entries)\n",
                small, large, s[scanBig] / s[scanLittle],
                static_cast<double>(large) / static_cast<double>(small));
  return 0;
}

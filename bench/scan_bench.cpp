// Full-walk speed and table memory. RootIndex::scan on one thread and on the pool over /usr and
// over generated trees, against a bare walk in the same run that does only the directory calls
// and the same skips on one thread and builds nothing; a bare walk on the pool's number of
// threads shows what the machine allows. The peak memory of both scans on a deep chain and on a
// very wide folder. Caches are warm: every tree is walked once before timing.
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "bench/BenchTree.h"
#include "engine/RootIndex.h"

namespace {

using qvn::RootIndex;
namespace qb = qvn::bench;

constexpr double kScanGoalRatio = 1.3;         // one-thread scan time / bare walk time
constexpr double kPooledGoalRatio = 0.35;      // pooled scan time / bare walk time
constexpr unsigned kPooled = RootIndex::kScanThreads;
constexpr double kMemoryGoalBytes = 80.0;      // resident bytes per live entry
constexpr int kDeepLevels = 10000;             // the deep-tree check
constexpr int kWideEntries = 100000;           // the wide-folder check

void BM_Scan(benchmark::State& state, const std::string& place, unsigned threads) {
  std::int64_t entries = 0;
  for (auto _ : state) {
    auto t = RootIndex::scan(place, nullptr, false, nullptr, nullptr, threads);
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

// Peak resident memory of this process since the last resetPeak(), in bytes.
std::size_t peakResidentBytes() {
  std::size_t kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %zu kB", &kb) == 1) break;
    std::fclose(f);
  }
  return kb * 1024;
}

void resetPeak() {
  malloc_trim(0);
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// Time and peak memory of a one-thread and a pooled scan of `root`.
void reportBounded(const char* label, const std::string& root) {
  for (unsigned threads : {1u, kPooled}) {
    resetPeak();
    const std::size_t before = peakResidentBytes();
    auto start = std::chrono::steady_clock::now();
    auto t = RootIndex::scan(root, nullptr, false, nullptr, nullptr, threads);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::size_t peak = peakResidentBytes();
    std::printf("%s, %u thread(s): %lld listed, %zu folder rows, %.0f ms, peak memory +%.1f MB "
                "(table %.1f MB)\n",
                label, threads, static_cast<long long>(t->aliveCount()), t->dirCount(), ms,
                static_cast<double>(peak > before ? peak - before : 0) / 1e6,
                static_cast<double>(t->memoryBytes()) / 1e6);
  }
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
  reportBounded(("deep tree, " + std::to_string(kDeepLevels) + " levels on disk").c_str(), root);
  qb::removeTree(root);
}

// One folder holding kWideEntries files, a tenth of them folders with a file each.
void reportWideFolder() {
  std::string root = qb::treeDir(0) + "-wide";
  qb::removeTree(root);
  std::filesystem::create_directories(root);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int k = 0; k < kWideEntries && fd >= 0; ++k) {
    std::string name = "entry " + std::to_string(k) + (k % 10 ? ".txt" : "");
    if (k % 10) {
      int h = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0644);
      if (h >= 0) ::close(h);
    } else if (::mkdirat(fd, name.c_str(), 0755) == 0) {
      int h = ::openat(fd, (name + "/inside.txt").c_str(), O_WRONLY | O_CREAT, 0644);
      if (h >= 0) ::close(h);
    }
  }
  if (fd >= 0) ::close(fd);
  qb::bareWalk(root, false);
  reportBounded(("wide folder, " + std::to_string(kWideEntries) + " entries").c_str(), root);
  qb::removeTree(root);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The walks alternated, the median and the fastest of each kept: the ratios then do not depend
// on what else the machine was doing while one of them ran.
void reportInterleaved(const std::string& label, const std::string& place, int rounds) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> bare, scan, pooled, barePooled;
  for (int r = 0; r < rounds; ++r) {
    auto tp = Clock::now();
    benchmark::DoNotOptimize(qb::bareWalkParallel(place, false, kPooled));
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(qb::bareWalk(place, false));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(RootIndex::scan(place, nullptr, false, nullptr, nullptr, 1).get());
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(
        RootIndex::scan(place, nullptr, false, nullptr, nullptr, kPooled).get());
    auto t3 = Clock::now();
    bare.push_back(std::chrono::duration<double>(t1 - t0).count());
    scan.push_back(std::chrono::duration<double>(t2 - t1).count());
    pooled.push_back(std::chrono::duration<double>(t3 - t2).count());
    barePooled.push_back(std::chrono::duration<double>(t0 - tp).count());
  }
  auto line = [&](const char* what, const std::vector<double>& walk, double goal) {
    const double ratio = median(walk) / median(bare);
    std::printf("%s / bare walk, %s, alternated, median of %d: %.0f ms / %.0f ms = %.2fx "
                "(best %.2fx) (goal <= %.2fx) %s\n",
                what, label.c_str(), rounds, median(walk) * 1e3, median(bare) * 1e3, ratio,
                *std::min_element(walk.begin(), walk.end()) /
                    *std::min_element(bare.begin(), bare.end()),
                goal, ratio <= goal ? "met" : "MISSED");
  };
  line("scan, 1 thread", scan, kScanGoalRatio);
  line(("scan, " + std::to_string(kPooled) + " threads").c_str(), pooled, kPooledGoalRatio);
  // Not a goal: the floor the machine allows at the moment.
  std::printf("  (bare walk on %u threads / bare walk: %.2fx)\n", kPooled,
              median(barePooled) / median(bare));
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
  reportWideFolder();
  std::printf("scan threads chosen for /usr: %u (for %s: %u)\n", RootIndex::scanThreads("/usr"),
              bigTree.c_str(), RootIndex::scanThreads(bigTree));
  std::fflush(stdout);

  const std::string big = "generated" + std::to_string(large);
  const std::string little = "generated" + std::to_string(small);
  auto add = [](const std::string& name, auto fn, const std::string& place) {
    benchmark::RegisterBenchmark(name.c_str(), fn, place)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->UseRealTime();
  };
  const std::string pooled = "PooledScan" + std::to_string(kPooled) + "/";
  for (const auto& [name, place] : {std::pair{std::string("usr"), std::string("/usr")},
                                    std::pair{big, bigTree}, std::pair{little, smallTree}}) {
    add("Scan/" + name, [](benchmark::State& st, const std::string& p) { BM_Scan(st, p, 1); },
        place);
    add(pooled + name,
        [](benchmark::State& st, const std::string& p) { BM_Scan(st, p, kPooled); }, place);
    add("BareWalk/" + name, BM_BareWalk, place);
  }

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  reportInterleaved("usr", "/usr", 7);
  reportInterleaved(big, bigTree, 3);
  reportInterleaved(little, smallTree, 7);

  auto& s = reporter.seconds;
  for (const std::string& tree : {std::string("usr"), big, little}) {
    std::string bare = "BareWalk/" + tree + "/min_time:2.000/real_time";
    for (const auto& [prefix, goal] : {std::pair{std::string("Scan/"), kScanGoalRatio},
                                       std::pair{pooled, kPooledGoalRatio}}) {
      std::string scan = prefix + tree + "/min_time:2.000/real_time";
      if (!s.count(scan) || !s.count(bare) || s[bare] <= 0) continue;
      double ratio = s[scan] / s[bare];
      std::printf("%s / bare walk, %s: %.2fx (goal <= %.2fx) %s\n", prefix.c_str(), tree.c_str(),
                  ratio, goal, ratio <= goal ? "met" : "MISSED");
    }
  }
  std::string scanBig = "Scan/" + big + "/min_time:2.000/real_time";
  std::string scanLittle = "Scan/" + little + "/min_time:2.000/real_time";
  if (s.count(scanBig) && s.count(scanLittle) && s[scanLittle] > 0)
    std::printf("scan growth: %zu -> %zu entries takes %.2fx the time (%.1fx the entries)\n",
                small, large, s[scanBig] / s[scanLittle],
                static_cast<double>(large) / static_cast<double>(small));
  return 0;
}

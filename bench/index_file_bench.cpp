// Index-file speed: encoding and decoding the table of a generated tree, against scanning the
// same tree with a warm cache in the same run; decode time at two tree sizes; and damaged
// files (cut at many points, a header claiming 4 billion folders) checked for their outcome.
//
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVN_BENCH=ON -DQVN_TESTS=OFF
//   cmake --build build/rel --target bench_index_file && build/rel/bench/bench_index_file
//   QVN_BENCH_TREE_ENTRIES=200000 build/rel/bench/bench_index_file   (a smaller tree)

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "bench/BenchTree.h"
#include "engine/RootIndex.h"

namespace {

using qvn::RootIndex;
namespace qb = qvn::bench;

constexpr double kDecodeGoal = 25.0;  // scan time / decode time, at least
constexpr int kCuts = 64;             // cut points tried on the large file

// The registered benchmarks keep a pointer to a Tree, so it must outlive their run.
struct Tree {
  std::string path;
  std::unique_ptr<RootIndex> table;
  std::string bytes;
};

// The one scan here supplies both the table that BM_Encode writes and the bytes that BM_Decode
// reads. It also walks the tree once before BM_Scan is timed.
Tree load(std::size_t entries) {
  Tree t;
  t.path = qb::generatedTree(entries);
  t.table = RootIndex::scan(t.path, nullptr, false, nullptr, nullptr);
  t.bytes = t.table->encoded().str();
  return t;
}

void setPerEntry(benchmark::State& state, std::int64_t entries) {
  state.counters["entries"] = static_cast<double>(entries);
  // The invariant rate multiplies the entries by the iterations and divides by the time; the
  // inversion turns that into seconds per entry. 1,000,000 entries in 0.5 s per iteration show as
  // 500 ns.
  state.counters["time/entry"] = benchmark::Counter(
      static_cast<double>(entries),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Encode(benchmark::State& state, const Tree* t) {
  for (auto _ : state) {
    qvn::IndexBytes bytes = t->table->encoded();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["MB"] = static_cast<double>(t->bytes.size()) / 1e6;
  setPerEntry(state, t->table->aliveCount());
}

// The table is destroyed at the end of each iteration, so the measured time includes freeing it.
void BM_Decode(benchmark::State& state, const Tree* t) {
  for (auto _ : state) {
    auto d = RootIndex::decode(t->bytes);
    // The rest of the iteration still runs after this call, with d.get() being null. The run is
    // marked as failed, and RecordingReporter then leaves it out.
    if (!d) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(d.get());
  }
  setPerEntry(state, t->table->aliveCount());
}

void BM_Scan(benchmark::State& state, const Tree* t) {
  std::int64_t entries = 0;
  for (auto _ : state) {
    auto s = RootIndex::scan(t->path, nullptr, false, nullptr, nullptr);
    entries = s->aliveCount();
    benchmark::DoNotOptimize(s.get());
  }
  setPerEntry(state, entries);
}

// Keeps the seconds per iteration under the full benchmark name, so that main can compare runs
// after the console table is printed. With repetitions, the last run stored under a name wins.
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

// Damaged files: every outcome must be "none", quickly, without a large allocation.
void checkDamaged(const Tree& t) {
  // The fixed seed repeats the same cut points for the same file size.
  std::mt19937 rng(3);
  int refused = 0;
  auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < kCuts; ++k) {
    // The remainder is below the file size, so at least one byte is always missing; a cut of 0
    // tries an empty file.
    std::size_t cut = rng() % t.bytes.size();
    if (!RootIndex::decode(std::string_view(t.bytes).substr(0, cut))) ++refused;
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
  std::printf("cut files: %d of %d refused, %.1f ms each\n", refused, kCuts, ms / kCuts);

  std::string huge = "1NVQ";
  auto u32 = [&](std::uint32_t v) {
    // Lowest byte first, whatever the machine's byte order: 2 becomes 02 00 00 00.
    for (int b = 0; b < 4; ++b) huge.push_back(static_cast<char>(v >> (8 * b)));
  };
  // The length of the "/p" that follows; the later zero is the length of an empty text.
  u32(2);
  huge += "/p";
  u32(0);
  huge.append(8, '\0');
  u32(0xFFFFFFFFu);  // four billion folders claimed, none present
  // Taken just before the decode, so the printed growth leaves out the trees already loaded.
  std::size_t before = qb::residentBytes();
  start = std::chrono::steady_clock::now();
  bool none = !RootIndex::decode(huge);
  double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                  .count();
  std::printf("header claiming 4,294,967,295 folders: %s in %.1f us, resident +%zu KB\n",
              none ? "refused" : "ACCEPTED", us, (qb::residentBytes() - before) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const std::size_t largeN = qb::treeEntries();
  // A tenth of the large tree, but no fewer than 1000 entries: 200,000 gives 20,000, and 5000
  // gives 1000.
  const std::size_t smallN = std::max<std::size_t>(largeN / 10, 1000);
  Tree large = load(largeN), small = load(smallN);
  std::printf("index file of %lld entries: %.1f MB (%.1f bytes per entry)\n",
              static_cast<long long>(large.table->aliveCount()),
              static_cast<double>(large.bytes.size()) / 1e6,
              static_cast<double>(large.bytes.size()) /
                  static_cast<double>(large.table->aliveCount()));
  checkDamaged(large);
  std::fflush(stdout);

  const std::string big = std::to_string(largeN), little = std::to_string(smallN);
  // Only registers; the timing happens in RunSpecifiedBenchmarks. MinTime and UseRealTime each add
  // a suffix to the reported name, which key() below has to repeat exactly.
  auto add = [](const std::string& name, auto fn, const Tree* t) {
    benchmark::RegisterBenchmark(name.c_str(), fn, t)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->UseRealTime();
  };
  add("Encode/" + big, BM_Encode, &large);
  add("Decode/" + big, BM_Decode, &large);
  add("ScanWarm/" + big, BM_Scan, &large);
  add("Decode/" + little, BM_Decode, &small);

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto& s = reporter.seconds;
  // Gives, for instance, "Decode/200000/min_time:2.000/real_time". If MinTime changes without this
  // text, the lookups find nothing and the comparison lines silently disappear.
  auto key = [](const std::string& name) { return name + "/min_time:2.000/real_time"; };
  std::string enc = key("Encode/" + big), dec = key("Decode/" + big),
              scan = key("ScanWarm/" + big), decSmall = key("Decode/" + little);
  // A benchmark that was filtered out or failed has no entry. Checking count first matters because
  // operator[] would insert a zero.
  if (s.count(dec) && s.count(scan) && s[dec] > 0) {
    // A scan of 500 ms against a decode of 20 ms gives 25.0, which just meets the goal.
    double ratio = s[scan] / s[dec];
    std::printf("decode vs warm scan: %.1fx faster (goal >= %.0fx) %s\n", ratio, kDecodeGoal,
                ratio >= kDecodeGoal ? "met" : "MISSED");
  }
  if (s.count(enc) && s.count(dec))
    std::printf("encode %.1f ms vs decode %.1f ms: %s\n", s[enc] * 1e3, s[dec] * 1e3,
                s[enc] <= s[dec] ? "met" : "MISSED");
  // Decoding in linear time would make the two printed factors about equal. This line gives no
  // verdict.
  if (s.count(dec) && s.count(decSmall) && s[decSmall] > 0)
    std::printf("decode growth: %zu -> %zu entries takes %.2fx the time (%.1fx the entries)\n",
                smallN, largeN, s[dec] / s[decSmall],
                static_cast<double>(largeN) / static_cast<double>(smallN));
  // Missed goals and accepted damaged files show only in the printed text, not in the exit status.
  return 0;
}

// Folding speed over real file names: the names under /usr, collected when the benchmark
// starts. ASCII names are folded by Fold::bytesInto and, as the reference in the same run, by
// a plain byte-wise lower-casing loop; names with other bytes are folded by Fold::bytesInto
// (padded with generated names in several scripts when /usr has few of them).
//
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVN_BENCH=ON -DQVN_TESTS=OFF
//   cmake --build build/rel --target bench_fold && build/rel/bench/bench_fold

#include "engine/Fold.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxNames = 500000;         // e.g. a large /usr is cut here
constexpr size_t kMinNonAsciiNames = 20000;  // generated up to this many when /usr has fewer
constexpr double kAsciiGoalRatio = 2.0;      // Fold ASCII time / plain loop time
constexpr double kNonAsciiGoalNs = 2000.0;   // per name

struct Names {
  std::vector<std::string> ascii;
  std::vector<std::string> nonAscii;
  size_t nonAsciiFromDisk = 0;
};

bool isAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Realistic non-ASCII names: accented Latin, Arabic, CJK, full-width, Greek and Cyrillic words
// joined with ASCII parts the way people name files.
void generateNonAscii(std::vector<std::string>& out, size_t count) {
  const std::vector<std::string> words = {
      "Caf\u00E9", "R\u00E9sum\u00E9", "M\u00FCller", "Stra\u00DFe", "\u00C5ngstr\u00F6m",
      "Se\u00F1or", "Cr\u00E8me br\u00FBl\u00E9e", "\u00DCbersicht", "Fran\u00E7ais", "na\u00EFve",
      "\u0141\u00F3d\u017A", "S\u00E3o Paulo", "\u0130stanbul", "\u00C9T\u00C9",
      "\u062A\u0642\u0631\u064A\u0631", "\u0627\u0644\u0645\u064A\u0632\u0627\u0646\u064A\u0629",
      "\u0623\u062D\u0645\u062F", "\u0645\u062F\u0631\u0633\u0629", "\u0634\u0639\u0627\u0631",
      "\u0625\u062F\u0627\u0631\u0629", "\u0641\u0627\u062A\u0648\u0631\u0629",
      "\u5831\u544A\u66F8", "\u4F1A\u8B70", "\u5199\u771F", "\u8D44\u6599", "\uD68C\uC758\uB85D",
      "\u30D7\u30ED\u30B8\u30A7\u30AF\u30C8", "\uFF32\uFF25\uFF30\uFF2F\uFF32\uFF34",
      "\uFF11\uFF12\uFF13", "\uFF76\uFF80\uFF76\uFF85", "\u03A3\u03C7\u03AD\u03B4\u03B9\u03BF",
      "\u041E\u0442\u0447\u0451\u0442", "\u0414\u043E\u0433\u043E\u0432\u043E\u0440"};
  const std::vector<std::string> ascii = {"Report", "Final", "draft", "IMG", "Scan", "v2",
                                          "Invoice", "notes", "Budget", "copy"};
  const std::vector<std::string> seps = {" ", "_", "-", " - ", "."};
  const std::vector<std::string> exts = {".pdf", ".docx", ".jpg", ".png", ".xlsx", ".txt", ""};
  std::mt19937 rng(42);
  auto pick = [&](const std::vector<std::string>& v) -> const std::string& {
    return v[rng() % v.size()];
  };
  for (size_t i = 0; i < count; ++i) {
    std::string name = pick(words);
    if (rng() % 2) name = pick(ascii) + pick(seps) + name;
    if (rng() % 2) name += pick(seps) + std::to_string(2000 + rng() % 30);
    if (rng() % 3 == 0) name += pick(seps) + pick(words);
    name += pick(exts);
    out.push_back(std::move(name));
  }
}

const Names& names() {
  static const Names n = [] {
    Names r;
    std::error_code ec;
    namespace fs = std::filesystem;
    fs::recursive_directory_iterator it("/usr", fs::directory_options::skip_permission_denied, ec);
    size_t total = 0;
    for (; !ec && it != fs::recursive_directory_iterator() && total < kMaxNames; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (name.empty()) continue;
      ++total;
      (isAscii(name) ? r.ascii : r.nonAscii).push_back(std::move(name));
    }
    r.nonAsciiFromDisk = r.nonAscii.size();
    if (r.nonAscii.size() < kMinNonAsciiNames)
      generateNonAscii(r.nonAscii, kMinNonAsciiNames - r.nonAscii.size());
    return r;
  }();
  return n;
}

void setCounters(benchmark::State& state, size_t count) {
  state.counters["names/s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
  // Seconds per name, printed with an SI prefix (e.g. "35n" is 35 ns).
  state.counters["time/name"] = benchmark::Counter(
      static_cast<double>(count),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FoldAscii(benchmark::State& state) {
  const auto& list = names().ascii;
  std::string out;
  for (auto _ : state) {
    for (const std::string& name : list) {
      qvn::Fold::bytesInto(name, out);
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  setCounters(state, list.size());
}

void BM_PlainLowerAscii(benchmark::State& state) {
  const auto& list = names().ascii;
  std::string out;
  for (auto _ : state) {
    for (const std::string& name : list) {
      out.assign(name);
      for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  setCounters(state, list.size());
}

void BM_FoldNonAscii(benchmark::State& state) {
  const auto& list = names().nonAscii;
  std::string out;
  for (auto _ : state) {
    for (const std::string& name : list) {
      qvn::Fold::bytesInto(name, out);
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  setCounters(state, list.size());
}

// Keeps the console output and remembers each benchmark's real time per iteration.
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

}  // namespace

BENCHMARK(BM_FoldAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLowerAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldNonAscii)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Names& n = names();
  std::printf("names: %zu ASCII, %zu non-ASCII (%zu from /usr, %zu generated)\n", n.ascii.size(),
              n.nonAscii.size(), n.nonAsciiFromDisk, n.nonAscii.size() - n.nonAsciiFromDisk);
  std::fflush(stdout);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto& s = reporter.seconds;
  if (s.count("BM_FoldAscii") && s.count("BM_PlainLowerAscii") && s["BM_PlainLowerAscii"] > 0) {
    double ratio = s["BM_FoldAscii"] / s["BM_PlainLowerAscii"];
    std::printf("ASCII fold / plain lower-casing: %.2fx (goal <= %.1fx) %s\n", ratio,
                kAsciiGoalRatio, ratio <= kAsciiGoalRatio ? "met" : "MISSED");
  }
  if (s.count("BM_FoldNonAscii") && !n.nonAscii.empty()) {
    double ns = s["BM_FoldNonAscii"] * 1e9 / static_cast<double>(n.nonAscii.size());
    std::printf("non-ASCII fold: %.0f ns per name (goal < %.0f ns) %s\n", ns, kNonAsciiGoalNs,
                ns < kNonAsciiGoalNs ? "met" : "MISSED");
  }
  return 0;
}

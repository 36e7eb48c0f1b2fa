// Search speed over a large place table: the names of the machine's /usr tree spread over
// generated folders (folder names from /usr's folders, plus client folders whose names occur in
// no file name), at 100,000, 1,000,000 and 4,000,000 entries. Each query runs through
// Search::run on one thread and on the machine's cores. The reference in the same run is one
// memmem sweep of the query's first token over every folded name of the table, on one thread
// and spread over the same cores (the search's own workers, in as many ranges as the search
// cuts the table into); the summary at the end prints each time as a ratio to the reference on
// as many threads. The one-letter query ("r") matches most names: its goal is a ratio of at
// most 1.5 on the cores.
// Huge queries: a query of 40,000 repeated words (117 KB), parsed and searched over 100,000
// entries, against the same word alone (goal: within 1 s); and how soon a search of 40,000
// different words stops once a newer search made it stale (goal: within 50 ms).
//
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVN_BENCH=ON -DQVN_TESTS=OFF
//   cmake --build build/rel --target bench_search && build/rel/bench/bench_search
//   (on a busy machine add --benchmark_repetitions=5 --benchmark_report_aggregates_only=true:
//   the summary then uses the medians)

#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/Chip.h"
#include "engine/Fold.h"
#include "engine/ParsedQuery.h"
#include "engine/RootIndex.h"
#include "engine/Search.h"
#include "engine/SearchWorkers.h"

namespace {

using namespace qvn;

constexpr std::size_t kSizes[] = {100000, 1000000, 4000000};
constexpr std::size_t kMaxUsrNames = 400000;
// Entries per generated folder: 1 to this many.
constexpr int kMaxPerFolder = 24;
// One folder in this many lies under a client folder.
constexpr int kClientEvery = 50;
constexpr double kOneTokenGoal = 2.0;  // Search::run / reference sweep
// A one-letter query matches most names: on the cores at most this ratio to the reference.
constexpr double kOneLetterGoal = 1.5;
constexpr const char* kOneLetterLabel = "one letter";
// The reference on the cores cuts the table into this many ranges per core, as a search does.
constexpr unsigned kRangesPerCore = 4;
constexpr std::size_t kHugeEntries = 100000;
constexpr int kHugeWords = 40000;
constexpr double kHugeGoal = 1.0;    // seconds
constexpr double kStopGoal = 0.050;  // seconds

const char* const kClients[] = {"Acmecorp", "Globexia", "Initrode", "Umbrellix", "Hoolina"};

struct Vocabulary {
  std::vector<std::string> names;    // every /usr entry name
  std::vector<std::string> folders;  // /usr folder names
};

const Vocabulary& vocabulary() {
  static const Vocabulary v = [] {
    Vocabulary out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             "/usr", std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator() && out.names.size() < kMaxUsrNames;
         it.increment(ec)) {
      if (ec) break;
      std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      out.names.push_back(name);
      if (it->is_directory(ec) && !it->is_symlink(ec)) out.folders.push_back(name);
    }
    if (out.names.empty()) out.names = {"readme.txt", "main.c", "logo.png", "report.pdf"};
    if (out.folders.empty()) out.folders = {"src", "docs", "lib"};
    return out;
  }();
  return v;
}

// Index-file bytes of a generated place with `entries` entries.
class Generator {
 public:
  std::string build(std::size_t entries) {
    const Vocabulary& v = vocabulary();
    std::mt19937_64 rng(1234);
    u32(0x51564E31);
    text("/bench/place");
    text("");
    f64(0);
    // Folder rows first (their count is written before them): generate the tree as a list.
    std::vector<std::string> rows = {""};
    std::vector<std::int32_t> entryParent;
    std::vector<std::string> entryName;
    std::vector<std::uint8_t> entryFolder;
    entryParent.reserve(entries);
    entryName.reserve(entries);
    std::size_t nameAt = 0;
    std::vector<std::int32_t> open = {0};  // folders that can take subfolders
    std::unordered_set<std::string> paths = {""};
    while (entryName.size() < entries) {
      // A new folder under a random open folder, with its entry in that folder.
      std::int32_t parent = open[rng() % open.size()];
      std::string fname = v.folders[rng() % v.folders.size()];
      if (rng() % kClientEvery == 0) fname = std::string(kClients[rng() % std::size(kClients)]) + " Projects";
      const std::string& under = rows[static_cast<std::size_t>(parent)];
      // As on a disk, no two folders of the place share a path: a name drawn again in the same
      // folder takes a number.
      const std::string drawn = fname;
      std::string rel;
      for (int copy = 2;; ++copy) {
        rel = under.empty() ? fname : under + "/" + fname;
        if (paths.insert(rel).second) break;
        fname = drawn + " " + std::to_string(copy);
      }
      auto id = static_cast<std::int32_t>(rows.size());
      rows.push_back(rel);
      entryParent.push_back(parent);
      entryName.push_back(fname);
      entryFolder.push_back(1);
      if (std::count(rel.begin(), rel.end(), '/') < 6) open.push_back(id);
      int files = 1 + static_cast<int>(rng() % kMaxPerFolder);
      for (int k = 0; k < files && entryName.size() < entries; ++k) {
        entryParent.push_back(id);
        entryName.push_back(v.names[nameAt++ % v.names.size()]);
        entryFolder.push_back(0);
      }
    }
    u32(static_cast<std::uint32_t>(rows.size()));
    for (const std::string& r : rows) text(r);
    u32(static_cast<std::uint32_t>(entryName.size()));
    for (std::size_t i = 0; i < entryName.size(); ++i) {
      u32(static_cast<std::uint32_t>(entryParent[i]));
      text(entryName[i]);
      out_.push_back(static_cast<char>(entryFolder[i]));
      u64(entryFolder[i] ? 0 : rng() % 10000000);
      const double mtime = 1.3e9 + static_cast<double>(rng() % 400000000);
      f64(mtime);
      f64(mtime - 1000);
      f64(mtime);
    }
    return std::move(out_);
  }

 private:
  void u32(std::uint32_t x) {
    for (int k = 0; k < 4; ++k) out_.push_back(static_cast<char>((x >> (8 * k)) & 0xFF));
  }
  void u64(std::uint64_t x) {
    for (int k = 0; k < 8; ++k) out_.push_back(static_cast<char>((x >> (8 * k)) & 0xFF));
  }
  void f64(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    u64(bits);
  }
  void text(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out_.append(s);
  }
  std::string out_;
};

// The table of the size asked for; the one before is dropped.
const RootIndex& tableOf(std::size_t entries) {
  static std::unique_ptr<RootIndex> table;
  static std::size_t size = 0;
  if (!table || size != entries) {
    table.reset();
    table = RootIndex::decode(Generator().build(entries));
    size = entries;
    if (!table) {
      std::fprintf(stderr, "could not build the table\n");
      std::abort();
    }
  }
  return *table;
}

struct Query {
  const char* label;
  const char* text;
  std::vector<Chip> chips;
};

const std::vector<Query>& queries() {
  static const std::vector<Query> q = {
      {"common token", "config", {}},
      {"rare token", "zipfile", {}},
      {"folder+name tokens", "acmecorp readme", {}},
      {"kind word", "photos", {}},
      {"browse + chip", "", {Chip::cat(Category::raster)}},
      {kOneLetterLabel, "r", {}},
  };
  return q;
}

// The reference: one memmem of the first token over every folded name.
void referenceSweep(benchmark::State& state, std::size_t entries, std::string token) {
  const RootIndex& t = tableOf(entries);
  const char* base = t.foldBytes().data();
  const std::uint32_t* off = t.foldOffsets().data();
  const std::size_t n = t.count();
  for (auto _ : state) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (memmem(base + off[i], off[i + 1] - off[i], token.data(), token.size())) ++found;
    benchmark::DoNotOptimize(found);
  }
  state.counters["entries"] = static_cast<double>(n);
}

// The same sweep spread over the search's workers: the table cut into `ranges` ranges.
void referenceSweepCores(benchmark::State& state, std::size_t entries, std::string token, unsigned ranges) {
  const RootIndex& t = tableOf(entries);
  const char* base = t.foldBytes().data();
  const std::uint32_t* off = t.foldOffsets().data();
  const std::size_t n = t.count();
  std::vector<std::size_t> found(ranges);
  for (auto _ : state) {
    SearchWorkers::shared().run(ranges, [&](unsigned r) {
      const std::size_t b = n / ranges * r, e = r + 1 == ranges ? n : b + n / ranges;
      std::size_t k = 0;
      for (std::size_t i = b; i < e; ++i)
        if (memmem(base + off[i], off[i + 1] - off[i], token.data(), token.size())) ++k;
      found[r] = k;
    });
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["entries"] = static_cast<double>(n);
}

void searchRun(benchmark::State& state, std::size_t entries, const Query& q, unsigned workers) {
  const RootIndex& t = tableOf(entries);
  SearchRequest req;
  req.query = ParsedQuery::parse(q.text);
  req.chips.insert(q.chips.begin(), q.chips.end());
  std::vector<const RootIndex*> roots = {&t};
  Search::Connected connected = {t.path};
  Search::setMaxWorkers(workers);
  std::int64_t total = 0;
  for (auto _ : state) {
    std::optional<SearchResult> res = Search::run(req, roots, {}, connected, [] { return true; });
    total = res ? res->total : -1;
    benchmark::DoNotOptimize(res);
  }
  Search::setMaxWorkers(8);
  state.counters["hits"] = static_cast<double>(total);
}

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// `count` words, each `word` or (with `distinct`) `word` followed by its number.
std::string manyWords(const std::string& word, int count, bool distinct) {
  std::string out;
  for (int k = 0; k < count; ++k) {
    if (k) out += ' ';
    out += word;
    if (distinct) out += std::to_string(k);
  }
  return out;
}

// Parses and searches `text` on the machine's cores; the parse is part of the answer.
void searchText(benchmark::State& state, std::size_t entries, const std::string& text) {
  const RootIndex& t = tableOf(entries);
  std::vector<const RootIndex*> roots = {&t};
  Search::Connected connected = {t.path};
  std::int64_t total = 0;
  for (auto _ : state) {
    SearchRequest req;
    req.query = ParsedQuery::parse(text);
    std::optional<SearchResult> res = Search::run(req, roots, {}, connected, [] { return true; });
    total = res ? res->total : -1;
    benchmark::DoNotOptimize(res);
  }
  state.counters["hits"] = static_cast<double>(total);
  state.counters["query_bytes"] = static_cast<double>(text.size());
}

// Seconds from the moment a search turns stale to its return, for a search of 40,000
// different words that is made stale 20 ms after it began.
double gStopSeconds = -1;
bool gStopFinishedFirst = false;

void staleStop(benchmark::State& state) {
  const RootIndex& t = tableOf(kHugeEntries);
  std::vector<const RootIndex*> roots = {&t};
  Search::Connected connected = {t.path};
  SearchRequest req;
  req.query = ParsedQuery::parse(manyWords("zq", kHugeWords, true));
  double worst = 0;
  bool finished = false;
  for (auto _ : state) {
    std::atomic<bool> current{true};
    std::atomic<double> returned{0};
    std::thread runner([&] {
      std::optional<SearchResult> res =
          Search::run(req, roots, {}, connected, [&] { return current.load(); });
      returned = now();
      benchmark::DoNotOptimize(res);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double staleAt = now();
    current = false;
    runner.join();
    const double took = returned.load() - staleAt;
    if (took < 0) finished = true;
    worst = std::max(worst, took);
    state.SetIterationTime(std::max(took, 0.0));
  }
  state.counters["stop_ms"] = worst * 1000;
  gStopSeconds = worst;
  gStopFinishedFirst = finished;
}

// Keeps each run's time per iteration for the summary.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The median of repeated runs when there are repetitions, else the one run.
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        times[r.run_name.str()] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && r.repetitions <= 1)
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

std::string name(const char* kind, const char* label, std::size_t entries) {
  return std::string(kind) + "/" + label + "/" + std::to_string(entries);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  for (std::size_t n : kSizes) {
    for (const Query& q : queries()) {
      std::string first = q.text;
      ParsedQuery parsed = ParsedQuery::parse(q.text);
      first = parsed.tokens.empty() ? std::string(".") : parsed.tokens[0];
      benchmark::RegisterBenchmark(name("reference", q.label, n).c_str(), referenceSweep, n, first)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(name("reference-cores", q.label, n).c_str(), referenceSweepCores, n, first,
                                   cores * kRangesPerCore)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(name("search-1thread", q.label, n).c_str(), searchRun, n, q, 1u)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(name("search-cores", q.label, n).c_str(), searchRun, n, q, cores)
          ->Unit(benchmark::kMillisecond);
    }
  }
  const std::string one = "ab";
  const std::string huge = manyWords(one, kHugeWords, false);
  benchmark::RegisterBenchmark(name("huge", "one word", kHugeEntries).c_str(), searchText, kHugeEntries, one)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(name("huge", "40000 repeated words", kHugeEntries).c_str(), searchText,
                               kHugeEntries, huge)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(name("huge", "stop when stale", kHugeEntries).c_str(), staleStop)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(5);
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);

  std::printf("\nRatios to the reference sweep of the same size: \"1 thread\" and \"cores\" to the sweep on\n"
              "one thread (goal for a one-token query: <= %.1f; moonshot: < 1 on the cores), \"cores/cores\"\n"
              "to the sweep spread over the same cores\n",
              kOneTokenGoal);
  std::printf("%-22s %10s %10s %12s %12s %10s %9s %9s %12s\n", "query", "entries", "ref ms", "ref cores ms",
              "1 thread ms", "cores ms", "1 thread", "cores", "cores/cores");
  for (std::size_t n : kSizes) {
    for (const Query& q : queries()) {
      auto get = [&](const char* kind) {
        auto it = rec.times.find(name(kind, q.label, n));
        return it == rec.times.end() ? -1.0 : it->second;
      };
      const double ref = get("reference"), refCores = get("reference-cores");
      const double one = get("search-1thread"), many = get("search-cores");
      if (ref <= 0) continue;
      std::printf("%-22s %10zu %10.3f %12.3f %12.3f %10.3f %9.2f %9.2f %12.2f", q.label, n, ref, refCores, one,
                  many, one / ref, many / ref, many / refCores);
      if (std::strcmp(q.label, kOneLetterLabel) == 0 && many > 0 && refCores > 0)
        std::printf("  goal on the cores <= %.1f: %s", kOneLetterGoal,
                    many / refCores <= kOneLetterGoal ? "met" : "MISSED");
      std::printf("\n");
    }
  }
  {
    auto it1 = rec.times.find(name("huge", "one word", kHugeEntries));
    auto itN = rec.times.find(name("huge", "40000 repeated words", kHugeEntries));
    if (it1 != rec.times.end() && itN != rec.times.end()) {
      const double ms = itN->second;
      std::printf("\nquery of %d repeated words (%zu bytes) over %zu entries: %.1f ms (the word alone: "
                  "%.1f ms, %.1fx), goal <= %.0f ms %s\n",
                  kHugeWords, huge.size(), kHugeEntries, ms, it1->second, ms / it1->second,
                  kHugeGoal * 1000, ms <= kHugeGoal * 1000 ? "met" : "MISSED");
    }
    if (gStopSeconds >= 0)
      std::printf("stale search of %d different words stopped %.1f ms after a newer one began%s, "
                  "goal <= %.0f ms %s\n",
                  kHugeWords, gStopSeconds * 1000, gStopFinishedFirst ? " (some runs had finished already)" : "",
                  kStopGoal * 1000, gStopSeconds <= kStopGoal ? "met" : "MISSED");
  }
  benchmark::Shutdown();
  return 0;
}

// Cost of the extension of a name and of its code, per name, against a reference that only
// cuts the text after the last dot and looks it up in a hash map.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Formats.h"

namespace {

// Built once, on the first call, and shared after that. The benchmarks fetch the list before their
// timed loops, so building it costs them nothing.
const std::vector<std::string>& asciiNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    const char* stems[] = {"IMG_2041", "Quarterly report 2024", "logo-final-v3", "main",
                           "Invoice 0042", "notes", ".bashrc", "Makefile"};
    const char* exts[] = {".JPG", ".pdf", ".svg", ".cpp", ".docx", ".txt", "", ".tar.gz"};
    // Pairs all 8 stems with all 8 endings, 64 names in all. The empty ending leaves "Makefile"
    // without a dot and ".bashrc" with only its leading one.
    for (const char* s : stems)
      for (const char* e : exts) v.push_back(std::string(s) + e);
    return v;
  }();
  return names;
}

// Multi-byte UTF-8 in the stem, in the extension or in both.
const std::vector<std::string>& unicodeNames() {
  static const std::vector<std::string> names = {
      "r\xC3\xA9sum\xC3\xA9.pdf", "caf\xC3\xA9.\xC3\x89T\xC3\x89", "\xE6\x96\x87\xE6\x9B\xB8.txt",
      "x.e\xCC\x81\xCC\x81", "Fo\xCC\x88to.JPEG", "\xD9\x85\xD9\x84\xD9\x81.\xD9\x85"};
  return names;
}

void referenceCut(benchmark::State& state) {
  std::unordered_map<std::string, int> table;
  // Filled before the timed loop, so the reference pays for lookups only.
  for (const auto& [e, kind] : qvn::Formats::byExt()) table.emplace(e, static_cast<int>(kind));
  const auto& names = asciiNames();
  for (auto _ : state) {
    for (const std::string& n : names) {
      // "notes.tar.gz" gives "gz", ".bashrc" gives "bashrc", and a name without a dot looks up the
      // empty string. Case is kept, so "main.JPG" is looked up as "JPG".
      const std::size_t dot = n.rfind('.');
      std::string e = dot == std::string::npos ? std::string() : n.substr(dot + 1);
      benchmark::DoNotOptimize(table.find(e));
    }
  }
  // Counts names, not passes: one iteration is 64 items.
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(referenceCut);

void extAscii(benchmark::State& state) {
  const auto& names = asciiNames();
  for (auto _ : state)
    for (const std::string& n : names) benchmark::DoNotOptimize(qvn::Formats::ext(n));
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(extAscii);

void extIDAscii(benchmark::State& state) {
  const auto& names = asciiNames();
  for (auto _ : state)
    for (const std::string& n : names) benchmark::DoNotOptimize(qvn::Formats::extID(n));
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(extIDAscii);

// One pass here covers 6 names against 64 in extAscii, so compare the items rates, not the
// iteration times.
void extUnicode(benchmark::State& state) {
  const auto& names = unicodeNames();
  for (auto _ : state)
    for (const std::string& n : names) benchmark::DoNotOptimize(qvn::Formats::ext(n));
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(extUnicode);

}  // namespace

BENCHMARK_MAIN();

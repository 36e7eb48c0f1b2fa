// Resident memory of a place's start-up rescan, phase by phase: the saved index of a generated
// tree is loaded as the index store loads it, then rescanned in place and saved as the store's
// scan does, and the peak of each phase is set against the memory at rest (the loaded table,
// heap trimmed). The longest application of one group of listings is the longest a search waits
// behind the rescan. Then the same rescan builds a new table, as a rebuild does. Run alone: the
// peak is the process's own.
//
//   cmake --build build/rel --target bench_rescan_memory && build/rel/bench/bench_rescan_memory
//   QVN_BENCH_TREE_ENTRIES=200000 build/rel/bench/bench_rescan_memory   (a smaller tree)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/BenchTree.h"
#include "engine/RootIndex.h"
#include "platform/AtomicFile.h"
#include "platform/PageMemory.h"
#include "platform/StoredFile.h"
#include "platform/Sys.h"

namespace {

using qvn::RootIndex;
namespace qb = qvn::bench;

constexpr double kPeakGoal = 1.3;  // peak of the rescan / memory at rest, at most

double statusMb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0 && line[n] == ':') return std::stod(line.substr(n + 1)) / 1024.0;
  return 0;
}

// Starts a new peak (VmHWM falls back to what is resident now).
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void trim() {
  qvn::PageMemory::trim();
  qvn::Sys::trimHeap();
}

}  // namespace

int main() {
  qvn::Sys::keepHeapLean();
  const std::size_t entries = qb::treeEntries();
  const std::string place = qb::generatedTree(entries);
  const std::string file = "/tmp/qvn-rescan-memory-" + std::to_string(::getpid()) + ".qvnindex";
  const double bare = statusMb("VmRSS");
  {
    auto first = RootIndex::scan(place, nullptr, false, nullptr, nullptr);
    if (!qvn::AtomicFile::write(file, first->encoded())) return 1;
  }
  trim();

  // Loading, as at start.
  resetPeak();
  std::unique_ptr<RootIndex> table;
  {
    // Read as the store reads it: a piece at a time into the table.
    qvn::StoredFile::Status why;
    std::optional<struct stat> examined;
    qvn::UniqueFd fd = qvn::StoredFile::openRegular(file, why, examined);
    if (fd) table = RootIndex::decodeFile(fd.get(), static_cast<std::size_t>(examined->st_size));
  }
  if (!table) return 1;
  const double loadPeak = statusMb("VmHWM");
  trim();
  const double rest = statusMb("VmRSS");
  std::printf("table of %lld entries: %.1f MB at rest (process without it %.1f MB)\n",
              static_cast<long long>(table->aliveCount()), rest, bare);
  std::printf("loading: peak %.1f MB (%.2fx at rest)\n", loadPeak, loadPeak / rest);

  // The start-up rescan, as the index store runs it: in place.
  resetPeak();
  double longestGroup = 0;
  const double start = std::chrono::duration<double>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  const auto walkStart = std::chrono::steady_clock::now();
  RootIndex::listFolders(place, false, false, RootIndex::scanThreads(place), nullptr, nullptr,
                         [&](std::vector<RootIndex::Listing>&& group) {
                           const auto t0 = std::chrono::steady_clock::now();
                           for (const RootIndex::Listing& l : group) table->applyListing(l, false, start);
                           longestGroup = std::max(longestGroup, std::chrono::duration<double>(
                                                                     std::chrono::steady_clock::now() - t0)
                                                                     .count());
                         });
  const double walkSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - walkStart).count();
  const double afterWalk = statusMb("VmHWM");
  if (!qvn::AtomicFile::write(file, [&](const qvn::AtomicFile::Sink& put) { return table->encodeTo(put); }))
    return 1;
  const double afterSave = statusMb("VmHWM");
  trim();
  const double after = statusMb("VmRSS");
  std::printf("rescan in place: peak %.1f MB after the walk, %.1f MB after the save; %.1f MB at "
              "rest after it\n", afterWalk, afterSave, after);
  std::printf("walk: %.2f s; longest group of listings applied: %.1f ms\n", walkSeconds,
              longestGroup * 1e3);
  std::printf("rescan peak vs rest: %.2fx (goal <= %.1fx) %s\n", afterSave / rest, kPeakGoal,
              afterSave / rest <= kPeakGoal ? "met" : "MISSED");

  // A rebuild: a new table beside the loaded one, with the previous added times.
  resetPeak();
  auto previous = std::make_unique<RootIndex::AddedMap>(table->addedMap());
  const double afterPrevious = statusMb("VmHWM");
  auto fresh = RootIndex::scan(place, previous.get(), false, nullptr, nullptr);
  const double afterScan = statusMb("VmHWM");
  previous.reset();
  if (!qvn::AtomicFile::write(file, [&](const qvn::AtomicFile::Sink& put) { return fresh->encodeTo(put); }))
    return 1;
  const double afterRebuild = statusMb("VmHWM");
  std::printf("rebuild: peak %.1f MB after the previous added times, %.1f MB after the walk, "
              "%.1f MB after the save (%.2fx at rest)\n",
              afterPrevious, afterScan, afterRebuild, afterRebuild / rest);
  ::unlink(file.c_str());
  return 0;
}

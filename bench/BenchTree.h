#pragma once
// Generated folder trees for the walk and index-file benchmarks, and a bare walk to measure
// them against.
//
// A tree of N entries (files and folders together) is built once in
// $TMPDIR/qvn-bench-tree-<N> (or $QVN_BENCH_TREE_DIR/qvn-bench-tree-<N>) and kept for later
// runs; a hidden ".complete" file marks a finished tree. N comes from QVN_BENCH_TREE_ENTRIES
// (default 1,000,000), so a quick run can use a smaller tree. Names look like people's files:
// words, dates, version numbers, a few percent non-ASCII, a spread of extensions (see
// generatedTree for the shape).

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/FolderListing.h"
#include "engine/Formats.h"
#include "engine/RootIndex.h"
#include "tests/support/RemoveTree.h"

namespace qvn::bench {

inline std::size_t envSize(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  unsigned long long n = std::strtoull(v, &end, 10);
  return (end && *end == '\0' && n > 0) ? static_cast<std::size_t>(n) : fallback;
}

// Entries of the large generated tree.
inline std::size_t treeEntries() { return envSize("QVN_BENCH_TREE_ENTRIES", 1'000'000); }

inline std::string treeDir(std::size_t entries) {
  const char* base = std::getenv("QVN_BENCH_TREE_DIR");
  std::filesystem::path dir = base && *base ? std::filesystem::path(base)
                                            : std::filesystem::temp_directory_path();
  return (dir / ("qvn-bench-tree-v2-" + std::to_string(entries))).string();
}

namespace detail {

inline const std::vector<std::string>& folderWords() {
  static const std::vector<std::string> w{
      "Projects", "Clients", "Archive", "Brand Assets", "Photos", "src", "build", "Invoices",
      "Meeting Notes", "Drafts", "Exports", "Backups", "Logos", "Campaign", "Research", "Design",
      "Contracts", "Old", "Final", "Shared", "Team", "Reports", "Assets", "Screenshots",
      "WhatsApp Images", "Outlook Export",
      // not ASCII
      "Caf\u00E9 Menu", "R\u00E9sum\u00E9s", "\u062A\u0642\u0627\u0631\u064A\u0631",
      "\u4F1A\u8B70"};
  return w;
}
inline constexpr std::size_t kAsciiFolderWords = 26;

inline const std::vector<std::string>& filePrefixes() {
  static const std::vector<std::string> w{
      "IMG_", "Report_Final-v", "Screenshot 2023-04-", "invoice-", "notes ", "main", "index",
      "Logo ", "Budget 2024 ", "DSC", "scan_", "presentation-", "Contract ", "draft ", "photo ",
      "README", "data_", "Untitled ", "Copy of ", "chapter-",
      // not ASCII
      "Caf\u00E9 ", "\u00DCbersicht ", "\u0641\u0627\u062A\u0648\u0631\u0629 ", "\u5199\u771F"};
  return w;
}
inline constexpr std::size_t kAsciiFilePrefixes = 20;

inline const std::vector<std::string>& fileExts() {
  static const std::vector<std::string> w{
      ".jpg", ".JPG", ".png", ".pdf", ".docx", ".xlsx", ".txt", ".md", ".json", ".cpp", ".h",
      ".py", ".js", ".svg", ".ai", ".psd", ".mp4", ".mov", ".mp3", ".zip", ".pptx", ".csv",
      ".html", ".css", ".eml", ".sketch", ".indd", ".heic", ".log", ""};
  return w;
}

}  // namespace detail

// Builds the tree when missing and returns its root path. About one entry in twelve is a
// folder (as in /usr or a typical home folder); folders hang below a random earlier folder of
// depth at most kMaxDepth, so paths are mostly 4 to 7 levels deep; files are spread unevenly
// (most folders hold a handful, a few hold hundreds); about 4 % of names are not ASCII.
inline std::string generatedTree(std::size_t entries) {
  constexpr std::size_t kFolderShare = 12;  // one entry in twelve is a folder
  constexpr int kMaxDepth = 7;
  const std::string root = treeDir(entries);
  const std::string marker = root + "/.complete";
  if (::access(marker.c_str(), F_OK) == 0) return root;
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  std::fprintf(stderr, "building a tree of %zu entries in %s ...\n", entries, root.c_str());

  std::mt19937 rng(20240601);
  auto pick = [&](const std::vector<std::string>& v, std::size_t asciiCount) -> const std::string& {
    // The first asciiCount words are ASCII; the others are picked 4 % of the time.
    if (rng() % 100 < 4) return v[asciiCount + rng() % (v.size() - asciiCount)];
    return v[rng() % asciiCount];
  };
  struct Folder {
    std::string path;
    int depth;
  };
  std::vector<Folder> folders{{root, 0}};
  std::vector<std::size_t> open{0};  // folders that may still get subfolders
  const std::size_t folderCount = std::max<std::size_t>(entries / kFolderShare, 1);
  std::size_t made = 0;
  while (folders.size() < folderCount && made < entries) {
    std::size_t parentIndex = open[rng() % open.size()];
    Folder parent = folders[parentIndex];
    std::string name = pick(detail::folderWords(), detail::kAsciiFolderWords);
    if (rng() % 2) name.append(" ").append(std::to_string(2000 + rng() % 30));
    std::string path = parent.path + "/" + name;
    if (::mkdir(path.c_str(), 0755) != 0) continue;
    folders.push_back({path, parent.depth + 1});
    if (parent.depth + 1 < kMaxDepth) open.push_back(folders.size() - 1);
    ++made;
  }
  // Uneven shares: weight 1 for most folders, 4 for a quarter, 25 for one in twenty.
  std::vector<double> weight(folders.size());
  for (double& w : weight) {
    unsigned r = rng() % 100;
    w = r < 70 ? 1 : r < 95 ? 4 : 25;
  }
  std::vector<std::size_t> files(folders.size(), 0);
  std::discrete_distribution<std::size_t> share(weight.begin(), weight.end());
  for (std::size_t k = made; k < entries; ++k) ++files[share(rng)];
  for (std::size_t f = 0; f < folders.size(); ++f) {
    if (!files[f]) continue;
    int fd = ::open(folders[f].path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) continue;
    for (std::size_t k = 0; k < files[f]; ++k) {
      for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = pick(detail::filePrefixes(), detail::kAsciiFilePrefixes) +
                           std::to_string(rng() % 100000) + detail::fileExts()[rng() % detail::fileExts().size()];
        int h = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (h < 0) continue;
        if (rng() % 4 == 0) (void)::ftruncate(h, static_cast<off_t>(rng() % 100000));
        ::close(h);
        break;
      }
    }
    ::close(fd);
  }
  if (FILE* m = std::fopen(marker.c_str(), "w")) std::fclose(m);
  return root;
}

// What the bare walk saw: the same numbers the table would hold.
struct BareCount {
  std::size_t listed = 0;
  std::size_t folders = 0;
};

// The walk with nothing built: the same listing as the scan (opendir/readdir/statx relative to
// the directory, the same skipped names, read a folder at a time), the same folders walked into
// (not skipDirs, not bundles, not the home place's Library), and a stack of paths instead of a
// table.
// Lists one folder of the bare walk, counting it, and adds the subfolders walked into to `found`.
inline void bareList(const std::string& dir, bool top, bool isHome, FolderListing::Batch& batch,
                     BareCount& count, std::vector<std::pair<std::string, bool>>& found) {
  const auto& skip = RootIndex::skipDirs();
  ++count.folders;
  FolderListing::read(dir.c_str(), batch);
  for (std::size_t k = 0; k < batch.size(); ++k) {
    ++count.listed;
    std::string_view name = batch.name(k);
    if (!batch.status(k).isDir || Formats::isPackageName(name) || skip.count(name)) continue;
    if (isHome && top && name == "Library") continue;
    found.emplace_back(dir + "/" + std::string(name), false);
  }
}

inline BareCount bareWalk(const std::string& place, bool isHome) {
  BareCount count;
  FolderListing::Batch batch;
  std::vector<std::pair<std::string, bool>> stack{{place, true}};
  while (!stack.empty()) {
    auto [dir, top] = std::move(stack.back());
    stack.pop_back();
    bareList(dir, top, isHome, batch, count, stack);
  }
  return count;
}

// The same bare walk on `threads` threads taking folders from one shared stack, in no particular
// order: what the directory calls alone cost when spread over that many threads.
inline BareCount bareWalkParallel(const std::string& place, bool isHome, unsigned threads) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::pair<std::string, bool>> stack;
    unsigned busy = 0;
    BareCount count;
  } s;
  s.stack.emplace_back(place, true);
  auto work = [&] {
    FolderListing::Batch batch;
    BareCount mine;
    std::vector<std::pair<std::string, bool>> found;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
      s.wake.wait(lock, [&] { return !s.stack.empty() || s.busy == 0; });
      if (s.stack.empty()) break;
      auto [dir, top] = std::move(s.stack.back());
      s.stack.pop_back();
      ++s.busy;
      lock.unlock();
      bareList(dir, top, isHome, batch, mine, found);
      lock.lock();
      --s.busy;
      for (auto& f : found) s.stack.push_back(std::move(f));
      found.clear();
      s.wake.notify_all();
    }
    s.count.listed += mine.listed;
    s.count.folders += mine.folders;
  };
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < threads; ++k) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  return s.count;
}

using test::removeTree;

// Resident memory of this process in bytes.
inline std::size_t residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace qvn::bench

#pragma once
// One row of the folder history's lists (pinned, frequent, recent): a folder with what the
// history knows of it. Built only by FolderTracker when it rebuilds its lists.

#include <cstddef>
#include <functional>
#include <string>

namespace qvn {

struct FolderStat {
  std::string path;    // absolute folder path
  std::string name;    // FolderTracker::displayName(path)
  std::string crumbs;  // FolderTracker::crumbs(path)
  double last = 0;     // latest visit, seconds since 1970; 0 for a pinned folder never visited
  int visits = 0;      // kept visits; 0 for a pinned folder never visited
  double score = 0;    // decayed visit weight; 0 for a pinned folder never visited
  bool exists = false; // something exists at the path now (not only a folder)

  const std::string& id() const { return path; }
  bool operator==(const FolderStat&) const = default;
};

}  // namespace qvn

template <>
struct std::hash<qvn::FolderStat> {
  std::size_t operator()(const qvn::FolderStat& s) const noexcept {
    std::size_t h = std::hash<std::string>{}(s.path);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(s.name));
    mix(std::hash<std::string>{}(s.crumbs));
    mix(std::hash<double>{}(s.last));
    mix(std::hash<int>{}(s.visits));
    mix(std::hash<double>{}(s.score));
    mix(std::hash<bool>{}(s.exists));
    return h;
  }
};

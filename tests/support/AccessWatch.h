#pragma once
// Counts the opens and reads of one file (by inotify, so whoever does them): tells a file that
// was examined and refused from one that was read.

#include <string>

namespace qvn::test {

class AccessWatch {
 public:
  explicit AccessWatch(const std::string& path);
  ~AccessWatch();
  AccessWatch(const AccessWatch&) = delete;
  AccessWatch& operator=(const AccessWatch&) = delete;

  // Whether the watch is in place.
  bool watching() const { return wd_ >= 0; }
  // Opens and reads of the file since the watch began (or since the last reset()).
  int opens();
  int reads();
  void reset();

 private:
  void drain();

  int fd_ = -1;
  int wd_ = -1;
  int opens_ = 0;
  int reads_ = 0;
};

// Makes `path` a sparse file of `size` bytes: as large as that to every reader, taking no
// room on disk.
bool makeSparseFile(const std::string& path, long long size);

}  // namespace qvn::test

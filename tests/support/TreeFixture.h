#pragma once
// Fixture trees built at test time in a fresh temporary folder: names, sizes and modification
// times set by the test. Removal works for trees deeper than PATH_MAX and for folders whose
// permissions a test took away.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/RemoveTree.h"

namespace qvn::test {

class TreeFixture {
 public:
  TreeFixture();
  ~TreeFixture();
  TreeFixture(const TreeFixture&) = delete;
  TreeFixture& operator=(const TreeFixture&) = delete;

  // Absolute path of the tree's root folder (no trailing "/").
  const std::string& root() const { return root_; }
  // root() + "/" + rel, or root() for "".
  std::string path(std::string_view rel) const;

  // A folder (and missing parents); its modification time is set when `mtime` is not 0.
  void dir(std::string_view rel, std::int64_t mtime = 0);
  // A file of `size` bytes (and missing parent folders); mtime as above.
  void file(std::string_view rel, std::int64_t size = 0, std::int64_t mtime = 0);
  // A symbolic link at `rel` pointing to `target` (as given, not resolved).
  void link(std::string_view rel, std::string_view target);
  // Removes a file, link or whole folder.
  void remove(std::string_view rel);
  // Renames within the tree.
  void rename(std::string_view from, std::string_view to);
  void setMtime(std::string_view rel, std::int64_t mtime);
  void setMode(std::string_view rel, unsigned mode);

  // Status as the walk reads it (statx, no link following): whole seconds.
  struct Times {
    std::int64_t size, mtime, btime;
  };
  Times times(std::string_view rel) const;

 private:
  std::string root_;
};

// The names of a folder in the order the system lists them, without "." and "..".
std::vector<std::string> listNames(const std::string& path);

// While alive, this process lacks the capabilities that let root ignore file permissions, so
// a folder with mode 000 is unreadable even for root. active() is false when they could not be
// dropped (then a test of unreadable folders should skip).
class WithoutPermissionOverride {
 public:
  WithoutPermissionOverride();
  ~WithoutPermissionOverride();
  bool active() const { return active_; }

 private:
  bool active_ = false;
  bool dropped_ = false;
};

}  // namespace qvn::test

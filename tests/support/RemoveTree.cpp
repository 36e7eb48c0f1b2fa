#include "tests/support/RemoveTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <vector>

namespace qvn::test {

void removeTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  ::chmod(path.c_str(), 0700);
  // One descriptor at a time: go down into the first subfolder met, climb back with "..", and
  // list a folder again from its start after each removed subfolder.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return;
  std::vector<std::string> names;  // path from the tree's root down to the current folder
  std::set<std::string> stuck;      // folders that could not be removed: not entered again
  auto key = [&](const std::string& child) {
    std::string k;
    for (const std::string& n : names) k.append(n).push_back('/');
    return k + child;
  };
  for (;;) {
    DIR* dir = ::fdopendir(::dup(fd));
    std::string down;
    while (dir) {
      struct dirent* e = ::readdir(dir);
      if (!e) break;
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      struct stat cst;
      if (::fstatat(fd, e->d_name, &cst, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(cst.st_mode)) {
        ::fchmodat(fd, e->d_name, 0700, 0);
        if (::unlinkat(fd, e->d_name, AT_REMOVEDIR) == 0) continue;
        if (!stuck.empty() && stuck.count(key(e->d_name))) continue;
        down = e->d_name;
        break;
      }
      ::unlinkat(fd, e->d_name, 0);
    }
    if (dir) ::closedir(dir);
    if (!down.empty()) {
      int child = ::openat(fd, down.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (child < 0) break;
      ::close(fd);
      fd = child;
      names.push_back(down);
      continue;
    }
    if (names.empty()) break;
    int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    if (up < 0) return;
    fd = up;
    std::string name = names.back();
    names.pop_back();
    if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) stuck.insert(key(name));
  }
  ::close(fd);
  ::rmdir(path.c_str());
}

}  // namespace qvn::test

#pragma once
// Reading one directory with the C library's stream calls: the entry names in the order the
// system returns them, and the status of an entry relative to the open directory's descriptor,
// without following symbolic links. The stream is closed on destruction.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>

namespace qvn {

// What a walk needs of an entry. Times are whole seconds since 1970; `btime` is 0 when the
// file system reports no creation time. `dev` and `ino` identify the file itself (its device
// and inode number), so a folder put in the place of another of the same name is told apart.
struct EntryStatus {
  bool isDir = false;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  std::int64_t btime = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
};

class DirStream {
 public:
  explicit DirStream(const char* path) : dir_(::opendir(path)) {
    if (dir_) fd_ = ::dirfd(dir_);
  }
  ~DirStream() {
    if (dir_) ::closedir(dir_);
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;

  // False when the folder could not be opened (missing, not a folder, no permission, path too
  // long); such a stream lists nothing.
  bool isOpen() const { return dir_ != nullptr; }

  // The next entry's name (NUL-terminated, valid until the next call) and its byte length, or
  // nullptr at the end of the listing or on a read error.
  const char* next(std::size_t& length) {
    if (!dir_) return nullptr;
    struct dirent* e = ::readdir(dir_);
    if (!e) return nullptr;
    length = std::strlen(e->d_name);
    return e->d_name;
  }

  // Status of `name` inside this folder, without following a symbolic link and without asking
  // a network file system to sync. False when it cannot be read.
  bool statAt(const char* name, EntryStatus& out) const {
    struct statx sx;
    if (::statx(fd_, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_INO, &sx) != 0)
      return false;
    out.isDir = S_ISDIR(sx.stx_mode);
    out.size = static_cast<std::int64_t>(sx.stx_size);
    out.mtime = (sx.stx_mask & STATX_MTIME) ? sx.stx_mtime.tv_sec : 0;
    out.btime = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : 0;
    out.dev = (std::uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    out.ino = (sx.stx_mask & STATX_INO) ? sx.stx_ino : 0;
    return true;
  }

 private:
  DIR* dir_;
  int fd_ = -1;
};

}  // namespace qvn

#include "platform/StoredFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/Sys.h"

namespace qvn {
namespace {

constexpr std::size_t kReadStep = std::size_t(1) << 16;
// More kept copies than this means something else is wrong: stop looking for a free name.
constexpr int kMaxKeptCopies = 10000;

StoredFile::Status statusOfOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return StoredFile::Status::missing;
    case ENXIO:   // a socket, or a device without its driver
    case ENODEV:
      return StoredFile::Status::notRegular;
    default:
      return StoredFile::Status::unreadable;
  }
}

bool isFree(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Renames `from` to `to` unless `to` exists. EEXIST when it does.
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: look first (a narrow race, and only with another writer
  // of the same kept copies).
  if (!isFree(to)) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

UniqueFd StoredFile::openRegular(const std::string& path, Status& why, std::optional<struct stat>& examined) {
  examined.reset();
  UniqueFd fd = Sys::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) {
    why = statusOfOpenError(errno);
    return fd;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    why = Status::unreadable;
    return UniqueFd();
  }
  examined = st;
  if (!S_ISREG(st.st_mode)) {
    why = Status::notRegular;
    return UniqueFd();
  }
  why = Status::ok;
  return fd;
}

StoredFile::Stamp StoredFile::stampOf(const struct stat& st) {
  StoredFile::Stamp s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ctimeNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

StoredFile::Result StoredFile::read(const std::string& path, std::size_t maxBytes) {
  Result r;
  std::optional<struct stat> examined;
  UniqueFd fd = openRegular(path, r.status, examined);
  if (examined) r.stamp = stampOf(*examined);
  if (!fd) return r;
  const struct stat& st = *examined;
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    r.status = Status::tooLarge;
    return r;
  }

  // Sized from fstat, and read on until the end in case the file grew meanwhile.
  std::string out(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (out.size() >= maxBytes) {
        char probe;
        ssize_t n = Sys::read(fd.get(), &probe, 1);
        if (n == 0) break;
        r.status = n > 0 ? Status::tooLarge : Status::unreadable;
        return r;
      }
      out.resize(std::min(maxBytes, got + kReadStep));
    }
    ssize_t n = Sys::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0) {
      r.status = Status::unreadable;
      return r;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  r.bytes = std::move(out);
  r.status = Status::ok;
  return r;
}

std::optional<StoredFile::Stamp> StoredFile::stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stampOf(st);
}

std::optional<std::string> StoredFile::keepAside(const std::string& path) {
  for (int n = 1; n <= kMaxKeptCopies; ++n) {
    std::string to = path + ".damaged";
    if (n > 1) {
      to += '-';
      to += std::to_string(n);
    }
    if (renameNoReplace(path, to)) return to;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qvn

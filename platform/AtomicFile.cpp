/*
 * Writes files through a temporary sibling and a rename, and keeps private folders closed to other
 * users. Both write() overloads end in the piecewise one, which prepares the folder, fills the
 * temporary file, sets its mode, syncs it and only then renames it. makePrivateFolder() uses the
 * same folder helpers. removeLeftovers() knows stale files by the name pattern write() uses, so
 * the mark and the six random characters must stay in step in both.
 */
#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/StoredFile.h"

namespace qvn {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// write() may take fewer bytes than it was given, so the rest is offered again until nothing is
// left. An interrupted call is repeated, any other error ends the attempt.
bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kSharedFile = 0644;

// Makes the missing folders of `dir` with `mode` (less the umask), parents first. True when
// `dir` is a folder at the end.
bool makeFolders(const std::string& dir, mode_t mode) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::filesystem::path p(dir);
  if (p.has_parent_path() && p.parent_path() != p && !makeFolders(p.parent_path().string(), mode)) return false;
  if (::mkdir(dir.c_str(), mode) == 0) return true;
  // Someone else may have made the folder between the stat and the mkdir; that counts as success
  // if it really is a folder.
  return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes the group's and others' rights from an open file or folder of the user's.
void tighten(int fd, mode_t mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return;
  // The mask only takes rights away: a file of 0644 becomes 0600, but one of 0444 becomes 0400 and
  // does not gain the write right.
  if ((st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 07777 & mode);
}

// Tightens the folder `dir` to 0700 when it is the user's. Returns its descriptor (-1 when it
// cannot be opened as a folder).
int tightenFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) tighten(fd, kPrivateFolder);
  return fd;
}

}  // namespace

bool AtomicFile::makePrivateFolder(const std::string& dir) {
  if (!makeFolders(dir, kPrivateFolder)) return false;
  int dfd = tightenFolder(dir);
  if (dfd < 0) return false;
  // closedir() closes the descriptor given to fdopendir(), so the stream gets a duplicate and dfd
  // stays open for openat().
  if (DIR* d = ::fdopendir(::dup(dfd))) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
      // Some file systems report no entry type, so this may be a FIFO: O_NONBLOCK keeps the open
      // from waiting for a writer, and the fstat below decides.
      int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) tighten(fd, kPrivateFile);
      ::close(fd);
    }
    ::closedir(d);
  }
  ::close(dfd);
  return true;
}

bool AtomicFile::write(const std::string& path, std::string_view bytes, Access access) {
  return write(path, [bytes](const Sink& put) { return put(bytes); }, access);
}

bool AtomicFile::write(const std::string& path, const std::function<bool(const Sink&)>& fill,
                       Access access) {
  std::filesystem::path target(path);
  const bool owner = access == Access::owner;
  if (target.has_parent_path()) {
    const std::string dir = target.parent_path().string();
    if (owner) {
      // The result is not needed: without the folder, mkstemp() below fails and so does the write.
      makeFolders(dir, kPrivateFolder);
      int dfd = tightenFolder(dir);
      if (dfd >= 0) ::close(dfd);
    } else {
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
    }
  }
  std::string tmpl = path + std::string(kTemporaryMark) + "XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  // Mode and contents are settled before the rename, so the target's name never shows a
  // half-written file or one with the wrong rights.
  bool ok = fill([fd](std::string_view bytes) { return writeAll(fd, bytes); }) && fchmod(fd, owner ? kPrivateFile : kSharedFile) == 0 && fsync(fd) == 0;
  // The close stands first so that it also runs after a failure.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmpl.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmpl.c_str());
    return false;
  }
  // Make the rename itself durable.
  std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    // The new file is already in place here, so the result of this sync does not change the
    // answer.
    fsync(dfd);
    ::close(dfd);
  }
  return true;
}

std::optional<std::string> AtomicFile::read(const std::string& path, std::size_t maxBytes) {
  StoredFile::Result r = StoredFile::read(path, maxBytes);
  if (!r) return std::nullopt;
  return std::move(r.bytes);
}

std::optional<std::string_view> AtomicFile::temporaryOf(std::string_view name) {
  // mkstemp replaces the six X of the template with letters and digits.
  constexpr std::size_t kRandom = 6;
  // At least one character must precede the mark: ".tmp-Ab12Cd" has 5 + 6 = 11 characters and is
  // refused.
  if (name.size() <= kTemporaryMark.size() + kRandom) return std::nullopt;
  std::string_view random = name.substr(name.size() - kRandom);
  if (!std::all_of(random.begin(), random.end(), isAsciiAlnum)) return std::nullopt;
  std::string_view rest = name.substr(0, name.size() - kRandom);
  if (!rest.ends_with(kTemporaryMark)) return std::nullopt;
  return rest.substr(0, rest.size() - kTemporaryMark.size());
}

void AtomicFile::removeLeftovers(const std::string& path) {
  std::filesystem::path target(path);
  const std::string base = target.filename().string();
  const std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::optional<std::string_view> of = temporaryOf(e->d_name);
    // A temporary file still being written matches too, so this must not run during a write of the
    // same path.
    if (of && *of == base) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace qvn

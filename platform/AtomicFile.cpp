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

}  // namespace

bool AtomicFile::write(const std::string& path, std::string_view bytes) {
  std::filesystem::path target(path);
  std::error_code ec;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  std::string tmpl = path + std::string(kTemporaryMark) + "XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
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
    if (of && *of == base) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace qvn

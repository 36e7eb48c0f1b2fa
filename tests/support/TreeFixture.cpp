/*
 * Builds real files, folders and links under a fresh temporary folder that lives as long as the
 * fixture. Names are relative to that root and go through path(), and missing parent folders are
 * made for new items. Failed steps throw, mostly through check(), while removal is silent.
 * WithoutPermissionOverride stands apart: it takes from the calling thread the capabilities that
 * let root ignore permission bits, so that modes set by setMode have effect.
 */
#include "tests/support/TreeFixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace qvn::test {

namespace fs = std::filesystem;

namespace {

// The message is taken from errno, so ok must come from a call that sets it.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Sets access and modification time alike, in whole seconds. A symbolic link gets the time itself,
// not its target.
void setTime(const std::string& p, std::int64_t mtime) {
  struct timespec ts[2];
  ts[0].tv_sec = mtime;
  ts[0].tv_nsec = 0;
  ts[1] = ts[0];
  check(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW) == 0, "utimensat " + p);
}

}  // namespace

TreeFixture::TreeFixture() {
  std::string tmpl = (fs::temp_directory_path() / "qvn-tree-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  check(made != nullptr, "mkdtemp");
  root_ = made;
}

TreeFixture::~TreeFixture() { removeTree(root_); }

// An empty rel names the root itself, without a trailing slash.
std::string TreeFixture::path(std::string_view rel) const {
  return rel.empty() ? root_ : root_ + "/" + std::string(rel);
}

void TreeFixture::dir(std::string_view rel, std::int64_t mtime) {
  fs::create_directories(path(rel));
  // Zero leaves the time alone. Adding something to the folder later changes its time again, so
  // fill it first or call setMtime afterwards.
  if (mtime) setTime(path(rel), mtime);
}

void TreeFixture::file(std::string_view rel, std::int64_t size, std::int64_t mtime) {
  std::string p = path(rel);
  fs::create_directories(fs::path(p).parent_path());
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  check(fd >= 0, "open " + p);
  // Gives the file its size without writing data, so large sizes cost little; the content reads as
  // zeros.
  int rc = ::ftruncate(fd, size);
  ::close(fd);
  check(rc == 0, "ftruncate " + p);
  if (mtime) setTime(p, mtime);
}

// The target is stored as given and need not exist; a relative one is resolved from the link's own
// folder.
void TreeFixture::link(std::string_view rel, std::string_view target) {
  std::string p = path(rel);
  fs::create_directories(fs::path(p).parent_path());
  check(::symlink(std::string(target).c_str(), p.c_str()) == 0, "symlink " + p);
}

void TreeFixture::remove(std::string_view rel) { removeTree(path(rel)); }

void TreeFixture::rename(std::string_view from, std::string_view to) {
  check(::rename(path(from).c_str(), path(to).c_str()) == 0, "rename");
}

void TreeFixture::setMtime(std::string_view rel, std::int64_t mtime) { setTime(path(rel), mtime); }

void TreeFixture::setMode(std::string_view rel, unsigned mode) {
  check(::chmod(path(rel).c_str(), mode) == 0, "chmod");
}

TreeFixture::Times TreeFixture::times(std::string_view rel) const {
  struct statx sx;
  check(::statx(AT_FDCWD, path(rel).c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) == 0,
        "statx");
  // The birth time is 0 when the file system does not report one.
  return {static_cast<std::int64_t>(sx.stx_size), sx.stx_mtime.tv_sec,
          (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : 0};
}

// Names come in the order the system lists them, unsorted. A folder that cannot be opened gives an
// empty list, just like an empty one.
std::vector<std::string> listNames(const std::string& path) {
  std::vector<std::string> out;
  DIR* d = ::opendir(path.c_str());
  if (!d) return out;
  while (struct dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.emplace_back(e->d_name);
  ::closedir(d);
  return out;
}

namespace {

// Process id 0 means the calling thread. Version 3 of the interface needs two data structures,
// with capabilities 0 to 31 in the first.
bool capabilities(__user_cap_data_struct (&data)[2], bool set) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

constexpr std::uint32_t kOverrideBits =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

}  // namespace

WithoutPermissionOverride::WithoutPermissionOverride() {
  __user_cap_data_struct data[2];
  if (!capabilities(data, false)) return;
  if (data[0].effective & kOverrideBits) {
    // Only the effective set is reduced; the permitted set stays, which lets the destructor raise
    // the bits again.
    data[0].effective &= ~kOverrideBits;
    if (!capabilities(data, true)) return;
    dropped_ = true;
  }
  // Also reached when the thread had none of these bits; dropped_ then stays false and the
  // destructor changes nothing.
  active_ = true;
}

// Must run on the thread that ran the constructor, since capabilities belong to a thread.
WithoutPermissionOverride::~WithoutPermissionOverride() {
  if (!dropped_) return;
  __user_cap_data_struct data[2];
  if (!capabilities(data, false)) return;
  // The kernel refuses effective bits that are not permitted, hence the mask.
  data[0].effective |= kOverrideBits & data[0].permitted;
  capabilities(data, true);
}

}  // namespace qvn::test

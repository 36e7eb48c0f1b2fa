#include "platform/BlockDevice.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>

#include "platform/Sys.h"
#include "platform/Volumes.h"

namespace qvn {

namespace {

// The first character of a sysfs flag file: '0' or '1', or nullopt when it cannot be read.
std::optional<bool> readFlag(const std::string& file) {
  std::optional<std::string> text = Sys::readWhole(file, 16);
  if (!text || text->empty()) return std::nullopt;
  if ((*text)[0] == '0') return false;
  if ((*text)[0] == '1') return true;
  return std::nullopt;
}

bool exists(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0;
}

}  // namespace

std::optional<bool> BlockDevice::rotational(unsigned major, unsigned minor,
                                            const std::string& sysRoot) {
  // /sys/dev/block/MAJ:MIN links to the device's folder; a partition's folder sits inside its
  // disk's and has no queue of its own.
  const std::string link =
      sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  char* resolved = ::realpath(link.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string dir(resolved);
  std::free(resolved);
  if (std::optional<bool> own = readFlag(dir + "/queue/rotational")) return own;
  if (!exists(dir + "/partition")) return std::nullopt;
  return readFlag(dir + "/../queue/rotational");
}

std::optional<bool> BlockDevice::rotational(const std::string& path, const std::string& sysRoot,
                                            const std::string& mountInfo) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const unsigned maj = ::major(st.st_dev), min = ::minor(st.st_dev);
  if (maj != 0) return rotational(maj, min, sysRoot);
  // Device numbers of major 0 belong to no block device: memory and network file systems, and
  // those (btrfs) that give each subvolume a number of its own while their mount names the
  // device they live on.
  for (const Volume& v : Volumes::mounted(mountInfo, "")) {
    if (v.major != maj || v.minor != min || !v.source.starts_with("/dev/")) continue;
    struct stat dev {};
    if (::stat(v.source.c_str(), &dev) != 0 || !S_ISBLK(dev.st_mode)) return std::nullopt;
    return rotational(::major(dev.st_rdev), ::minor(dev.st_rdev), sysRoot);
  }
  return std::nullopt;
}

}  // namespace qvn

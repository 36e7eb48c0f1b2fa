#pragma once
// What the kernel tells of the disk behind a file system (sysfs): whether it rotates, so that
// walks know whether reading several folders at once pays or only makes the heads seek.

#include <optional>
#include <string>

namespace qvn {

struct BlockDevice {
  static constexpr const char* kSysRoot = "/sys";
  static constexpr const char* kMountInfo = "/proc/self/mountinfo";

  // Whether the disk holding `path` rotates: its block device's queue/rotational flag (for a
  // partition, the whole disk's). A file system on no block device of its own (a btrfs
  // subvolume, for one) is looked up through the device its mount names. nullopt when it
  // cannot be told: memory, network and FUSE file systems, or `path` cannot be examined.
  // `sysRoot` and `mountInfo` stand in for /sys and the mount table in tests.
  static std::optional<bool> rotational(const std::string& path,
                                        const std::string& sysRoot = kSysRoot,
                                        const std::string& mountInfo = kMountInfo);
  // The same for the block device numbered major:minor.
  static std::optional<bool> rotational(unsigned major, unsigned minor,
                                        const std::string& sysRoot = kSysRoot);
};

}  // namespace qvn

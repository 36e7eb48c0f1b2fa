// Whether a disk rotates, read from a stand-in sysfs tree laid out as the kernel's: device links
// under dev/block, whole disks with a queue, partitions inside their disk's folder.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>

#include "platform/BlockDevice.h"
#include "tests/support/TreeFixture.h"

namespace qvn {
namespace {

using test::TreeFixture;

// A disk folder (with its rotational flag when `flag` is not empty) and the dev/block link
// MAJ:MIN to `folder`.
void device(TreeFixture& sys, const std::string& folder, const std::string& number,
            const std::string& flag) {
  sys.dir(folder);
  if (!flag.empty()) {
    sys.dir(folder + "/queue");
    std::ofstream(sys.path(folder + "/queue/rotational")) << flag;
  }
  sys.dir("dev/block");
  sys.link("dev/block/" + number, "../../" + folder);
}

void partition(TreeFixture& sys, const std::string& folder, const std::string& number) {
  sys.dir(folder);
  std::ofstream(sys.path(folder + "/partition")) << "1\n";
  sys.link("dev/block/" + number, "../../" + folder);
}

TEST(BlockDevice, RotationalFlagOfDisksAndTheirPartitions) {
  TreeFixture sys;
  device(sys, "devices/pci0/block/sda", "8:0", "1\n");
  partition(sys, "devices/pci0/block/sda/sda2", "8:2");
  device(sys, "devices/pci0/nvme/block/nvme0n1", "259:0", "0\n");
  partition(sys, "devices/pci0/nvme/block/nvme0n1/nvme0n1p1", "259:1");
  device(sys, "devices/virtual/block/dm-0", "253:0", "0\n");
  device(sys, "devices/virtual/block/odd", "7:0", "x\n");
  device(sys, "devices/virtual/block/noqueue", "7:1", "");
  struct Case {
    unsigned major, minor;
    std::optional<bool> rotates;
  } cases[] = {
      {8, 0, true},          // a whole rotating disk
      {8, 2, true},          // its partition reads the disk's flag
      {259, 0, false},       // a solid-state disk
      {259, 1, false},       // and its partition
      {253, 0, false},       // a mapped device has a queue of its own
      {7, 0, std::nullopt},  // a flag that says neither
      {7, 1, std::nullopt},  // no queue and not a partition
      {9, 9, std::nullopt},  // no such device
  };
  for (const Case& c : cases)
    EXPECT_EQ(BlockDevice::rotational(c.major, c.minor, sys.root()), c.rotates)
        << c.major << ":" << c.minor;
}

TEST(BlockDevice, PathIsLookedUpByItsDevice) {
  TreeFixture sys, place;
  struct stat st {};
  ASSERT_EQ(::stat(place.root().c_str(), &st), 0);
  const unsigned maj = ::major(st.st_dev), min = ::minor(st.st_dev);
  const std::string number = std::to_string(maj) + ":" + std::to_string(min);
  // A mount table naming no block device for it: memory and network file systems.
  std::ofstream(sys.path("mountinfo"))
      << "30 1 " << number << " / / rw - tmpfs tmpfs rw\n";
  EXPECT_EQ(BlockDevice::rotational(place.path("absent"), sys.root(), sys.path("mountinfo")),
            std::nullopt);
  if (maj == 0) {
    EXPECT_EQ(BlockDevice::rotational(place.root(), sys.root(), sys.path("mountinfo")),
              std::nullopt);
    GTEST_SKIP() << "the test folder is on no block device";
  }
  device(sys, "devices/block/disk", number, "1\n");
  EXPECT_EQ(BlockDevice::rotational(place.root(), sys.root(), sys.path("mountinfo")), true);
}

}  // namespace
}  // namespace qvn

/*
 * Checks how the Linux mount table becomes a list of volumes, how those are classified and given
 * UUIDs, how GVFS share folders are listed and named, and how changes to either are reported. Most
 * cases pass their own table text, folders or container list as arguments, so results do not hang
 * on the machine; a few read the live table, and one mounts a real tmpfs. Temporary folders and
 * changed environment variables are owned by small local objects that undo them at the end of a
 * test. The watcher tests declare the loop and the counter before the watcher, because the watcher
 * uses both and must be destroyed first.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/ManualLoop.h"
#include "platform/MountWatcher.h"
#include "platform/RunLoop.h"
#include "platform/VolumeContainers.h"
#include "platform/Volumes.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

// Owns a fresh folder for the length of one test. The folder and all its contents go away with the
// object, so paths taken from it must not be used after that.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qvn-vol-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, which is why it needs a writable
    // buffer. The pointer it returns leads into tmpl, so path_ has to copy the text before tmpl
    // goes out of scope.
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The error_code form does not report a failed removal by throwing, which from a destructor
    // would end the program. Symbolic links inside are removed themselves and not followed, so
    // links to device paths leave their targets alone.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void writeFile(const fs::path& p, const std::string& text) {
  // An ofstream does not make folders, so the parents must exist first. The unnamed stream in the
  // next statement is closed as that statement ends, so the text can be read as soon as the
  // function returns.
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// ---- Escapes ---------------------------------------------------------------------------------

struct EscapeCase {
  const char* in;
  const char* out;
};

class UnescapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(UnescapeTest, DecodesOctalEscapesOnly) { EXPECT_EQ(Volumes::unescape(GetParam().in), GetParam().out); }

// An escape is a backslash and exactly three octal digits that fit in one byte: \134 is 1*64 + 3*8
// + 4 = 92, a backslash, while \400 would be 256 and stays as it is. Anything incomplete is also
// kept literally. The doubled backslashes are C++ spelling; the input holds one. Rows are named by
// index because texts such as "a\tb" cannot be test names.
INSTANTIATE_TEST_SUITE_P(Table, UnescapeTest,
                         ::testing::Values(EscapeCase{"/media/ann/USB\\040STICK", "/media/ann/USB STICK"},
                                           EscapeCase{"a\\011b", "a\tb"}, EscapeCase{"a\\012b", "a\nb"},
                                           EscapeCase{"back\\134slash", "back\\slash"},
                                           EscapeCase{"\\040\\040", "  "}, EscapeCase{"plain", "plain"},
                                           EscapeCase{"bad\\08x", "bad\\08x"},     // 8 is not octal
                                           EscapeCase{"short\\04", "short\\04"},   // too short
                                           EscapeCase{"end\\", "end\\"},           // lone backslash
                                           EscapeCase{"big\\400", "big\\400"},     // beyond one byte
                                           EscapeCase{"", ""}),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) { return "Case" + std::to_string(info.index); });

// ---- Mount table ----------------------------------------------------------------------------

const char* kMountInfo =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "24 22 0:22 / /sys rw,nosuid shared:2 - sysfs sysfs rw\n"
    "25 24 0:23 / /sys/fs/cgroup rw shared:4 - cgroup2 cgroup2 rw\n"
    "26 22 0:24 / /run rw,nosuid,nodev shared:5 - tmpfs tmpfs rw,size=1620k\n"
    "27 22 8:1 / /boot/efi rw,relatime shared:6 - vfat /dev/sda1 rw,fmask=0077\n"
    "28 22 8:17 / /media/ann/USB\\040STICK rw,nosuid,nodev shared:7 master:3 - exfat /dev/sdb1 rw\n"
    "29 22 0:50 / /mnt/share rw,relatime shared:8 - nfs4 server:/export rw,vers=4.2\n"
    "30 22 0:51 / /media/ann/remote rw,nosuid - fuse.sshfs ann@host:/home rw,user_id=1000\n"
    "31 22 11:0 / /run/media/bob/CDROM ro,nosuid shared:9 - iso9660 /dev/sr0 ro\n"
    "32 22 8:33 / /mnt/backup rw shared:10 - ext4 /dev/sdc1 ro\n"
    "33 22 0:60 / /snap/core/1 ro,nodev shared:11 - squashfs /dev/loop0 ro\n"
    "34 22 0:61 / /home/ann/.cache/doc rw - fuse.portal portal rw\n"
    "35 22 8:49 / /mnt/backup rw shared:12 - xfs /dev/sdd1 rw\n"  // hides 32
    "36 22 0:62 / /Volumes/Share rw - cifs //nas/share rw\n"
    "37 22 0:63 / /mnt/rclone rw - fuse.rclone gdrive: rw\n"
    "garbage line\n"
    "38 22 8:65 / /mnt/nodash rw shared:13 ext4 /dev/sde1 rw\n"      // no separator
    "39 22 x:y / /mnt/baddev rw - ext4 /dev/sdf1 rw\n"               // bad device number
    "40 22 8:80 / relative rw - ext4 /dev/sdg1 rw\n"                 // not absolute
    "41 22 8:81 / /mnt/notype rw -\n"                                // nothing after "-"
    "\n";

struct VolumeCase {
  const char* mountPoint;
  const char* fsType;
  const char* source;
  // The rows fill these six flags by position. Changing their order here would still compile and
  // silently move every expectation to another flag.
  bool root, readOnly, browsable, local, internal, hidden;
};

class ParsedVolumes : public ::testing::TestWithParam<VolumeCase> {
 protected:
  // Parses the text anew for every case, so the cases share nothing but the constant table.
  static std::vector<Volume> volumes() { return Volumes::parse(kMountInfo, ""); }
};

TEST_P(ParsedVolumes, ResourceValues) {
  const VolumeCase& c = GetParam();
  std::vector<Volume> all = volumes();
  // Takes the first match, so it also guards the rule for covered mounts: if the parser kept both
  // /mnt/backup entries, this would find the ext4 one and the check for xfs would fail.
  auto it = std::find_if(all.begin(), all.end(), [&](const Volume& v) { return v.mountPoint == c.mountPoint; });
  // Has to be an ASSERT, because the checks below dereference the iterator.
  ASSERT_NE(it, all.end()) << c.mountPoint;
  EXPECT_EQ(it->fsType, c.fsType);
  EXPECT_EQ(it->source, c.source);
  EXPECT_EQ(it->isRootFileSystem, c.root);
  EXPECT_EQ(it->readOnly, c.readOnly);
  EXPECT_EQ(it->browsable, c.browsable);
  EXPECT_EQ(it->local, c.local);
  EXPECT_EQ(it->internal, c.internal);
  EXPECT_EQ(it->hidden, c.hidden);
  EXPECT_EQ(it->uuid, "");
}

// The flags follow separate rules. Pseudo types such as proc, tmpfs and squashfs are not
// browsable. Network types are not local. A mount below /media/<user>/, /run/media/<user>/, /mnt/
// or /Volumes/ is not internal, so /mnt/backup is local yet not internal, while /boot/efi is both.
// The one hidden row has a dot folder, .cache, in its path and is still browsable. The name
// /media/ann/USB STICK shows that escapes are decoded before the mount point is stored.
INSTANTIATE_TEST_SUITE_P(
    Table, ParsedVolumes,
    ::testing::Values(
        // mount point, type, source, root, ro, browsable, local, internal, hidden
        VolumeCase{"/", "ext4", "/dev/sda2", true, false, true, true, true, false},
        VolumeCase{"/proc", "proc", "proc", false, false, false, true, true, false},
        VolumeCase{"/sys/fs/cgroup", "cgroup2", "cgroup2", false, false, false, true, true, false},
        VolumeCase{"/run", "tmpfs", "tmpfs", false, false, false, true, true, false},
        VolumeCase{"/boot/efi", "vfat", "/dev/sda1", false, false, true, true, true, false},
        VolumeCase{"/media/ann/USB STICK", "exfat", "/dev/sdb1", false, false, true, true, false, false},
        VolumeCase{"/mnt/share", "nfs4", "server:/export", false, false, true, false, false, false},
        VolumeCase{"/media/ann/remote", "fuse.sshfs", "ann@host:/home", false, false, true, false, false, false},
        VolumeCase{"/run/media/bob/CDROM", "iso9660", "/dev/sr0", false, true, true, true, false, false},
        VolumeCase{"/snap/core/1", "squashfs", "/dev/loop0", false, true, false, true, true, false},
        VolumeCase{"/home/ann/.cache/doc", "fuse.portal", "portal", false, false, true, true, true, true},
        VolumeCase{"/mnt/backup", "xfs", "/dev/sdd1", false, false, true, true, false, false},
        VolumeCase{"/Volumes/Share", "cifs", "//nas/share", false, false, true, false, false, false},
        VolumeCase{"/mnt/rclone", "fuse.rclone", "gdrive:", false, false, true, false, false, false}),
    [](const ::testing::TestParamInfo<VolumeCase>& info) { return "Line" + std::to_string(info.index); });

TEST(Volumes, KeepsTableOrderDropsHiddenMountsAndMalformedLines) {
  std::vector<Volume> all = Volumes::parse(kMountInfo, "");
  std::vector<std::string> points;
  for (const Volume& v : all) points.push_back(v.mountPoint);
  EXPECT_EQ(points, (std::vector<std::string>{"/", "/proc", "/sys", "/sys/fs/cgroup", "/run", "/boot/efi",
                                              "/media/ann/USB STICK", "/mnt/share", "/media/ann/remote",
                                              "/run/media/bob/CDROM", "/snap/core/1", "/home/ann/.cache/doc",
                                              "/mnt/backup", "/Volumes/Share", "/mnt/rclone"}));
  // "8:2" is split into two numbers. The options come from before the "-" and the superOptions
  // from the end of the line; the optional field "shared:1" between them belongs to neither.
  EXPECT_EQ(all[0].major, 8u);
  EXPECT_EQ(all[0].minor, 2u);
  EXPECT_EQ(all[0].options, "rw,relatime");
  EXPECT_EQ(all[0].superOptions, "rw,errors=remount-ro");
}

TEST(Volumes, ReadOnlyComesFromEitherOptionList) {
  // Line a is read-only through its mount options and line b through the options after the source.
  // Line c has "ro" only as the value of rootcontext and errors, so a plain substring search would
  // wrongly match it.
  std::vector<Volume> v = Volumes::parse(
      "1 0 8:1 / /mnt/a ro - ext4 /dev/a rw\n"
      "2 0 8:2 / /mnt/b rw - ext4 /dev/b ro\n"
      "3 0 8:3 / /mnt/c rw,rootcontext=ro - ext4 /dev/c rw,errors=ro\n",
      "");
  // Stops the test on a wrong count, since the lines below index the vector without a check.
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(v[0].readOnly);
  EXPECT_TRUE(v[1].readOnly);
  EXPECT_FALSE(v[2].readOnly);  // "ro" must be a whole option
}

TEST(Volumes, EmptyOrUnreadableTableGivesNoVolumes) {
  EXPECT_TRUE(Volumes::parse("", "").empty());
  // A table that cannot be opened gives the same empty list as an empty one and raises no error,
  // so a caller cannot tell the two apart by the result.
  EXPECT_TRUE(Volumes::mounted("/nonexistent/mountinfo", "").empty());
}

TEST(Volumes, ReadsThisProcesssMountTable) {
  std::vector<Volume> all = Volumes::mounted();
  ASSERT_FALSE(all.empty());
  // Uses /proc as a mount that a running Linux system can be expected to have; the rest of the
  // live table is left unchecked because it differs between machines.
  auto proc = std::find_if(all.begin(), all.end(), [](const Volume& v) { return v.mountPoint == "/proc"; });
  ASSERT_NE(proc, all.end());
  EXPECT_FALSE(proc->browsable);
}

// ---- Types and containers -------------------------------------------------------------------

struct TypeCase {
  const char* type;
  bool network, pseudo;
};

class TypeTable : public ::testing::TestWithParam<TypeCase> {};

// The two questions are asked separately. A type may be neither, as ext4 and fuseblk are, but no
// row here is both.
TEST_P(TypeTable, Classifies) {
  EXPECT_EQ(Volumes::isNetworkType(GetParam().type), GetParam().network) << GetParam().type;
  EXPECT_EQ(Volumes::isPseudoType(GetParam().type), GetParam().pseudo) << GetParam().type;
}

// Types are matched as whole names, not by their beginning: "fuse.sshfs" is a network type and
// "fuse.sshfsx" is not, and "procfs" is not taken for "proc".
INSTANTIATE_TEST_SUITE_P(
    Table, TypeTable,
    ::testing::Values(TypeCase{"ext4", false, false}, TypeCase{"btrfs", false, false}, TypeCase{"vfat", false, false},
                      TypeCase{"fuseblk", false, false}, TypeCase{"nfs", true, false}, TypeCase{"nfs4", true, false},
                      TypeCase{"cifs", true, false}, TypeCase{"smb3", true, false}, TypeCase{"smbfs", true, false},
                      TypeCase{"9p", true, false}, TypeCase{"afs", true, false}, TypeCase{"ceph", true, false},
                      TypeCase{"glusterfs", true, false}, TypeCase{"davfs", true, false},
                      TypeCase{"fuse.sshfs", true, false}, TypeCase{"fuse.rclone", true, false},
                      TypeCase{"fuse.s3fs", true, false}, TypeCase{"fuse.sshfsx", false, false},
                      TypeCase{"proc", false, true}, TypeCase{"sysfs", false, true}, TypeCase{"tmpfs", false, true},
                      TypeCase{"devtmpfs", false, true}, TypeCase{"cgroup", false, true},
                      TypeCase{"cgroup2", false, true}, TypeCase{"overlay", false, true},
                      TypeCase{"squashfs", false, true}, TypeCase{"autofs", false, true},
                      TypeCase{"debugfs", false, true}, TypeCase{"tracefs", false, true},
                      TypeCase{"securityfs", false, true}, TypeCase{"pstore", false, true},
                      TypeCase{"bpf", false, true}, TypeCase{"mqueue", false, true},
                      TypeCase{"hugetlbfs", false, true}, TypeCase{"fusectl", false, true},
                      TypeCase{"binfmt_misc", false, true}, TypeCase{"configfs", false, true},
                      TypeCase{"efivarfs", false, true}, TypeCase{"nsfs", false, true},
                      TypeCase{"ramfs", false, true}, TypeCase{"rpc_pipefs", false, true},
                      TypeCase{"devpts", false, true}, TypeCase{"procfs", false, false}),
    [](const ::testing::TestParamInfo<TypeCase>& info) {
      std::string name = info.param.type;
      // Test names may hold only letters, digits and underscores, so "fuse.sshfs" becomes
      // "fuse_sshfs". The cast matters because isalnum is undefined for negative char values. Two
      // types that differ only in such a character would end up with the same name and clash.
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

struct ContainerCase {
  const char* path;
  // Includes the closing slash; the empty text means that the path lies in no container.
  const char* prefix;
};

class ContainerTable : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerTable, FindsThePrefix) {
  EXPECT_EQ(Volumes::containerPrefix(GetParam().path), GetParam().prefix) << GetParam().path;
  // Wrapped in std::string so that the texts are compared; with two plain C strings != would
  // compare addresses. It ties both functions together: a path is under a container exactly when
  // it has a prefix.
  EXPECT_EQ(Volumes::isUnderContainer(GetParam().path), std::string(GetParam().prefix) != "");
}

// A prefix counts only if a non-empty name follows it, so "/media/ann/" is still the container and
// "/media/ann/USB" is the first path inside. Under /media and /run/media the user folder belongs
// to the prefix, and an empty one, as in "/media//USB", does not match. /mnt and /Volumes have no
// user level. The match starts at the root, which rules out "/home/ann/mnt/x", and ends at a
// slash, which rules out "/mntx/data".
INSTANTIATE_TEST_SUITE_P(
    Table, ContainerTable,
    ::testing::Values(ContainerCase{"/media/ann/USB", "/media/ann/"},
                      ContainerCase{"/media/ann/USB/Photos/2024", "/media/ann/"},
                      ContainerCase{"/media/ann", ""}, ContainerCase{"/media/ann/", ""},
                      ContainerCase{"/media//USB", ""}, ContainerCase{"/media/", ""},
                      ContainerCase{"/run/media/bob/Disk", "/run/media/bob/"},
                      ContainerCase{"/run/media/bob", ""}, ContainerCase{"/run/user/1000/x", ""},
                      ContainerCase{"/mnt/data", "/mnt/"}, ContainerCase{"/mnt/data/sub", "/mnt/"},
                      ContainerCase{"/mnt", ""}, ContainerCase{"/mnt/", ""}, ContainerCase{"/mnt//x", ""},
                      ContainerCase{"/mntx/data", ""}, ContainerCase{"/Volumes/Backup", "/Volumes/"},
                      ContainerCase{"/home/ann/mnt/x", ""}, ContainerCase{"/", ""}, ContainerCase{"", ""}),
    [](const ::testing::TestParamInfo<ContainerCase>& info) { return "Case" + std::to_string(info.index); });

// ---- UUIDs ----------------------------------------------------------------------------------

TEST(Volumes, UuidComesFromTheLinkToTheSourceDevice) {
  TempDir t;
  fs::path byUuid = t.path() / "by-uuid";
  fs::path devs = t.path() / "devs";
  fs::create_directories(byUuid);
  fs::create_directories(devs);
  // Only dm-0 is created as a file, since the mapper link below must lead to something. sdb1 is
  // never created, so the second UUID also shows that a link counts when its target is missing.
  writeFile(devs / "dm-0", "");
  fs::create_directories(t.path() / "mapper");
  // The target is relative to the mapper folder and so means devs/dm-0. The table names the device
  // as mapper/vg-root and the UUID link names devs/dm-0, so they match only once both are followed
  // to the same file.
  fs::create_symlink("../devs/dm-0", t.path() / "mapper" / "vg-root");
  fs::create_symlink("/dev/sda2", byUuid / "1111-AAAA");         // absolute target
  // Read from inside by-uuid, "../devs/sdb1" is devs/sdb1 in the temporary folder, the very path
  // the second table line gives as its source. Resolved against the working directory it would
  // match nothing.
  fs::create_symlink("../devs/sdb1", byUuid / "2222-BBBB");      // relative to the folder
  fs::create_symlink("../devs/dm-0", byUuid / "3333-CCCC");      // found through a mapper link
  fs::create_symlink("/dev/other", byUuid / ".hidden");          // ignored
  writeFile(byUuid / "plainfile", "");                            // not a link: ignored
  std::string text = "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n"
                     "2 1 8:17 / /media/ann/USB rw - exfat " + (devs / "sdb1").string() + " rw\n"
                     "3 1 253:0 / /mnt/lvm rw - ext4 " + (t.path() / "mapper" / "vg-root").string() + " rw\n"
                     "4 1 8:33 / /mnt/none rw - ext4 /dev/sdz9 rw\n"
                     "5 1 0:40 / /mnt/net rw - nfs server:/x rw\n";
  // The last two lines have no UUID for different reasons: no link leads to /dev/sdz9, and the nfs
  // source is a server path and not a device. Both must still be listed, with the uuid left empty.
  std::vector<Volume> v = Volumes::parse(text, byUuid.string());
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0].uuid, "1111-AAAA");
  EXPECT_EQ(v[1].uuid, "2222-BBBB");
  EXPECT_EQ(v[2].uuid, "3333-CCCC");
  EXPECT_EQ(v[3].uuid, "");
  EXPECT_EQ(v[4].uuid, "");
  // A missing folder gives no UUIDs at all.
  EXPECT_EQ(Volumes::parse(text, (t.path() / "nothing").string())[0].uuid, "");
}

TEST(Volumes, UuidForPathMatchesTheDeviceNumber) {
  TempDir t;
  // The word struct is needed because a function named stat exists as well and hides the type.
  struct stat st {};
  ASSERT_EQ(stat(t.path().c_str(), &st), 0);
  fs::path byUuid = t.path() / "by-uuid";
  fs::create_directories(byUuid);
  fs::create_symlink("/dev/fixture-disk", byUuid / "ABCD-1234");
  // Builds a table line with the device number of the folder the test really runs in; if that were
  // 8:2, the line would begin "1 0 8:2 / /fixture". The mount point /fixture is not a parent of
  // the folder, so a match can come only from the number and not from the path.
  std::string line = "1 0 " + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) +
                     " / /fixture rw - ext4 /dev/fixture-disk rw\n";
  // The line for another device comes first, so a lookup that simply took the first entry would
  // give the wrong answer.
  writeFile(t.path() / "mountinfo", "9 0 250:250 / /other rw - ext4 /dev/other rw\n" + line);
  std::string mi = (t.path() / "mountinfo").string();
  // The path leads to its device number, the number to the table line, the line's source to the
  // link, and the link's name is the UUID. The two checks below break this chain at the path and
  // at the table; either way the answer is an empty text and not an error.
  EXPECT_EQ(Volumes::uuidForPath(t.path().string(), mi, byUuid.string()), "ABCD-1234");
  EXPECT_EQ(Volumes::uuidForPath((t.path() / "missing").string(), mi, byUuid.string()), "");
  EXPECT_EQ(Volumes::uuidForPath(t.path().string(), (t.path() / "nomountinfo").string(), byUuid.string()), "");
}

// ---- Mount changes --------------------------------------------------------------------------

TEST(MountWatcher, MissingTableLeavesItIdle) {
  ManualLoop loop;
  MountWatcher w(loop, [] {}, "/nonexistent/mountinfo");
  EXPECT_FALSE(w.active());
  // Stopping a watcher that never became active must be allowed, so owners need not check active()
  // first.
  w.stop();
}

TEST(MountWatcher, StartsAndStopsOnTheRealTable) {
  ManualLoop loop;
  int calls = 0;
  {
    // The inner block destroys the watcher while the loop lives on. A callback left in the loop
    // would then run in runPending() below, with its watcher already gone, and would show up in
    // calls.
    MountWatcher w(loop, [&] { ++calls; });
    EXPECT_TRUE(w.active());
    w.stop();
    w.stop();  // twice is harmless
  }
  loop.runPending();  // anything posted before stop() is not delivered afterwards
  EXPECT_EQ(calls, 0);
}

// Needs the right to mount (root in a private mount namespace); skipped otherwise.
TEST(MountWatcher, ReportsAMountAndAnUnmount) {
  TempDir t;
  fs::path point = t.path() / "point";
  fs::create_directories(point);
  // The loop and the counter stand before the watcher because locals are destroyed in reverse
  // order, and the callback refers to calls until the watcher is gone.
  RunLoop loop;
  int calls = 0;
  MountWatcher w(loop, [&] { ++calls; });
  ASSERT_TRUE(w.active());
  // A tmpfs needs no disk or image file, only the right to mount. The watcher is already active at
  // this point, so the change cannot happen before anyone is looking.
  if (::mount("qvn-test", point.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount here (errno " << errno << ")";
  // The results are only stored until the mount is undone. A failing ASSERT here would leave the
  // test with the tmpfs still mounted, and TempDir could not remove the folder.
  bool sawMount = loop.runUntil([&] { return calls >= 1; }, 30);
  // Remembers the count reached so far because one mount may be reported more than once. The
  // unmount is then recognised by growth beyond it and not by a fixed total.
  int afterMount = calls;
  bool listed = false;
  // Reads the live table after the report, so the listing must already contain the new mount.
  // tmpfs is a pseudo type, hence not browsable.
  for (const Volume& v : Volumes::mounted())
    if (v.mountPoint == point.string()) listed = (v.fsType == "tmpfs" && !v.browsable);
  ::umount2(point.c_str(), MNT_DETACH);
  EXPECT_TRUE(sawMount);
  EXPECT_TRUE(listed);
  EXPECT_TRUE(loop.runUntil([&] { return calls > afterMount; }, 30));
}

// ---- GVFS shares ----------------------------------------------------------------------------

struct ShareNameCase {
  const char* name;
  const char* folder;
  // Expected text as UTF-8 bytes. In the repaired row the literal is split after \xBD because a
  // hex escape takes in every hex digit that follows and would swallow the "b".
  const char* shown;
};

class GvfsShareNames : public ::testing::TestWithParam<ShareNameCase> {};

TEST_P(GvfsShareNames, NameTheShareAndItsMachine) {
  EXPECT_EQ(Volumes::gvfsShareName(GetParam().folder), GetParam().shown) << GetParam().folder;
}

// The folder name is a scheme, a colon and key=value pairs; other keys such as domain or ssl are
// passed over. The thing shared comes from share, volume, prefix or user, the machine from server
// or host. For the dav row %2Fremote.php%2Fwebdav%2F decodes to /remote.php/webdav/, whose last
// part gives "webdav on cloud.example.org". A "%" without two hex digits stays, and the byte FF,
// which is not valid UTF-8, becomes U+FFFD. Without a machine the folder name is shown unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, GvfsShareNames,
    ::testing::Values(
        ShareNameCase{"SmbShare", "smb-share:server=nas,share=photos", "photos on nas"},
        ShareNameCase{"SmbShareWithDomainAndUser", "smb-share:domain=WORK,server=nas,share=photos,user=ann",
                      "photos on nas"},
        ShareNameCase{"EscapedShare", "smb-share:server=nas,share=my%20photos", "my photos on nas"},
        ShareNameCase{"EscapedUtf8", "smb-share:server=nas,share=caf%C3%A9", "caf\xC3\xA9 on nas"},
        ShareNameCase{"BadEscapeKept", "smb-share:server=nas,share=100%", "100% on nas"},
        ShareNameCase{"EscapeNotUtf8Repaired", "smb-share:server=nas,share=a%FFb", "a\xEF\xBF\xBD" "b on nas"},
        ShareNameCase{"AfpVolume", "afp-volume:host=mac.local,user=ann,volume=Backup", "Backup on mac.local"},
        ShareNameCase{"DavPrefix", "dav:host=cloud.example.org,prefix=%2Fremote.php%2Fwebdav%2F,ssl=true",
                      "webdav on cloud.example.org"},
        ShareNameCase{"SftpUser", "sftp:host=pi,user=ann", "ann on pi"},
        ShareNameCase{"HostAlone", "ftp:host=ftp.example.org", "ftp.example.org"},
        ShareNameCase{"SmbServer", "smb-server:server=nas", "nas"},
        ShareNameCase{"EmptyValuesIgnored", "smb-share:server=nas,share=", "nas"},
        ShareNameCase{"NoMachine", "smb-share:share=photos", "smb-share:share=photos"},
        ShareNameCase{"NotGvfsForm", "photos", "photos"},
        ShareNameCase{"LeadingColon", ":server=nas", ":server=nas"},
        ShareNameCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<ShareNameCase>& info) { return std::string(info.param.name); });

TEST(GvfsShares, EveryVisibleFolderIsANetworkVolumeInNameOrder) {
  TempDir t;
  fs::path gvfs = t.path() / "gvfs";
  // ".hidden" is a folder like the others and must be left out for its leading dot alone; the text
  // file written below must be left out because it is not a folder.
  for (const char* name : {"smb-share:server=nas,share=photos", "sftp:host=pi,user=ann", "Zed", ".hidden"})
    fs::create_directories(gvfs / name);
  writeFile(gvfs / "not-a-share.txt", "x");
  // The slash at the end must not show up in the results: the expected paths are joined without a
  // double slash.
  std::vector<Volume> shares = Volumes::gvfsShares(gvfs.string() + "/");
  std::vector<std::string> points;
  for (const Volume& v : shares) {
    points.push_back(v.mountPoint);
    // These checks would pass on an empty list, so they mean something only together with the
    // comparison of points below.
    EXPECT_FALSE(v.local) << v.mountPoint;
    EXPECT_FALSE(v.internal) << v.mountPoint;
    EXPECT_FALSE(v.readOnly) << v.mountPoint;
    EXPECT_TRUE(v.browsable) << v.mountPoint;
    EXPECT_FALSE(v.isRootFileSystem) << v.mountPoint;
  }
  // The order is case-sensitive: "Z" is 0x5A and "s" is 0x73, so Zed comes first, where a
  // case-blind order would put it last. "sftp" precedes "smb-share" because f sorts before m.
  EXPECT_EQ(points, (std::vector<std::string>{(gvfs / "Zed").string(),
                                              (gvfs / "sftp:host=pi,user=ann").string(),
                                              (gvfs / "smb-share:server=nas,share=photos").string()}));
}

TEST(GvfsShares, NoFolderGivesNoShares) {
  TempDir t;
  EXPECT_TRUE(Volumes::gvfsShares("").empty());
  EXPECT_TRUE(Volumes::gvfsShares((t.path() / "missing").string()).empty());
  writeFile(t.path() / "file", "x");
  // A path that exists but is a plain file is treated like a missing folder: no shares and no
  // exception.
  EXPECT_TRUE(Volumes::gvfsShares((t.path() / "file").string()).empty());
}

// Sets an environment variable for one test and restores it afterwards.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // Copies the old text at once, because the pointer from getenv may no longer be valid after
    // the setenv or unsetenv below.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // Restores the exact earlier state: a variable that was set, even to an empty text, is set
  // again, and one that did not exist is removed.
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Keeps the pointer and not a copy, so the name must outlive the object; string literals, as
  // used here, do.
  const char* name_;
  // Empty optional means the variable was not set, which an empty string alone could not tell from
  // a variable set to nothing.
  std::optional<std::string> old_;
};

struct RuntimeCase {
  const char* name;
  const char* runtime;  // nullptr: unset
  const char* gvfs;
};

class GvfsFolder : public ::testing::TestWithParam<RuntimeCase> {};

TEST_P(GvfsFolder, ComesFromTheRuntimeFolder) {
  // The object needs a name: an unnamed one would be destroyed at the end of this statement and
  // would restore the variable before gvfsFolder() reads it.
  EnvVar runtime("XDG_RUNTIME_DIR", GetParam().runtime);
  EXPECT_EQ(VolumeContainers::gvfsFolder(), GetParam().gvfs);
}

// All slashes at the end are removed before "/gvfs" is added, so "/run/user/1000//" gives
// "/run/user/1000/gvfs". The root alone still counts as a folder and gives "/gvfs", unlike an
// empty value. A relative path is refused, as it would depend on the working directory.
INSTANTIATE_TEST_SUITE_P(
    Table, GvfsFolder,
    ::testing::Values(RuntimeCase{"Set", "/run/user/1000", "/run/user/1000/gvfs"},
                      RuntimeCase{"TrailingSlash", "/run/user/1000//", "/run/user/1000/gvfs"},
                      RuntimeCase{"Root", "/", "/gvfs"},
                      RuntimeCase{"Unset", nullptr, ""}, RuntimeCase{"Empty", "", ""},
                      RuntimeCase{"Relative", "run/user/1000", ""}),
    [](const ::testing::TestParamInfo<RuntimeCase>& info) { return std::string(info.param.name); });

struct InShareCase {
  const char* path;
  bool inShare;
};

class InGvfsShare : public ::testing::TestWithParam<InShareCase> {};

// Asks the same question with the folder written without and with a final slash, and then with the
// folder taken from the environment; the answers must agree. With no GVFS folder at all, no path
// is in a share.
TEST_P(InGvfsShare, OnlyPathsAtOrBelowAShareFolder) {
  const std::string gvfs = "/run/user/1000/gvfs";
  EXPECT_EQ(VolumeContainers::isInGvfsShare(GetParam().path, gvfs), GetParam().inShare) << GetParam().path;
  EXPECT_EQ(VolumeContainers::isInGvfsShare(GetParam().path, gvfs + "/"), GetParam().inShare) << GetParam().path;
  EXPECT_FALSE(VolumeContainers::isInGvfsShare(GetParam().path, "")) << GetParam().path;
  // Must stand before the last check, whose call leaves out the folder and so depends on this
  // variable.
  EnvVar runtime("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(VolumeContainers::isInGvfsShare(GetParam().path), GetParam().inShare) << GetParam().path;
}

// The first name after "gvfs/" decides: it must not be empty and must not begin with a dot. The
// GVFS folder itself is therefore not in a share, and "gvfs//x" fails for its empty name. Deeper
// parts such as "2024/May" do not change the answer. "gvfsx" shows that the folder name has to end
// at a slash.
INSTANTIATE_TEST_SUITE_P(
    Table, InGvfsShare,
    ::testing::Values(InShareCase{"/run/user/1000/gvfs/smb-share:server=nas,share=photos", true},
                      InShareCase{"/run/user/1000/gvfs/smb-share:server=nas,share=photos/2024/May", true},
                      InShareCase{"/run/user/1000/gvfs/x", true},
                      InShareCase{"/run/user/1000/gvfs", false}, InShareCase{"/run/user/1000/gvfs/", false},
                      InShareCase{"/run/user/1000/gvfs//x", false},
                      InShareCase{"/run/user/1000/gvfs/.hidden", false},
                      InShareCase{"/run/user/1000/gvfsx/share", false},
                      InShareCase{"/run/user/1000/doc/x", false}, InShareCase{"/run/user/1000", false},
                      InShareCase{"/home/ann/gvfs/x", false}, InShareCase{"", false}),
    [](const ::testing::TestParamInfo<InShareCase>& info) { return "Case" + std::to_string(info.index); });

TEST(VolumeContainers, GivenContainersReplaceTheDefaults) {
  const std::vector<std::string> containers{"/srv/disks/", "/tmp/t1/media/*/"};
  // The result is the number of characters up to and including the container's slash:
  // "/srv/disks/" has 11. A "*" stands for one folder name, so "/tmp/t1/media/ann/" counts as 18,
  // using the real name and not the pattern's length. Without a further name after "ann" nothing
  // matches and the result is 0.
  EXPECT_EQ(VolumeContainers::prefixLength("/srv/disks/USB/a", containers), 11u);
  EXPECT_EQ(VolumeContainers::prefixLength("/tmp/t1/media/ann/USB", containers), 18u);
  EXPECT_EQ(VolumeContainers::prefixLength("/tmp/t1/media/ann", containers), 0u);
  EXPECT_EQ(VolumeContainers::prefixLength("/mnt/usb", containers), 0u);
  // An empty list is not the same as leaving the list out: it means no containers and gives 0,
  // while the call below uses the defaults and finds "/mnt/", 5 characters.
  EXPECT_EQ(VolumeContainers::prefixLength("/mnt/usb", {}), 0u);
  EXPECT_EQ(VolumeContainers::prefixLength("/mnt/usb"), 5u);
}

TEST(MountWatcher, NothingToWatchLeavesItIdle) {
  ManualLoop loop;
  // With neither a table nor a GVFS folder there is nothing to report, so the watcher must not
  // claim to be active.
  MountWatcher w(loop, [] {}, "", "");
  EXPECT_FALSE(w.active());
}

TEST(MountWatcher, ReportsSharesComingAndGoingInTheGvfsFolder) {
  TempDir t;
  fs::path gvfs = t.path() / "gvfs";  // not there yet: GVFS starts after the session
  RunLoop loop;
  int calls = 0;
  // The table path does not exist, so every report in this test comes from the GVFS side. The
  // watcher has to be active even though that folder is still missing, or it would not notice the
  // folder when it appears.
  MountWatcher w(loop, [&] { ++calls; }, "/nonexistent/mountinfo", gvfs.string(), 0.01);
  ASSERT_TRUE(w.active());
  // Creates the gvfs folder and the share in one call, so the watcher may be told of one or two
  // changes. The wait therefore asks for at least one report and not for an exact number.
  fs::create_directories(gvfs / "smb-share:server=nas,share=photos");
  EXPECT_TRUE(loop.runUntil([&] { return calls >= 1; }, 30));
  // Taken after the first report, so that the wait below is for a further one.
  const int afterMount = calls;
  fs::remove(gvfs / "smb-share:server=nas,share=photos");
  EXPECT_TRUE(loop.runUntil([&] { return calls > afterMount; }, 30));
  // After stop() nothing is reported, not even a change already handed to the loop.
  fs::create_directories(gvfs / "sftp:host=pi");
  // No loop run lies between the change above and this call, so a report of it may already be
  // waiting in the loop when the watcher stops.
  w.stop();
  const int afterStop = calls;
  bool drained = false;
  // The absence of a report cannot be waited for, so this marker gives the loop something of its
  // own to finish. Any late report run along the way would raise calls above afterStop.
  loop.post([&] { drained = true; });
  ASSERT_TRUE(loop.runUntil([&] { return drained; }, 30));
  EXPECT_EQ(calls, afterStop);
}

}  // namespace
}  // namespace qvn

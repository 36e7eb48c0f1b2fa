#pragma once
// Mounted volumes and what the rest of the program asks about them, read from the kernel's
// mount table (/proc/self/mountinfo) and the file-system UUID links (/dev/disk/by-uuid), and
// the network shares the desktop mounted through GVFS (the folders of its FUSE mount,
// VolumeContainers::gvfsFolder()).

#include <string>
#include <string_view>
#include <vector>

namespace qvn {

struct Volume {
  std::string mountPoint;    // e.g. "/media/ann/USB STICK" (escapes decoded)
  std::string fsType;        // e.g. "ext4", "nfs4", "fuse.sshfs"
  std::string source;        // e.g. "/dev/sdb1", "server:/export", "none"
  std::string options;       // per-mount options, e.g. "rw,nosuid,relatime"
  std::string superOptions;  // file-system options, e.g. "rw,errors=remount-ro"
  unsigned major = 0;        // device number of the file system (as st_dev reports it)
  unsigned minor = 0;
  std::string uuid;          // the file system's UUID, "" when unknown

  bool isRootFileSystem = false;  // mounted on "/"
  bool readOnly = false;          // "ro" among the mount or file-system options
  bool browsable = true;          // not a pseudo or system file system
  bool local = true;              // not a network file system
  bool internal = true;           // not under a volume container
  bool hidden = false;            // a component of the mount point begins with "."
};

struct Volumes {
  static constexpr const char* kMountInfo = "/proc/self/mountinfo";
  static constexpr const char* kByUuid = "/dev/disk/by-uuid";

  // The mounted volumes in mount-table order. A mount hidden by a later mount on the same
  // point is left out. An unreadable table gives an empty list.
  static std::vector<Volume> mounted(const std::string& mountInfoPath = kMountInfo,
                                     const std::string& byUuidDir = kByUuid);
  // The same from mount-table text. UUIDs come from the links in `byUuidDir` ("" for none).
  // Malformed lines are skipped.
  static std::vector<Volume> parse(std::string_view mountInfo, const std::string& byUuidDir);

  // The volume container `path` lies under, as the prefix to strip ("/media/ann/",
  // "/run/media/ann/", "/mnt/", "/Volumes/"), or "" when none. The path must name something
  // inside the container: "/mnt/usb" is under "/mnt/", "/mnt" and "/mnt/" are not.
  static std::string containerPrefix(std::string_view path);
  static bool isUnderContainer(std::string_view path) { return !containerPrefix(path).empty(); }

  // Classification of a file-system type name.
  static bool isNetworkType(std::string_view fsType);
  static bool isPseudoType(std::string_view fsType);

  // Whether `path` lies on a file system that shows the kernel's own objects rather than files
  // (proc, sysfs, cgroup, debugfs, tracefs, securityfs, pstore, bpf, configfs, efivarfs, nsfs,
  // binfmt_misc, fusectl, hugetlbfs, devpts, mqueue): never a place to search. False when the
  // path cannot be examined.
  static bool onKernelFileSystem(const std::string& path);

  // The UUID of the file system holding `path` (matched by device number), or "" when the
  // path cannot be examined or its file system has none.
  static std::string uuidForPath(const std::string& path, const std::string& mountInfoPath = kMountInfo,
                                 const std::string& byUuidDir = kByUuid);

  // The shares GVFS mounted: one volume per folder in `gvfsFolder`, in byte order of the folder
  // names. Hidden names and entries known not to be folders are left out; nothing else is
  // examined, because looking into a share may wait on its server. Each is a network volume
  // (not local, not internal) of type "fuse.gvfsd-fuse" whose mount point is the share's
  // folder. An empty or unreadable folder gives none.
  static std::vector<Volume> gvfsShares(const std::string& gvfsFolder);

  // The name a GVFS share is shown by, from its folder name. GVFS names the folder after the
  // mount: its type, ":", then "key=value" pairs joined by ",", values %-escaped
  // ("smb-share:server=nas,share=photos", "sftp:host=pi,user=ann",
  // "dav:host=cloud.example.org,prefix=%2Fremote.php%2Fwebdav,ssl=true"). The name is
  //   what is mounted + " on " + the machine, when both are named: "photos on nas",
  //     "webdav on cloud.example.org". What is mounted is the "share" (SMB), else the
  //     "volume" (AFP), else the last component of the "prefix"; the machine is the "server",
  //     else the "host";
  //   else the "user" + " on " + the machine, when both are named: "ann on pi";
  //   else the machine alone;
  //   else the folder name as it stands (not GVFS's form, or nothing to name it by).
  // Values are %-decoded; text that then is not UTF-8 is repaired. These are the names the
  // desktop itself gives its mounts, and like a volume's own name they are not translated.
  static std::string gvfsShareName(std::string_view folderName);

  // Decodes the octal escapes of the mount table ("\040" is a space); other text is kept.
  static std::string unescape(std::string_view field);
};

}  // namespace qvn

/*
 * Turns mount-table text and the folder of UUID links into a list of volumes with their flags
 * worked out. Each line is split, decoded and classified on its own; then mounts covered by later
 * ones are dropped, and UUIDs are looked up for those that remain. Looking up the UUID of a path
 * runs the same reading again and matches by device number. GVFS shares take a separate way: they
 * are listed from folder names and carry neither device number nor UUID. No results are kept
 * between calls.
 */
#include "platform/Volumes.h"
#include "platform/VolumeContainers.h"

#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/Sys.h"
#include "platform/Utf8.h"

namespace qvn {
namespace {

// A mount table larger than this is refused (a typical one is a few kilobytes; a busy container
// host may reach a few hundred).
constexpr std::size_t kMaxMountInfoBytes = 64u << 20;

// Pseudo and system file systems: never offered as places. A trailing "*" matches a prefix
// (cgroup, cgroup2).
constexpr std::array kPseudoTypes = {
    "proc",     "sysfs",     "tmpfs",   "devtmpfs", "devpts",      "cgroup*",  "overlay",
    "squashfs", "autofs",    "debugfs", "tracefs",  "securityfs",  "pstore",   "bpf",
    "mqueue",   "hugetlbfs", "fusectl", "binfmt_misc", "configfs", "efivarfs", "nsfs",
    "ramfs",    "rpc_pipefs"};

// Network file systems.
constexpr std::array kNetworkTypes = {"nfs*", "cifs",   "smb*",  "9p",         "afs",         "ceph",
                                      "glusterfs", "davfs", "fuse.sshfs", "fuse.rclone", "fuse.s3fs"};

// Folders whose subfolders are mounted volumes. "*" stands for one path component (a user name).

template <std::size_t N>
bool matchesType(std::string_view type, const std::array<const char*, N>& table) {
  // "nfs*" accepts "nfs" and "nfs4", while an entry without a star must equal the whole type.
  for (std::string_view pattern : table) {
    if (!pattern.empty() && pattern.back() == '*') {
      if (type.starts_with(pattern.substr(0, pattern.size() - 1))) return true;
    } else if (type == pattern) {
      return true;
    }
  }
  return false;
}

// Compares whole items, so "ro" is not found in "rw,errors=remount-ro".
bool hasOption(std::string_view list, std::string_view option) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    if (list.substr(0, comma) == option) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Each single space separates, so two in a row give an empty field and later fields keep their
// positions. The views point into `line` and must not outlive it.
std::vector<std::string_view> splitSpaces(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i <= line.size()) {
    std::size_t space = line.find(' ', i);
    if (space == std::string_view::npos) space = line.size();
    fields.push_back(line.substr(i, space - i));
    i = space + 1;
  }
  return fields;
}

// Both numbers must use up their side of the colon: "8:1" gives 8 and 1, while "8:", "8:1x" and
// "8" fail. The outputs may be partly written on failure.
bool parseDevice(std::string_view text, unsigned& major, unsigned& minor) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const char* b = text.data();
  auto r1 = std::from_chars(b, b + colon, major);
  auto r2 = std::from_chars(b + colon + 1, b + text.size(), minor);
  return r1.ec == std::errc() && r1.ptr == b + colon && r2.ec == std::errc() && r2.ptr == b + text.size();
}

bool hasHiddenComponent(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i)
    if (path[i] == '/' && i + 1 < path.size() && path[i + 1] == '.') return true;
  return false;
}

// Works on the text without touching the disk: "../../sda1" against "/dev/disk/by-uuid" becomes
// "/dev/sda1".
std::string lexicalAbsolute(const std::string& base, const std::string& target) {
  std::filesystem::path p(target);
  if (p.is_relative()) p = std::filesystem::path(base) / p;
  return p.lexically_normal().string();
}

// Device path -> UUID, from the links of the by-uuid folder. Each link is known by its target
// as written (made absolute against the folder) and by its resolved path, so "/dev/sda1",
// "../../sda1" and a /dev/mapper link all find the same file system.
std::map<std::string, std::string> readUuidLinks(const std::string& dir) {
  std::map<std::string, std::string> byDevice;
  if (dir.empty()) return byDevice;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
  if (!d) return byDevice;
  while (dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    std::string link = dir + "/" + name;
    std::optional<std::string> target = Sys::readLink(link);
    if (!target) continue;
    // emplace keeps the first entry, so when two links lead to one device, the one the folder
    // lists first gives the UUID.
    byDevice.emplace(lexicalAbsolute(dir, *target), name);
    if (auto real = Sys::realPath(link)) byDevice.emplace(*real, name);
  }
  return byDevice;
}

// Sources such as "none" or "server:/export" are not device paths and end here with "". For the
// others the written path is tried first, and the link is resolved on disk only when that finds
// nothing.
std::string uuidOf(const std::string& source, const std::map<std::string, std::string>& links) {
  if (links.empty() || source.empty() || source[0] != '/') return "";
  if (auto it = links.find(lexicalAbsolute("/", source)); it != links.end()) return it->second;
  if (auto real = Sys::realPath(source))
    if (auto it = links.find(*real); it != links.end()) return it->second;
  return "";
}

std::optional<Volume> parseLine(std::string_view line) {
  // id parent major:minor root mount-point options [optional fields...] - type source super
  std::vector<std::string_view> f = splitSpaces(line);
  // Six fixed fields and the "-" are the least a line can have. The number of optional fields
  // varies, so the type and source are found from the "-": in "25 1 8:1 / /mnt/usb rw shared:3 -
  // ext4 /dev/sda1 rw" it is field 7, the type 8 and the source 9.
  if (f.size() < 7) return std::nullopt;
  std::size_t dash = 6;
  while (dash < f.size() && f[dash] != "-") ++dash;
  if (dash + 2 >= f.size()) return std::nullopt;  // needs type and source after "-"
  Volume v;
  if (!parseDevice(f[2], v.major, v.minor)) return std::nullopt;
  // Decoding must come after the split, or a space decoded from "\040" would cut the mount point
  // in two.
  v.mountPoint = Volumes::unescape(f[4]);
  if (v.mountPoint.empty() || v.mountPoint[0] != '/') return std::nullopt;
  v.options = Volumes::unescape(f[5]);
  v.fsType = Volumes::unescape(f[dash + 1]);
  v.source = Volumes::unescape(f[dash + 2]);
  if (dash + 3 < f.size()) v.superOptions = Volumes::unescape(f[dash + 3]);
  if (v.fsType.empty()) return std::nullopt;

  v.isRootFileSystem = v.mountPoint == "/";
  // Either list can make the volume read-only: the mount itself or the file system beneath it.
  v.readOnly = hasOption(v.options, "ro") || hasOption(v.superOptions, "ro");
  v.browsable = !Volumes::isPseudoType(v.fsType);
  v.local = !Volumes::isNetworkType(v.fsType);
  v.internal = !Volumes::isUnderContainer(v.mountPoint);
  v.hidden = hasHiddenComponent(v.mountPoint);
  return v;
}

// Gives -1 for a character that is no hex digit, which percentDecoded() tests before it computes a
// byte.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%2F" and the like decoded; a "%" not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length test comes first so that a "%" near the end reads nothing past it. "%2F" gives 2
    // * 16 + 15 = 47, a "/".
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// The last non-empty "/"-separated part of `path`.
std::string_view lastPart(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // "/remote.php/webdav/" gives "webdav", and a path of slashes alone gives empty text. The result
  // is a view into the argument.
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<Volume> Volumes::gvfsShares(const std::string& gvfsFolder) {
  std::vector<Volume> shares;
  if (gvfsFolder.empty()) return shares;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(gvfsFolder.c_str()), &::closedir);
  if (!d) return shares;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d.get())) {
    std::string_view name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    // Some file systems do not report entry types; those entries are kept, since finding out would
    // mean examining the share.
    if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
    names.emplace_back(name);
  }
  // readdir promises no order, so sorting makes the list repeatable.
  std::sort(names.begin(), names.end());
  std::string base = gvfsFolder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base != "/") base.push_back('/');
  for (const std::string& name : names) {
    // Fields not set here keep their defaults: browsable is true, the device number 0:0 and the
    // UUID empty.
    Volume v;
    v.mountPoint = base + name;
    v.fsType = "fuse.gvfsd-fuse";
    v.source = "gvfsd-fuse";
    v.local = false;
    v.internal = false;
    shares.push_back(std::move(v));
  }
  return shares;
}

std::string Volumes::gvfsShareName(std::string_view folderName) {
  // Repaired but not %-decoded, so the fallback shows the folder name as it is written on disk.
  const std::string fallback = Utf8::repaired(folderName);
  std::size_t colon = folderName.find(':');
  if (colon == std::string_view::npos || colon == 0) return fallback;
  std::map<std::string_view, std::string> keys;
  std::string_view rest = folderName.substr(colon + 1);
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view pair = rest.substr(0, comma);
    // The pair is taken off before it is checked, so skipping a malformed one still moves the loop
    // forward.
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    // Decoding follows the splitting, so an escaped comma or "=" stays part of its value. Repair
    // comes last because the decoded bytes may not be UTF-8.
    std::string value = Utf8::repaired(percentDecoded(pair.substr(eq + 1)));
    // An empty value counts as a missing key, which lets the next choice below take over. Of
    // repeated keys the first non-empty one stays.
    if (!value.empty()) keys.emplace(pair.substr(0, eq), std::move(value));
  }
  auto get = [&](std::string_view key) -> std::string {
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
  };
  std::string machine = get("server");
  if (machine.empty()) machine = get("host");
  std::string what = get("share");
  if (what.empty()) what = get("volume");
  // lastPart() returns a view into the temporary from get(); the copy must be made within this
  // same statement.
  if (what.empty()) what = std::string(lastPart(get("prefix")));
  // Without a machine the folder name is used, even if a share or user was found.
  if (machine.empty()) return fallback;
  if (!what.empty()) return what + " on " + machine;
  if (std::string user = get("user"); !user.empty()) return user + " on " + machine;
  return machine;
}

std::string Volumes::unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c == '\\' && field.size() - i >= 4) {
      char a = field[i + 1], b = field[i + 2], d = field[i + 3];
      // A first digit of at most 3 keeps the value within one byte: "\377" is 255, and "\040" is 4
      // * 8 = 32. Decoded text is not scanned again, so "\134040" becomes the four characters
      // "\040".
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (d - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

std::vector<Volume> Volumes::parse(std::string_view mountInfo, const std::string& byUuidDir) {
  std::vector<Volume> all;
  while (!mountInfo.empty()) {
    std::size_t nl = mountInfo.find('\n');
    std::string_view line = mountInfo.substr(0, nl);
    mountInfo.remove_prefix(nl == std::string_view::npos ? mountInfo.size() : nl + 1);
    if (std::optional<Volume> v = parseLine(line)) all.push_back(std::move(*v));
  }
  // A later mount on the same point hides the earlier one.
  std::set<std::string> seen;
  std::vector<Volume> visible;
  // Going backwards, the first mount seen on a point is the latest one, and earlier ones fail the
  // insert. The reversal afterwards restores table order.
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (seen.insert(it->mountPoint).second) visible.push_back(std::move(*it));
  std::reverse(visible.begin(), visible.end());

  // The links are read once for the whole table, after the covered mounts are gone.
  std::map<std::string, std::string> links = readUuidLinks(byUuidDir);
  for (Volume& v : visible) v.uuid = uuidOf(v.source, links);
  return visible;
}

std::vector<Volume> Volumes::mounted(const std::string& mountInfoPath, const std::string& byUuidDir) {
  std::optional<std::string> text = Sys::readWhole(mountInfoPath, kMaxMountInfoBytes);
  if (!text) return {};
  return parse(*text, byUuidDir);
}

std::string Volumes::containerPrefix(std::string_view path) {
  // A length of 0 gives empty text, which isUnderContainer() reads as "not under one".
  return std::string(path.substr(0, VolumeContainers::prefixLength(path)));
}

bool Volumes::isNetworkType(std::string_view fsType) { return matchesType(fsType, kNetworkTypes); }
bool Volumes::isPseudoType(std::string_view fsType) { return matchesType(fsType, kPseudoTypes); }

bool Volumes::onKernelFileSystem(const std::string& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return false;
  // Narrower than the pseudo types above: tmpfs, ramfs, overlay and squashfs are absent because
  // they hold ordinary files, so a folder on them gives false here though its volume is not
  // browsable.
  static constexpr std::array<long, 18> kKernelMagics = {
      PROC_SUPER_MAGIC, SYSFS_MAGIC,   CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, DEBUGFS_MAGIC,
      TRACEFS_MAGIC,    SECURITYFS_MAGIC, PSTOREFS_MAGIC,  BPF_FS_MAGIC,        EFIVARFS_MAGIC,
      NSFS_MAGIC,       BINFMTFS_MAGIC, DEVPTS_SUPER_MAGIC, HUGETLBFS_MAGIC,
      0x62656570,  // configfs
      0x65735543,  // fusectl
      0x19800202,  // mqueue
      0x67596969,  // rpc_pipefs
  };
  const long type = static_cast<long>(fs.f_type);
  return std::find(kKernelMagics.begin(), kKernelMagics.end(), type) != kKernelMagics.end();
}

std::string Volumes::uuidForPath(const std::string& path, const std::string& mountInfoPath,
                                 const std::string& byUuidDir) {
  struct stat st {};
  // stat follows symbolic links, so a link is answered for the file system of its target.
  if (::stat(path.c_str(), &st) != 0) return "";
  unsigned maj = ::major(st.st_dev), min = ::minor(st.st_dev);
  std::vector<Volume> volumes = mounted(mountInfoPath, byUuidDir);
  // Several mounts can share one device number, as bind mounts do; the first with a known UUID
  // answers. Each call reads the mount table and the links anew.
  for (const Volume& v : volumes)
    if (v.major == maj && v.minor == min && !v.uuid.empty()) return v.uuid;
  return "";
}

}  // namespace qvn

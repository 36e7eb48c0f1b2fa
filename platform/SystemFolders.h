#pragma once
// The folders that belong to the system rather than to a user: a user never browses there for
// their own files, so the folder history leaves them out. Next to VolumeContainers, which
// knows the folders that hold volumes.

#include <string>
#include <string_view>

namespace qvn {

struct SystemFolders {
  // True when `path` (absolute, no closing "/") lies in a system folder:
  // - inside "/private/", "/System/" or "/Library/" (those folders themselves are not);
  // - "/proc", "/sys", "/dev", "/run", "/tmp", "/var", "/etc", "/usr", "/boot", "/snap", "/bin",
  //   "/sbin" and every top-level "/lib…" ("/lib", "/lib32", "/lib64", "/libx32", …), each
  //   itself and everything inside it;
  // except for what lies inside `home` (a home under "/var/home" or "/tmp" is still the user's),
  // inside a volume container ("/run/media/<user>/Disk") and inside a GVFS share (under
  // `gvfsFolder`, see below; an empty `gvfsFolder` has no shares).
  static bool contains(std::string_view path, std::string_view home, std::string_view gvfsFolder);
  // The same with the home folder from Paths::home() and the GVFS folder of this session.
  static bool contains(std::string_view path);

  // True for the folders that only hold other folders of the same rank: the users' homes and
  // the volumes ("/home", "/Users", "/media", "/run/media", "/mnt", "/Volumes"), each itself.
  static bool isContainerRoot(std::string_view path);

  // The folder where GVFS mounts the desktop's network shares, "$XDG_RUNTIME_DIR/gvfs/" with
  // its closing "/"; empty when XDG_RUNTIME_DIR is unset, empty or not absolute.
  static std::string gvfsFolder();
  // True when `path` lies inside a share under `gvfsFolder` (something must follow the
  // folder: the folder itself holds the shares and is no share).
  static bool inGvfsShare(std::string_view path, std::string_view gvfsFolder);
};

}  // namespace qvn

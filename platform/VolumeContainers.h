#pragma once
// The folders that hold other folders by convention rather than by content: the users' homes,
// the mount points of volumes and the folder where GVFS shows the shares the desktop mounted.
// Every rule about paths asks here instead of naming them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvn {

struct VolumeContainers {
  // The folder holding the users' home folders: "/home".
  static const std::string& usersFolder();

  // The volume containers of this platform as patterns, each ending in "/": "/media/*/",
  // "/run/media/*/", "/mnt/", "/Volumes/". A "*" stands for one non-empty path component (a
  // login name).
  static const std::vector<std::string>& defaults();

  // Length of the volume container `path` lies in, its closing "/" included, or 0. Something
  // must follow the container ("/mnt/" alone is not inside it). "/mnt/Disk/A" gives 5, so the
  // volume's name comes first in what is left. The first form asks the default containers,
  // the second the given patterns (same form as defaults()).
  static std::size_t prefixLength(std::string_view path);
  static std::size_t prefixLength(std::string_view path, const std::vector<std::string>& containers);
  // True when `path` is a container itself, written without its closing "/" ("/mnt",
  // "/media/ann").
  static bool isContainer(std::string_view path);

  // GVFS's own mount (its FUSE file system): $XDG_RUNTIME_DIR + "/gvfs", or "" when the
  // session has no runtime folder. Each folder in it is one share the desktop mounted.
  static std::string gvfsFolder();
  // True when `path` is a share folder in the GVFS folder or lies inside one:
  // "<gvfs>/smb-share:server=nas,share=photos" and anything below it; not the GVFS folder
  // itself, nor a hidden name in it ("<gvfs>/.x"). The first form asks gvfsFolder(); with an
  // empty `gvfs` nothing is a share.
  static bool isInGvfsShare(std::string_view path);
  static bool isInGvfsShare(std::string_view path, std::string_view gvfs);
};

}  // namespace qvn

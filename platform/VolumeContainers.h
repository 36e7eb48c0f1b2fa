#pragma once
// The folders that hold other folders by convention rather than by content: the users' homes
// and the mount points of volumes. Every rule about paths asks here instead of naming them.

#include <cstddef>
#include <string>
#include <string_view>

namespace qvn {

struct VolumeContainers {
  // The folder holding the users' home folders: "/home".
  static const std::string& usersFolder();
  // Length of the volume container `path` lies in, its closing "/" included, or 0. The
  // containers are "/media/<user>/", "/run/media/<user>/" (for any login name), "/mnt/" and
  // "/Volumes/"; something must follow the container ("/mnt/" alone is not inside it).
  // "/mnt/Disk/A" gives 5, so the volume's name comes first in what is left.
  static std::size_t prefixLength(std::string_view path);
  // True when `path` is a container itself, written without its closing "/" ("/mnt",
  // "/media/ann").
  static bool isContainer(std::string_view path);
};

}  // namespace qvn

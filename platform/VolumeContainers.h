#pragma once
// The folders that hold other folders by convention rather than by content: the users' homes
// and the mount points of volumes. Rules about paths ask here instead of naming the folders.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvn {

struct VolumeContainers {
  // The folder holding the users' home folders: "/home".
  static const std::string& usersFolder();
  // Where volumes are mounted, each with its closing "/": "/media/<user>/",
  // "/run/media/<user>/", "/mnt/" and "/Volumes/" (<user> is the current login name).
  static const std::vector<std::string>& all();
  // Length of the container `path` begins with (its closing "/" included), 0 for none.
  // "/mnt/Disk/A" gives 5, so the volume's name comes first in what is left.
  static std::size_t prefixLength(std::string_view path);
  // True when `path` is a container itself, written without its closing "/" ("/mnt").
  static bool isContainer(std::string_view path);
};

}  // namespace qvn

#include "platform/VolumeContainers.h"

#include <array>

namespace qvn {
namespace {

// "*" stands for one non-empty path component (a login name).
constexpr std::array<std::string_view, 4> kContainers = {"/media/*/", "/run/media/*/", "/mnt/",
                                                         "/Volumes/"};

// Length of the container `path` begins with (closing "/" included), or 0.
std::size_t containerLength(std::string_view path) {
  for (std::string_view pattern : kContainers) {
    const std::size_t star = pattern.find('*');
    if (star == std::string_view::npos) {
      if (path.starts_with(pattern)) return pattern.size();
      continue;
    }
    const std::string_view head = pattern.substr(0, star);
    if (!path.starts_with(head)) continue;
    const std::size_t slash = path.find('/', head.size());
    if (slash == std::string_view::npos || slash == head.size()) continue;
    return slash + 1;
  }
  return 0;
}

}  // namespace

const std::string& VolumeContainers::usersFolder() {
  static const std::string users = "/home";
  return users;
}

std::size_t VolumeContainers::prefixLength(std::string_view path) {
  const std::size_t n = containerLength(path);
  return (n > 0 && path.size() > n && path[n] != '/') ? n : 0;
}

bool VolumeContainers::isContainer(std::string_view path) {
  if (path.empty() || path.back() == '/') return false;
  std::string withSlash(path);
  withSlash.push_back('/');
  return containerLength(withSlash) == withSlash.size();
}

}  // namespace qvn

/*
 * Decides by text alone whether a path is, or lies in, a folder that holds volumes or shares. The
 * container questions go through one pattern matcher that returns a length, which the callers
 * compare with the length of the path. The GVFS questions compare against a folder built from the
 * session's runtime directory.
 */
#include "platform/VolumeContainers.h"

#include "platform/Paths.h"

namespace qvn {
namespace {

// Length of the container `path` begins with (closing "/" included), or 0.
std::size_t containerLength(std::string_view path, const std::vector<std::string>& containers) {
  for (std::string_view pattern : containers) {
    const std::size_t star = pattern.find('*');
    if (star == std::string_view::npos) {
      if (path.starts_with(pattern)) return pattern.size();
      continue;
    }
    const std::string_view head = pattern.substr(0, star);
    if (!path.starts_with(head)) continue;
    // The component in place of "*" ends at the next slash: in "/media/ann/USB" the head takes 7
    // characters, the slash is at 10, and the result is 11. Pattern text after the star is not
    // compared.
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

const std::vector<std::string>& VolumeContainers::defaults() {
  static const std::vector<std::string> containers = {"/media/*/", "/run/media/*/", "/mnt/",
                                                      "/Volumes/"};
  return containers;
}

std::size_t VolumeContainers::prefixLength(std::string_view path) {
  return prefixLength(path, defaults());
}

std::size_t VolumeContainers::prefixLength(std::string_view path,
                                           const std::vector<std::string>& containers) {
  const std::size_t n = containerLength(path, containers);
  // "/mnt/" has nothing after its 5 characters and "/mnt//x" has an empty name there, so both give
  // 0.
  return (n > 0 && path.size() > n && path[n] != '/') ? n : 0;
}

bool VolumeContainers::isContainer(std::string_view path) {
  if (path.empty() || path.back() == '/') return false;
  std::string withSlash(path);
  withSlash.push_back('/');
  // The match must cover the whole text: "/media/ann/" is 11 of 11, but "/media/ann/x/" is 11 of
  // 13.
  return containerLength(withSlash, defaults()) == withSlash.size();
}

std::string VolumeContainers::gvfsFolder() {
  std::string runtime = Paths::runtimeDir();
  if (runtime.empty()) return "";
  if (runtime != "/") runtime.push_back('/');
  return runtime + "gvfs";
}

bool VolumeContainers::isInGvfsShare(std::string_view path) { return isInGvfsShare(path, gvfsFolder()); }

bool VolumeContainers::isInGvfsShare(std::string_view path, std::string_view gvfs) {
  while (gvfs.size() > 1 && gvfs.back() == '/') gvfs.remove_suffix(1);
  if (gvfs.empty() || gvfs == "/") return false;
  // The slash check keeps a sibling such as "<gvfs>2/x" from passing as a share.
  if (path.size() <= gvfs.size() + 1 || !path.starts_with(gvfs) || path[gvfs.size()] != '/')
    return false;
  // A share's folder name follows at once ("<gvfs>//x" names no share); hidden names are not
  // shares either.
  const char first = path[gvfs.size() + 1];
  return first != '/' && first != '.';
}

}  // namespace qvn

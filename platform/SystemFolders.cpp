#include "platform/SystemFolders.h"

#include <cstdlib>

#include "platform/Paths.h"
#include "platform/VolumeContainers.h"

namespace qvn {
namespace {

// Folders whose contents are the system's; the folder itself is not refused by this list.
constexpr std::string_view kSystemContents[] = {"/private/", "/System/", "/Library/"};
// Folders that are the system's, themselves and everything inside them.
constexpr std::string_view kSystemTrees[] = {"/proc", "/sys", "/dev",  "/run",  "/tmp", "/var", "/etc",
                                             "/usr",  "/boot", "/snap", "/bin", "/sbin"};
// Every top-level folder whose name begins with this is a library folder of the system.
constexpr std::string_view kLibraryTreeStem = "/lib";
// Folders that only hold users' homes or volumes.
constexpr std::string_view kContainerRoots[] = {"/home", "/Users", "/media", "/run/media", "/mnt", "/Volumes"};
constexpr std::string_view kGvfsName = "gvfs/";

// `path` is `folder` or lies inside it.
bool within(std::string_view path, std::string_view folder) {
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string_view withoutClosingSlashes(std::string_view s) {
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

bool SystemFolders::contains(std::string_view path, std::string_view home, std::string_view gvfsFolder) {
  home = withoutClosingSlashes(home);
  if (home.size() > 1 && home.front() == '/' && within(path, home)) return false;
  if (VolumeContainers::prefixLength(path) > 0) return false;
  if (inGvfsShare(path, gvfsFolder)) return false;
  for (std::string_view p : kSystemContents)
    if (path.starts_with(p)) return true;
  for (std::string_view t : kSystemTrees)
    if (within(path, t)) return true;
  if (path.starts_with(kLibraryTreeStem)) return true;  // "/lib", "/lib64/x", "/libx32", …
  return false;
}

bool SystemFolders::contains(std::string_view path) {
  return contains(path, Paths::home(), gvfsFolder());
}

bool SystemFolders::isContainerRoot(std::string_view path) {
  for (std::string_view r : kContainerRoots)
    if (path == r) return true;
  return false;
}

std::string SystemFolders::gvfsFolder() {
  const char* v = std::getenv("XDG_RUNTIME_DIR");
  std::string_view dir = v ? std::string_view(v) : std::string_view();
  if (dir.empty() || dir.front() != '/') return {};
  dir = withoutClosingSlashes(dir);
  std::string out(dir);
  if (out != "/") out += '/';
  out += kGvfsName;
  return out;
}

bool SystemFolders::inGvfsShare(std::string_view path, std::string_view gvfsFolder) {
  if (gvfsFolder.empty() || gvfsFolder.back() != '/' || !path.starts_with(gvfsFolder)) return false;
  return path.size() > gvfsFolder.size() && path[gvfsFolder.size()] != '/';
}

}  // namespace qvn

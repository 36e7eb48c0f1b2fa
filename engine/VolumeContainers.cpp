/*
 * Builds the list of mount folders once from the current user's name and matches paths against it
 * by prefix.
 */
#include "engine/VolumeContainers.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace qvn {
namespace {

std::string currentUserName() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf() answers -1 when it has no figure to suggest; a fixed size is used then.
  std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name)
    return {};
  // pw_name points into `buf`, so the name is copied before that goes.
  std::string name = found->pw_name;
  // A name with a slash could not be a folder name; such an entry names no container.
  if (name.find('/') != std::string::npos) return {};
  return name;
}

}  // namespace

const std::vector<std::string>& volumeContainers() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    std::string user = currentUserName();
    if (!user.empty()) {
      out.push_back("/media/" + user + "/");
      out.push_back("/run/media/" + user + "/");
    }
    out.push_back("/mnt/");
    out.push_back("/Volumes/");
    return out;
  }();
  return list;
}

std::string volumeContainerPrefix(std::string_view path) {
  // The closing slash makes whole folder names match: "/mnt/disk" does, "/mnt" and "/mntx" do not.
  for (const std::string& c : volumeContainers())
    if (path.starts_with(c)) return c;
  return {};
}

}  // namespace qvn

#include "platform/VolumeContainers.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace qvn {
namespace {

std::string loginName() {
  // The password database first: $USER may be stale after su.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name &&
      found->pw_name[0] != '\0')
    return found->pw_name;
  for (const char* var : {"USER", "LOGNAME"})
    if (const char* v = std::getenv(var); v && *v) return v;
  return {};
}

std::vector<std::string> makeContainers() {
  std::vector<std::string> out;
  std::string user = loginName();
  // A login name with a "/" cannot name a folder; leave the per-user containers out then.
  if (!user.empty() && user.find('/') == std::string::npos) {
    out.push_back("/media/" + user + "/");
    out.push_back("/run/media/" + user + "/");
  }
  out.push_back("/mnt/");
  out.push_back("/Volumes/");
  return out;
}

}  // namespace

const std::string& VolumeContainers::usersFolder() {
  static const std::string users = "/home";
  return users;
}

const std::vector<std::string>& VolumeContainers::all() {
  static const std::vector<std::string> containers = makeContainers();
  return containers;
}

std::size_t VolumeContainers::prefixLength(std::string_view path) {
  for (const std::string& c : all())
    if (path.starts_with(c)) return c.size();
  return 0;
}

bool VolumeContainers::isContainer(std::string_view path) {
  for (const std::string& c : all())
    if (path.size() + 1 == c.size() && std::string_view(c).starts_with(path)) return true;
  return false;
}

}  // namespace qvn

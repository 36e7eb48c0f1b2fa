/*
 * Tests and creates folders reserved for the current user; make() hands its folder to check(), so
 * a new one and an existing one meet the same tests.
 */
#include "platform/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Paths.h"

namespace qvn {
namespace {

void say(std::string* why, const char* what) {
  if (why) *why = what;
}

}  // namespace

bool PrivateFolder::check(const std::string& path, std::string* why) {
  struct stat st {};
  // lstat does not follow links, so a link to a folder is reported below as "not a folder".
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
    say(why, "missing");
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    say(why, "not a folder");
    return false;
  }
  if (st.st_uid != ::getuid()) {
    say(why, "owned by another user");
    return false;
  }
  // Mode 0750 leaves 050 here and is refused; 0700 leaves 0 and passes.
  if ((st.st_mode & 077) != 0) {
    say(why, "open to other users");
    return false;
  }
  return true;
}

bool PrivateFolder::make(const std::string& path, std::string* why) {
  if (path.empty()) {
    say(why, "missing");
    return false;
  }
  // mkdir applies the umask, which can only take bits away from 0700.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    say(why, "missing");
    return false;
  }
  return check(path, why);
}

std::string PrivateFolder::fallbackRuntime() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // For user 1000, TMPDIR="/var/tmp/" gives /var/tmp/org.quarvelin.Quarvelin-1000; a base of "/"
  // already ends in its slash.
  if (base != "/") base += '/';
  return base + kAppId + "-" + std::to_string(::getuid());
}

}  // namespace qvn

/*
 * Hands each request, with its callback, to Workspace or FileManagerBridge; only exists() does its
 * own work, and it answers at once.
 */
#include "shell/DesktopFileOpener.h"

#include <sys/stat.h>

#include "history/FileManagerBridge.h"
#include "platform/Workspace.h"

namespace qvn {

bool DesktopFileOpener::exists(const std::string& path) const {
  struct stat st;
  // stat() follows links, so a dangling link counts as missing, as does any path that stat() fails
  // on.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void DesktopFileOpener::open(const std::string& path, Done done) { Workspace::openPath(path, std::move(done)); }

void DesktopFileOpener::go(const std::string& path, bool inFront, Done done) {
  FileManagerBridge::go(path, inFront, std::move(done));
}

void DesktopFileOpener::reveal(const std::string& path, bool inFront, Done done) {
  FileManagerBridge::reveal(path, inFront, std::move(done));
}

void DesktopFileOpener::frontFolder(FolderAnswer answer) { FileManagerBridge::frontFolder(std::move(answer)); }

}  // namespace qvn

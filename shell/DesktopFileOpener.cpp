#include "shell/DesktopFileOpener.h"

#include <sys/stat.h>

#include "history/FinderBridge.h"
#include "platform/Workspace.h"

namespace qvn {

bool DesktopFileOpener::exists(const std::string& path) const {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void DesktopFileOpener::open(const std::string& path) { Workspace::openPath(path); }

void DesktopFileOpener::go(const std::string& path, bool inFront) { FinderBridge::go(path, inFront); }

void DesktopFileOpener::reveal(const std::string& path, bool inFront) {
  FinderBridge::reveal(path, inFront);
}

void DesktopFileOpener::frontFolder(FolderAnswer answer) { FinderBridge::frontFolder(std::move(answer)); }

}  // namespace qvn

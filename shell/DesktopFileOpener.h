#pragma once
// The real desktop for the search model's actions: stat(2), platform/Workspace and
// history/FileManagerBridge.

#include "shell/FileOpener.h"

namespace qvn {

class DesktopFileOpener final : public FileOpener {
 public:
  bool exists(const std::string& path) const override;
  void open(const std::string& path, Done done) override;
  void go(const std::string& path, bool inFront, Done done) override;
  void reveal(const std::string& path, bool inFront, Done done) override;
  void frontFolder(FolderAnswer answer) override;
};

}  // namespace qvn

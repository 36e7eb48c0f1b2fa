#pragma once
// What the search model asks of the desktop to carry out an action on a file or folder: whether
// something is there, opening it, showing it in the file manager, and which folder the file
// manager's front window shows. The program uses DesktopFileOpener; tests give their own.

#include <functional>
#include <optional>
#include <string>

namespace qvn {

class FileOpener {
 public:
  using FolderAnswer = std::function<void(std::optional<std::string>)>;
  // Runs later on the main loop with whether the item was opened or shown: false when the
  // desktop could not start its opener or the opener reported a failure (no permission, no
  // application for the item).
  using Done = std::function<void(bool ok)>;
  virtual ~FileOpener() = default;

  // Something exists at `path` (links followed).
  virtual bool exists(const std::string& path) const = 0;
  // Opens the file or folder with its default application (the workspace).
  virtual void open(const std::string& path, Done done) = 0;
  // Shows the folder in the file manager: in its front window when `inFront`.
  virtual void go(const std::string& path, bool inFront, Done done) = 0;
  // Shows the item selected in the file manager: in its front window when `inFront`.
  virtual void reveal(const std::string& path, bool inFront, Done done) = 0;
  // Asks for the folder of the file manager's front window; `answer` runs later on the main
  // loop, with nothing when there is none.
  virtual void frontFolder(FolderAnswer answer) = 0;
};

}  // namespace qvn

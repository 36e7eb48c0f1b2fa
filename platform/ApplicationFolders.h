#pragma once
// The folders where this platform keeps its installed applications: the design's application
// folders where they exist, and the folders of freedesktop desktop entries (the system's, the
// local administrator's, Flatpak's and Snap's, and the user's own). Each is a place of its own,
// searched in the "This Computer" scope; in it only application files are listed (Formats).

#include <string>
#include <string_view>
#include <vector>

namespace qvn {

struct ApplicationFolders {
  struct Folder {
    std::string path;
    const char* name;  // the place's display name, an English key of the text table
  };
  // The folders for a user whose data folder ($XDG_DATA_HOME) is `dataHome`, in this order:
  // "/Applications", "/System/Applications", "/usr/share/applications",
  // "/usr/local/share/applications", "/var/lib/flatpak/exports/share/applications",
  // "/var/lib/snapd/desktop/applications", `dataHome`/applications and
  // `dataHome`/flatpak/exports/share/applications. Whether they exist is not looked at.
  static std::vector<Folder> of(const std::string& dataHome);
  // The same for this user (Paths::dataHome()).
  static std::vector<Folder> all();
  // The folder of all() whose path is `path`; nothing for any other path.
  static const char* nameOf(std::string_view path);
  static bool contains(std::string_view path) { return nameOf(path) != nullptr; }
};

}  // namespace qvn

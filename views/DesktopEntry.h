#pragma once
// The few keys of a freedesktop .desktop file the views need to find an installed
// application's icon.

#include <QIcon>

#include <optional>
#include <string>
#include <vector>

namespace qvn {

struct DesktopEntry {
  std::string name;  // Name= of the [Desktop Entry] group (untranslated)
  std::string icon;  // Icon=: a theme icon name or an absolute file path
  bool hidden = false;  // Hidden=true or NoDisplay=true

  // The entry in the file at `path`; nothing when it cannot be read or has no [Desktop Entry]
  // group. Lines of other groups are ignored.
  static std::optional<DesktopEntry> read(const std::string& path);
  // The applications/ folders: $XDG_DATA_HOME (default ~/.local/share), then each of
  // $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
  static std::vector<std::string> applicationFolders();
  // The first visible entry in those folders whose Name equals `name` (ASCII case ignored).
  static std::optional<DesktopEntry> findByName(const std::string& name);

  // The picture `icon` names: the file when it is an absolute path that exists, else the
  // theme icon of that name; nothing when neither gives one.
  std::optional<QIcon> loadIcon() const;
};

}  // namespace qvn

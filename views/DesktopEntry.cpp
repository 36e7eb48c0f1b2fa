/*
 * Finds an installed application by its shown name and loads its icon. The search walks the
 * application folders in order of precedence, parses each desktop file in turn and stops at the
 * first visible match; the icon is then looked up separately, from the entry's own value. Failure
 * along the way gives an empty optional or skips a file.
 */
#include "views/DesktopEntry.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qvn {

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// A variable set to the empty string counts as unset, so the fallback is used for it too.
std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::read(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  DesktopEntry entry;
  bool inGroup = false;
  bool sawGroup = false;
  std::string line;
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inGroup = line == "[Desktop Entry]";
      // Stays true once the group has been seen, while inGroup drops back to false at the next
      // header.
      sawGroup = sawGroup || inGroup;
      continue;
    }
    if (!inGroup) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Only the first equals sign splits the line, so a value may contain more of them. The key
    // must match in full: "Name[de]" is not "Name", which keeps translated names out.
    const std::string key = trimmed(line.substr(0, eq));
    const std::string value = trimmed(line.substr(eq + 1));
    if (key == "Name") {
      entry.name = value;
    } else if (key == "Icon") {
      entry.icon = value;
    } else if ((key == "Hidden" || key == "NoDisplay") && value == "true") {
      // Never set back to false: one of the two keys being true is enough, whatever the other
      // says.
      entry.hidden = true;
    }
  }
  if (!sawGroup) return std::nullopt;
  return entry;
}

std::vector<std::string> DesktopEntry::applicationFolders() {
  std::vector<std::string> out;
  const char* home = std::getenv("HOME");
  const std::string dataHome = envOr("XDG_DATA_HOME", std::string(home ? home : "") + "/.local/share");
  out.push_back(dataHome + "/applications");
  std::stringstream dirs(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty()) out.push_back(dir + "/applications");
  return out;
}

std::optional<DesktopEntry> DesktopEntry::findByName(const std::string& name) {
  for (const std::string& folder : applicationFolders()) {
    std::error_code ec;
    std::vector<std::string> files;
    // With the error code, a folder that does not exist gives an empty range here instead of
    // throwing, and the search moves on to the next one.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      if (e.path().extension() == ".desktop") files.push_back(e.path().string());
    }
    // Directory order is unspecified; sorting makes the same file win each time when two entries
    // share a name.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      std::optional<DesktopEntry> entry = read(file);
      if (entry && !entry->hidden && equalsIgnoringCase(entry->name, name)) return entry;
    }
  }
  return std::nullopt;
}

std::optional<QIcon> DesktopEntry::loadIcon() const {
  if (icon.empty()) return std::nullopt;
  const QString value = QString::fromStdString(icon);
  if (value.startsWith(QLatin1Char('/'))) {
    if (!QFileInfo(value).isFile()) return std::nullopt;
    QIcon i(value);
    // A QIcon made from a file is not null even if the file is no picture, so a small pixmap is
    // rendered to find out.
    if (i.isNull() || i.pixmap(16, 16).isNull()) return std::nullopt;
    return i;
  }
  QIcon i = QIcon::fromTheme(value);
  if (i.isNull()) return std::nullopt;
  return i;
}

}  // namespace qvn

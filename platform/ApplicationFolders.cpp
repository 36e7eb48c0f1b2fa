/*
 * Builds a fixed table of eight folders, the last two below the given data folder, and finds a
 * path in it by exact comparison.
 */
#include "platform/ApplicationFolders.h"

#include "platform/Paths.h"

namespace qvn {

std::vector<ApplicationFolders::Folder> ApplicationFolders::of(const std::string& dataHome) {
  return {
      {"/Applications", "Applications"},
      {"/System/Applications", "macOS Apps"},
      {"/usr/share/applications", "Applications"},
      {"/usr/local/share/applications", "Local Applications"},
      {"/var/lib/flatpak/exports/share/applications", "Flatpak Applications"},
      {"/var/lib/snapd/desktop/applications", "Snap Applications"},
      {dataHome + "/applications", "My Applications"},
      {dataHome + "/flatpak/exports/share/applications", "My Flatpak Applications"},
  };
}

std::vector<ApplicationFolders::Folder> ApplicationFolders::all() { return of(Paths::dataHome()); }

const char* ApplicationFolders::nameOf(std::string_view path) {
  // The names are string literals, so the returned pointer outlives the temporary vector.
  // "/Applications/" with a trailing slash does not match.
  for (const Folder& f : all())
    if (f.path == path) return f.name;
  return nullptr;
}

}  // namespace qvn

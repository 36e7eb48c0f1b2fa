#pragma once
// One status row of a place in the place list, as the interface shows it. Built on the main
// thread by the index store's publish step; a plain value, identified by its path.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvn {

struct LocationInfo {
  // The place's folder; also the row's identity.
  std::string path;
  // Display name of the place in the current language.
  std::string name;
  bool enabled = false;
  // Added by the user rather than discovered.
  bool manual = false;
  // The path existed as a folder when the row was built.
  bool connected = false;
  // The folder existed but could not be listed when the row was built (no permission): such a
  // place looks empty and says why.
  bool unreadable = false;
  // A mounted network volume at the last discovery.
  bool network = false;
  // Live entries of the loaded index; 0 without one.
  std::int64_t items = 0;
  // A full scan of the place is running.
  bool scanning = false;
  // Entries counted so far by the running scan; 0 when not scanning.
  std::int64_t scanned = 0;
  // Start of the full scan that built the loaded index, seconds since 1970; absent without a
  // loaded index or for a stamp not after 1970.
  std::optional<double> lastScan;
  // For OneDrive account folders: the shared libraries at its top (sorted); else empty.
  std::vector<std::string> sharedTops;
  // For OneDrive account folders: the folder is a dated old copy.
  bool oldCopy = false;

  const std::string& id() const { return path; }
  bool operator==(const LocationInfo&) const = default;
};

}  // namespace qvn

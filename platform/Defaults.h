#pragma once
// User defaults: one JSON object in $XDG_CONFIG_HOME/Quarvelin/defaults.json (default
// ~/.config/Quarvelin/defaults.json), read once, written whole and atomically on every change.
// Temporary files of an interrupted write are removed when the file is read.
//
// Nothing the file held is ever lost:
// - A file that reads but is no JSON object (or is nested more than 64 levels deep) is damaged:
//   it is moved aside to the first free name of "defaults.json.damaged", "defaults.json.damaged-2",
//   ..., so an earlier kept copy is never replaced, and the next change writes a new file.
// - A file that is there but cannot be read (a folder, FIFO or device in its place, more than
//   16 MB, no permission, an I/O error) may still hold the user's settings: it is left alone
//   for the rest of the run. Changes are kept in memory and read back, but not written.

#include <optional>
#include <string>
#include <vector>

namespace qvn {

struct Defaults {
  static std::optional<std::string> string(const std::string& key);
  static std::optional<bool> boolean(const std::string& key);
  static std::optional<double> number(const std::string& key);
  static std::optional<std::vector<unsigned char>> data(const std::string& key);

  static void set(const std::string& key, const std::string& value);
  static void set(const std::string& key, const char* value) { set(key, std::string(value)); }
  static void set(const std::string& key, bool value);
  static void set(const std::string& key, double value);
  static void setData(const std::string& key, const std::vector<unsigned char>& value);
  static void remove(const std::string& key);

  // The file's path now (follows XDG_CONFIG_HOME / HOME).
  static std::string path();
  // Forget what was read, so the next call reads the file again (tests).
  static void reload();
  // From now on, for the rest of the process, the file is only read: it is never written,
  // moved aside or cleaned of leftovers, and changes stay in memory (read back as usual). For
  // a run that must leave the user's settings exactly as they are.
  static void keepInMemory();
};

}  // namespace qvn

#pragma once
// User defaults: one JSON object in $XDG_CONFIG_HOME/Quarvelin/defaults.json (default
// ~/.config/Quarvelin/defaults.json), read once, written whole and atomically on every change.
// A damaged file is kept aside (defaults.json.damaged) and never overwritten.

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
};

}  // namespace qvn

#pragma once
// Opening at login: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<application id>.desktop,
// whose Exec line runs this program's executable with "--background", so the program starts
// into the status area without showing its panel. The settings switch turns it on and off
// (set); every launch of an installed copy turns it on once by default and afterwards rewrites
// an existing entry with the current executable (applyDefault).
//
// The user default "loginItemDecided" (absent reads as false) becomes true once set() has run
// in either direction. File errors never stop the program: the entry (or its absence) stays as
// it was, the decision is still recorded, and what could not be done is said on standard
// error. Main thread only.

#include <optional>
#include <string>

namespace qvn {

struct LoginItem {
  LoginItem() = delete;

  // Writes (whole and atomically) or removes the autostart entry, then records the decision.
  // Without an executable path nothing is written and nothing is recorded.
  static void set(bool on);
  static void set(bool on, const std::optional<std::string>& executable);
  // Once at launch: for an installed copy only, turns opening at login on when it was never
  // decided, else rewrites the entry when it exists.
  static void applyDefault();
  static void applyDefault(const std::optional<std::string>& executable);

  // The autostart entry's path now (follows XDG_CONFIG_HOME and HOME).
  static std::string entryPath();
  // Whether the entry exists (what the settings switch shows).
  static bool isOn();
  // The absolute path of the running executable, or nothing.
  static std::optional<std::string> executablePath();
  // An installed copy: an executable under "/usr/", "/opt/" or the user's "~/.local/".
  static bool isInstalled(const std::string& executable, const std::string& home);

  // The whole entry for `executable`; nothing when the path cannot be written in a desktop
  // entry (not UTF-8, or it holds a NUL).
  static std::optional<std::string> entryText(const std::string& executable);
  // The Exec value: the executable as one quoted argument, then "--background", with the
  // desktop entry's quoting (\ " ` $ escaped inside the quotes, % doubled) and then the
  // escapes of a string value (\\ \n \t \r).
  static std::string execValue(const std::string& executable);
};

}  // namespace qvn

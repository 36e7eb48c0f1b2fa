/*
 * Keeps the autostart entry in step with the user's choice and with where the program lives now.
 * Both entry points end in set(): the switch calls it directly, and applyDefault calls it at
 * launch once it has checked that the copy is installed and whether a decision was recorded. To
 * turn on, the text comes from entryText and execValue and is written in one go; to turn off, the
 * entry is unlinked. The overloads without an executable only fill in the path read from the
 * running process.
 */
#include "shell/LoginItem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/AtomicFile.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"
#include "platform/Sys.h"
#include "platform/Utf8.h"

namespace qvn {

namespace {

constexpr const char* kDecidedKey = "loginItemDecided";

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Why writing `file` failed, as far as its folder tells.
std::string writeFailure(const std::string& file) {
  std::string folder = file.substr(0, file.rfind('/'));
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return folder + " is not a folder";
  // A parent further up may be the file in the way.
  std::string up = folder;
  // Below a file, stat fails, so the loop climbs to the nearest parent it can read. If
  // /home/u/.config is a file, the folder /home/u/.config/autostart cannot be examined, and the
  // first step up names the culprit.
  while (!up.empty()) {
    up = up.substr(0, up.rfind('/'));
    if (!up.empty() && ::stat(up.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return up + " is not a folder";
      break;
    }
  }
  return "the file could not be written";
}

}  // namespace

std::string LoginItem::entryPath() {
  return Paths::configHome() + "/autostart/" + kAppId + ".desktop";
}

bool LoginItem::isOn() {
  struct stat st {};
  // stat follows links: a link to a regular file counts as on, a dangling link does not.
  return ::stat(entryPath().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> LoginItem::executablePath() {
  std::optional<std::string> exe = Sys::readLink("/proc/self/exe");
  if (!exe || exe->empty() || (*exe)[0] != '/') return std::nullopt;
  // The kernel marks an executable replaced since it started; that path no longer runs it.
  static const std::string kDeleted = " (deleted)";
  // The size must be strictly greater, which keeps the subtraction from wrapping and leaves at
  // least one character of path before the mark.
  if (exe->size() > kDeleted.size() && exe->compare(exe->size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    return std::nullopt;
  return exe;
}

bool LoginItem::isInstalled(const std::string& executable, const std::string& home) {
  // The prefixes end in a slash, so "/usrlocal/x" does not match.
  if (startsWith(executable, "/usr/") || startsWith(executable, "/opt/")) return true;
  if (home.empty() || home == "/") return false;
  // "/home/u/" and "/home/u" must give the same prefix, "/home/u/.local/"; a doubled slash would
  // match no executable.
  std::string local = home;
  while (local.size() > 1 && local.back() == '/') local.pop_back();
  return startsWith(executable, local + "/.local/");
}

std::string LoginItem::execValue(const std::string& executable) {
  // The desktop entry's quoting of one argument.
  std::string quoted = "\"";
  for (char c : executable) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A lone % starts a field code in an Exec line, so a literal one is written twice.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += "\" --background";
  // Then the escapes of a string value, applied before the quoting is read.
  std::string value;
  // Works on the quoted text, so the escapes add up: a $ in the path ends as two backslashes and
  // $, a backslash as four.
  for (char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

std::optional<std::string> LoginItem::entryText(const std::string& executable) {
  if (!Utf8::valid(executable) || executable.find('\0') != std::string::npos) return std::nullopt;
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Quarvelin\n";
  text += "Exec=" + execValue(executable) + "\n";
  text += std::string("Icon=") + kAppId + "\n";
  text += "Terminal=false\n";
  text += "NoDisplay=true\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

void LoginItem::set(bool on) { set(on, executablePath()); }

void LoginItem::set(bool on, const std::optional<std::string>& executable) {
  const std::string path = entryPath();
  if (on) {
    // Leaves the decision open, so a later launch can still turn the entry on by default.
    if (!executable) return;
    if (std::optional<std::string> text = entryText(*executable)) {
      if (!AtomicFile::write(path, *text, AtomicFile::Access::everyone))
        std::fprintf(stderr, "quarvelin: could not write the autostart entry %s: %s\n", path.c_str(),
                     writeFailure(path).c_str());
    } else {
      std::fprintf(stderr, "quarvelin: the program's path cannot be written in an autostart entry\n");
    }
  } else if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    // ENOENT and ENOTDIR do not get here: there was no entry to remove, which is the state asked
    // for.
    std::fprintf(stderr, "quarvelin: could not remove the autostart entry %s: %s\n", path.c_str(),
                 std::strerror(errno));
  }
  // Runs after a failed write or removal too, so applyDefault does not treat the next launch as
  // the first.
  Defaults::set(kDecidedKey, true);
}

void LoginItem::applyDefault() { applyDefault(executablePath()); }

void LoginItem::applyDefault(const std::optional<std::string>& executable) {
  if (!executable || !isInstalled(*executable, Paths::home())) return;
  if (!Defaults::boolean(kDecidedKey).value_or(false)) {
    set(true, executable);
    return;
  }
  struct stat st {};
  // An entry the user deleted is not brought back. lstat sees the link itself, so even a dangling
  // link counts as an entry here, unlike in isOn.
  if (::lstat(entryPath().c_str(), &st) == 0) set(true, executable);
}

}  // namespace qvn

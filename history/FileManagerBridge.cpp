/*
 * Shows folders and files in the file manager and finds the folder its front window shows. When
 * the script tool can be executed, AppleScript text is run through it on a background queue.
 * Otherwise showing falls to Workspace, and the front folder is worked out from a D-Bus property
 * that lists the open windows, matched against the active window's title. Script results and the
 * front folder are delivered through the main loop, where automationDenied is also updated.
 */
#include "history/FileManagerBridge.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "history/FolderTracker.h"
#include "platform/DBusClient.h"
#include "platform/DBusValue.h"
#include "platform/FrontApp.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"
#include "platform/Queue.h"
#include "platform/RecentlyUsed.h"
#include "platform/Workspace.h"

namespace qvn {
namespace {

// Held just long enough to copy or replace the values it guards, so no script and no title source
// runs under it.
std::mutex gToolMutex;
std::string gTool = FileManagerBridge::kDefaultTool;
FileManagerBridge::TitleSource gTitleSource;  // guarded by gToolMutex; empty: FrontApp
// Atomic because the worker that asks the bus reads it while another thread may set it.
std::atomic<double> gBusTimeout{FileManagerBridge::kFrontFolderTimeout};

std::string joinLines(std::initializer_list<const char*> lines) {
  std::string out;
  bool first = true;
  for (const char* line : lines) {
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

// Decodes UTF-8, replacing each invalid sequence with U+FFFD.
std::string decodeUtf8(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Stays 0 for a byte that cannot start a sequence: 0x80 to 0xC1 and 0xF5 to 0xFF.
    std::size_t len = 0;
    std::uint32_t min = 0, cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
      // The smallest code point that needs this length. It exposes overlong forms: E0 80 80
      // decodes to 0, which is below 0x800.
      min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
      min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
      min = 0x10000;
    }
    // `j` counts the bytes that fit the sequence, the lead byte included, and stops at the first
    // one that does not.
    std::size_t j = 1;
    if (len) {
      for (; j < len && i + j < n && (s[i + j] & 0xC0) == 0x80; ++j) cp = (cp << 6) | (s[i + j] & 0x3F);
    }
    if (len && j == len && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp < 0xE000)) {
      out.append(in, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Moves past just the bytes that fitted, so the byte that broke the sequence is decoded on
      // its own: E2 82 41 gives one U+FFFD and then "A".
      i += len ? std::max<std::size_t>(1, j) : 1;
    }
  }
  return out;
}

// White space and line ends: tab, the line breaks and the Unicode space separators.
bool isWhite(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// The code point at `i` of valid UTF-8 and its length.
std::uint32_t codePointAt(const std::string& s, std::size_t i, std::size_t& len) {
  // Does no bounds or validity checks: `i` must be at a lead byte of text that has been through
  // decodeUtf8(). For C2 A0 the length is 2 and the value (0x02 << 6) | 0x20 = 0xA0.
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    len = 1;
    return c;
  }
  len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  std::uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

std::string trimWhite(const std::string& s) {
  std::size_t begin = 0, end = s.size();
  while (begin < end) {
    std::size_t len;
    if (!isWhite(codePointAt(s, begin, len))) break;
    begin += len;
  }
  // Going backwards, the start of the last character is found by stepping over its continuation
  // bytes. For text that is all white space the first loop has already reached `end`, and the
  // result is empty.
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len;
    if (!isWhite(codePointAt(s, start, len))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// An empty completion is allowed and simply not called.
void complete(const FileManagerBridge::Completion& completion, std::optional<std::string> value) {
  if (completion) completion(std::move(value));
}

// Runs `script` on a worker and hands the answer to `then` on the main loop.
void runInBackground(std::string script, std::vector<std::string> args, double timeout,
                     FileManagerBridge::Completion then) {
  // The task owns its script and arguments, as the caller has usually returned by the time it
  // runs. The worker is occupied until the tool ends or times out.
  GlobalQueue::async(Qos::userInitiated, [script = std::move(script), args = std::move(args), timeout, then = std::move(then)] {
    FileManagerBridge::run(script, args, timeout, then);
  });
}

}  // namespace

// The path reaches the script as an argument and is not pasted into its text, so quotes and
// backslashes in a folder name need no escaping.
const std::string& FileManagerBridge::showFolderScript() {
  static const std::string text = joinLines({
      "on run argv",
      "    set f to POSIX file (item 1 of argv) as alias",
      "    tell application \"Finder\"",
      "        if (count of Finder windows) > 0 then",
      "            set target of front Finder window to f",
      "        else",
      "            make new Finder window to f",
      "        end if",
      "        activate",
      "    end tell",
      "end run",
  });
  return text;
}

// An open window is reused by pointing it at the item's parent before selecting the item; without
// a window, `reveal` opens one.
const std::string& FileManagerBridge::revealScript() {
  static const std::string text = joinLines({
      "on run argv",
      "    set f to POSIX file (item 1 of argv) as alias",
      "    tell application \"Finder\"",
      "        if (count of Finder windows) > 0 then",
      "            set target of front Finder window to (container of f)",
      "            select f",
      "        else",
      "            reveal f",
      "        end if",
      "        activate",
      "    end tell",
      "end run",
  });
  return text;
}

// Returns an empty string both when no window is open and when the front window shows something
// that has no path; frontFolder() turns that into no answer.
const std::string& FileManagerBridge::frontFolderScript() {
  static const std::string text = joinLines({
      "tell application \"Finder\"",
      "    if (count of Finder windows) is 0 then return \"\"",
      "    try",
      "        return POSIX path of (target of front Finder window as alias)",
      "    on error",
      "        return \"\"",
      "    end try",
      "end tell",
  });
  return text;
}

// Blocks the calling thread until the tool has ended, which is why the callers here go through
// runInBackground(). The completion runs later, on the main loop.
void FileManagerBridge::run(const std::string& script, const std::vector<std::string>& args, double timeout,
                       Completion completion) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 2);
  // The tool takes the script text after "-e" and hands whatever follows to the script's run
  // handler as argv.
  argv.push_back("-e");
  argv.push_back(script);
  argv.insert(argv.end(), args.begin(), args.end());

  ProcessOptions options;
  options.timeout = timeout;
  ProcessResult r = Process::run(toolPath(), argv, options);
  // A tool that did not start says nothing about permission, so automationDenied keeps its value.
  if (!r.launched) {
    MainLoop::main().post([completion = std::move(completion)] { complete(completion, std::nullopt); });
    return;
  }
  // A script the watchdog ended has failed, whatever status it ended with.
  const bool ok = r.succeeded();
  // Decoding has to come first, because trimWhite() relies on valid UTF-8.
  std::string out = trimWhite(decodeUtf8(r.out));
  const bool denied = decodeUtf8(r.err).find("-1743") != std::string::npos;
  MainLoop::main().post([ok, denied, out = std::move(out), completion = std::move(completion)]() mutable {
    // Success clears the flag and a refusal sets it. Other failures, such as a timeout, prove
    // neither and leave it alone.
    if (ok || denied) automationDenied = denied;
    complete(completion, ok ? std::optional<std::string>(std::move(out)) : std::nullopt);
  });
}

namespace {

// Runs `script` on the absolute form of `path` when the file manager is in front and the script
// tool is there; otherwise, or when the script fails, `fallback` (the workspace's own way).
void showThroughScript(std::string script, const std::string& path, bool inFront,
                       void (*fallback)(const std::vector<std::string>&, Workspace::Done),
                       FileManagerBridge::Done done) {
  std::string target = Workspace::absolutePath(path);
  // Captures copies, since it may run from the script's completion, long after this function has
  // returned.
  auto plain = [target, fallback, done] {
    fallback({target}, [done](bool ok) {
      if (done) done(ok);
    });
  };
  if (!inFront || !FileManagerBridge::toolAvailable()) {
    plain();
    return;
  }
  runInBackground(std::move(script), {target}, FileManagerBridge::kShowTimeout,
                  [plain, done](std::optional<std::string> result) {
                    // The presence of a result is what counts: these scripts succeed even if they
                    // print nothing, which arrives as an empty string.
                    if (result) {
                      if (done) done(true);
                      return;
                    }
                    plain();
                  });
}

}  // namespace

void FileManagerBridge::go(const std::string& path, bool inFront, Done done) {
  // The workspace's way of showing a folder: the file manager, else xdg-open.
  showThroughScript(showFolderScript(), path, inFront, &Workspace::showFolders, std::move(done));
}

void FileManagerBridge::reveal(const std::string& path, bool inFront, Done done) {
  showThroughScript(revealScript(), path, inFront, &Workspace::selectItems, std::move(done));
}

void FileManagerBridge::frontFolder(Completion completion) {
  if (!toolAvailable()) {
    TitleSource title;
    {
      std::lock_guard lock(gToolMutex);
      // Copied here so that the worker can call it later without the lock.
      title = gTitleSource;
    }
    // Under Wayland the X server sees none of the file manager's windows: no title counts.
    if (!title) title = [] { return FrontApp::canTell() ? FrontApp::frontmostTitle() : std::nullopt; };
    // The bus call can wait as long as the timeout, so it is kept off the calling thread.
    GlobalQueue::async(Qos::userInitiated, [completion = std::move(completion), title = std::move(title)]() mutable {
      std::optional<std::string> folder;
      if (std::shared_ptr<DBusClient> bus = DBusClient::session()) {
        // A file manager that is not running has no windows: it is not started to say so.
        std::optional<DBusValue> windows =
            bus->getProperty(Workspace::kFileManagerName, Workspace::kFileManagerPath,
                             Workspace::kFileManagerInterface, kOpenWindowsProperty, busTimeout(), false);
        // The title is asked for after the window list has arrived, and not at all without one.
        if (windows) folder = frontWindowFolder(*windows, title());
      }
      // Reached with or without a bus, so the completion gets an answer either way.
      MainLoop::main().post([completion = std::move(completion), folder = std::move(folder)]() mutable {
        complete(completion, std::move(folder));
      });
    });
    return;
  }
  runInBackground(frontFolderScript(), {}, kFrontFolderTimeout,
                  [completion = std::move(completion)](std::optional<std::string> result) {
                    if (!result || result->empty()) {
                      complete(completion, std::nullopt);
                      return;
                    }
                    std::string text = std::move(*result);
                    // The script gives folders with a closing slash: "/tmp/a/" becomes "/tmp/a",
                    // while "/" is kept whole.
                    if (text.size() > 1 && text.back() == '/') text.pop_back();
                    complete(completion, std::move(text));
                  });
}

void FileManagerBridge::openAutomationSettings(Done done) {
  if (!toolAvailable()) {
    // No such settings page: nothing asks for permission to drive the file manager here.
    if (done) MainLoop::main().post([done] { done(false); });
    return;
  }
  Workspace::openUrl(kAutomationSettingsUrl, [done](bool ok) {
    if (done) done(ok);
  });
}

std::optional<std::string> FileManagerBridge::pathOfLocation(const std::string& uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = uri[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return std::nullopt;
  }
  std::optional<std::string> path = RecentlyUsed::pathOfFileUrl(uri);
  if (!path || path->empty() || (*path)[0] != '/') return std::nullopt;
  return path;
}

std::optional<std::string> FileManagerBridge::frontWindowFolder(const DBusValue& windows,
                                                           const std::optional<std::string>& activeTitle) {
  // Expects a dictionary from a string, one per window, to a list of strings, its locations.
  // Anything else gives no answer.
  if (windows.type() != DBusValue::Type::array || windows.elementSignature() != "{sas}") return std::nullopt;
  const std::vector<DBusValue>& entries = windows.items();
  // Each window's own location is the first it lists; a window showing no local folder has none.
  std::vector<std::optional<std::string>> folders;
  folders.reserve(entries.size());
  for (const DBusValue& entry : entries) {
    std::optional<std::string> folder;
    if (entry.items().size() == 2) {
      std::optional<std::vector<std::string>> locations = entry.items()[1].asStrings();
      if (locations && !locations->empty()) folder = pathOfLocation(locations->front());
    }
    // Windows without a local folder are added too, so that folders.size() remains the number of
    // windows for the last test below.
    folders.push_back(std::move(folder));
  }
  if (activeTitle && !activeTitle->empty()) {
    // A set, so that two windows on the same folder count as one match. With "/a/Docs" and
    // "/b/Docs" open, the title "Docs" matches both and decides nothing.
    std::set<std::string> matches;
    for (const std::optional<std::string>& folder : folders) {
      if (!folder) continue;
      std::size_t slash = folder->rfind('/');
      // The root has no last component, so it stands for itself.
      std::string last = *folder == "/" ? "/" : folder->substr(slash + 1);
      if (*activeTitle == last || *activeTitle == FolderTracker::displayName(*folder)) matches.insert(*folder);
    }
    if (matches.size() == 1) return *matches.begin();
    if (matches.size() > 1) return std::nullopt;  // two folders of that name: which one is in front is unknown
  }
  // Reached without a title, or when the title fits no folder. A single window leaves no doubt
  // about which one is meant, though it may have no folder; with several there is no telling.
  if (folders.size() == 1) return folders.front();
  return std::nullopt;
}

// Checked afresh on each call, so a new tool path takes effect at once. An empty path counts as no
// tool.
bool FileManagerBridge::toolAvailable() {
  std::string tool = toolPath();
  return !tool.empty() && ::access(tool.c_str(), X_OK) == 0;
}

void FileManagerBridge::setBusTimeout(double seconds) { gBusTimeout = seconds; }

double FileManagerBridge::busTimeout() { return gBusTimeout; }

// An empty source brings back the FrontApp title.
void FileManagerBridge::setTitleSource(TitleSource source) {
  std::lock_guard lock(gToolMutex);
  gTitleSource = std::move(source);
}

void FileManagerBridge::setToolPath(std::string path) {
  std::lock_guard lock(gToolMutex);
  gTool = std::move(path);
}

// Returns a copy, as another thread may replace the path once the lock is released.
std::string FileManagerBridge::toolPath() {
  std::lock_guard lock(gToolMutex);
  return gTool;
}

}  // namespace qvn

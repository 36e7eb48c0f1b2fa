#include "platform/Workspace.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/DBusClient.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"

namespace qvn {
namespace {

std::mutex gToolsMutex;
std::string gXdgOpen = "xdg-open";
std::string gLauncher = "gio";
std::atomic<double> gBusTimeout{Workspace::kBusTimeout};
std::atomic<double> gOpenTimeout{Workspace::kOpenTimeout};

void deliver(Workspace::Done done, bool ok) {
  if (done) MainLoop::main().post([done = std::move(done), ok] { done(ok); });
}

// Runs `work` on a thread of its own; false when no thread can be made.
template <class Work>
bool onOwnThread(Work work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// xdg-open returns once the handler has started, but with some desktops the handler runs in
// its place until the user closes it; the wait for it therefore takes a thread of its own and
// never a worker of the shared pool. An opener still running at its time-out (a handler in its
// place, or a tool stuck on a bus that never answers) is ended alone: whatever it started keeps
// running, as it may be the user's program, and the thread is free again. Such an opener has
// not reported a failure, so it counts as having opened.
void launchOpen(std::string target, Workspace::Done done) {
  std::string tool = Workspace::xdgOpenPath();
  auto work = [tool = std::move(tool), target = std::move(target), done]() mutable {
    ProcessOptions options;
    options.captureOutput = false;
    options.timeout = Workspace::openTimeout();
    options.end = ProcessOptions::End::programOnly;
    ProcessResult r = Process::run(tool, {target}, options);
    deliver(std::move(done), r.succeeded() || (r.launched && r.timedOut));
  };
  if (!onOwnThread(std::move(work))) deliver(std::move(done), false);
}

// A file manager started over the bus can take a while to come up; the wait for it takes a
// thread of its own rather than a worker of the shared pool.
void fileManagerCall(const char* method, std::vector<std::string> paths, Workspace::Done done) {
  if (paths.empty()) {
    deliver(std::move(done), false);
    return;
  }
  auto work = [method, paths, done]() mutable {
    std::vector<std::string> urls;
    urls.reserve(paths.size());
    for (const std::string& p : paths) urls.push_back(Workspace::fileUrl(p));
    bool shown = false;
    if (std::shared_ptr<DBusClient> bus = DBusClient::session()) {
      DBusCall call;
      call.destination = Workspace::kFileManagerName;
      call.path = Workspace::kFileManagerPath;
      call.interface = Workspace::kFileManagerInterface;
      call.member = method;
      // The URIs, then the startup notification id (none).
      call.args = {DBusValue::strings(urls), DBusValue::string("")};
      shown = bus->call(call, Workspace::busTimeout()).ok;
    }
    if (shown) {
      deliver(std::move(done), true);
      return;
    }
    std::string folder = std::string(method) == "ShowItems" ? Workspace::containingFolder(paths[0])
                                                            : Workspace::absolutePath(paths[0]);
    launchOpen(Workspace::fileUrl(folder), std::move(done));
  };
  if (!onOwnThread(std::move(work))) deliver(std::move(done), false);
}

}  // namespace

void Workspace::openPath(const std::string& path, Done done) {
  if (!isDesktopEntry(path)) {
    launchOpen(fileUrl(path), std::move(done));
    return;
  }
  // The application may run in the launcher's place for a while: a thread of its own.
  auto work = [launcher = launcherPath(), entry = absolutePath(path), done]() mutable {
    ProcessOptions options;
    options.captureOutput = false;
    options.timeout = Workspace::openTimeout();
    options.end = ProcessOptions::End::programOnly;
    ProcessResult r = Process::run(launcher, {"launch", entry}, options);
    if (r.succeeded() || (r.launched && r.timedOut)) {
      deliver(std::move(done), true);
      return;
    }
    launchOpen(fileUrl(entry), std::move(done));
  };
  if (!onOwnThread(std::move(work))) deliver(std::move(done), false);
}

bool Workspace::isDesktopEntry(std::string_view path) {
  constexpr std::string_view kSuffix = ".desktop";
  if (path.size() <= kSuffix.size()) return false;
  std::string_view tail = path.substr(path.size() - kSuffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return path[path.size() - kSuffix.size() - 1] != '/';
}

void Workspace::openUrl(const std::string& url, Done done) {
  if (!isUrl(url)) {
    deliver(std::move(done), false);
    return;
  }
  launchOpen(url, std::move(done));
}

void Workspace::selectItems(const std::vector<std::string>& paths, Done done) {
  fileManagerCall("ShowItems", paths, std::move(done));
}

void Workspace::showFolders(const std::vector<std::string>& paths, Done done) {
  fileManagerCall("ShowFolders", paths, std::move(done));
}

std::string Workspace::absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd;
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE || buf.size() > (std::size_t(1) << 20)) {
      buf.assign(2, '\0');
      buf[0] = '/';
      break;
    }
    buf.resize(buf.size() * 2);
  }
  cwd = buf.data();
  if (path.empty()) return cwd;
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return cwd + path;
}

std::string Workspace::fileUrl(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string abs = absolutePath(path);
  std::string out = "file://";
  out.reserve(out.size() + abs.size() * 3);
  for (unsigned char c : abs) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string Workspace::containingFolder(const std::string& path) {
  std::string p = absolutePath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::size_t slash = p.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return p.substr(0, slash);
}

bool Workspace::isUrl(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  if (colon + 1 == text.size()) return false;
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

void Workspace::setXdgOpenPath(std::string path) {
  std::lock_guard lock(gToolsMutex);
  gXdgOpen = std::move(path);
}

std::string Workspace::xdgOpenPath() {
  std::lock_guard lock(gToolsMutex);
  return gXdgOpen;
}

void Workspace::setLauncherPath(std::string path) {
  std::lock_guard lock(gToolsMutex);
  gLauncher = std::move(path);
}

std::string Workspace::launcherPath() {
  std::lock_guard lock(gToolsMutex);
  return gLauncher;
}

void Workspace::setBusTimeout(double seconds) { gBusTimeout = seconds; }

double Workspace::busTimeout() { return gBusTimeout; }

void Workspace::setOpenTimeout(double seconds) { gOpenTimeout = seconds; }

double Workspace::openTimeout() { return gOpenTimeout; }

}  // namespace qvn

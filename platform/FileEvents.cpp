#include "platform/FileEvents.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/Sys.h"

namespace qvn {
namespace {

using Clock = std::chrono::steady_clock;

// What a watched folder reports: entries created, deleted, renamed, written or changed, and the
// folder's own deletion or move.
constexpr std::uint32_t kEventMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                     IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kRootMask = kEventMask | IN_ONLYDIR;  // a root that is a link is followed
constexpr std::uint32_t kFolderMask = kEventMask | IN_ONLYDIR | IN_DONT_FOLLOW;

constexpr std::size_t kReadBuffer = 64 * 1024;  // room for about 2000 events of short names
constexpr const char* kMaxWatchesFile = "/proc/sys/fs/inotify/max_user_watches";
constexpr std::size_t kFallbackUserLimit = 8192;  // the kernel's old default

// ---- The process-wide budget ----------------------------------------------------------------

std::atomic<std::size_t> gInUse{0};
std::atomic<std::size_t> gBudgetOverride{0};

std::size_t defaultBudget() {
  static const std::size_t budget = [] {
    std::size_t limit = kFallbackUserLimit;
    if (std::optional<std::string> text = Sys::readWhole(kMaxWatchesFile, 64)) {
      std::size_t value = 0;
      bool any = false;
      for (char c : *text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::size_t>(c - '0');
        any = true;
        if (value > (std::size_t(1) << 40)) break;
      }
      if (any && value > 0) limit = value;
    }
    return limit / 2;
  }();
  return budget;
}

std::size_t currentBudget() {
  std::size_t o = gBudgetOverride.load();
  return o ? o : defaultBudget();
}

bool reserveWatch() {
  std::size_t budget = currentBudget();
  std::size_t cur = gInUse.load();
  while (cur < budget)
    if (gInUse.compare_exchange_weak(cur, cur + 1)) return true;
  return false;
}

void releaseWatches(std::size_t n) {
  if (n) gInUse.fetch_sub(n);
}

// ---- inotify, each call wrapped once --------------------------------------------------------

UniqueFd inotifyInit() { return UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)); }

int inotifyAddWatch(int fd, const std::string& path, std::uint32_t mask) {
  return ::inotify_add_watch(fd, path.c_str(), mask);
}

void inotifyRemoveWatch(int fd, int wd) { ::inotify_rm_watch(fd, wd); }

// ---- Paths ----------------------------------------------------------------------------------

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// Whether `path` is `root` or lies below it.
bool within(const std::string& path, const std::string& root) {
  if (!path.starts_with(root)) return false;
  if (path.size() == root.size()) return true;
  return root.back() == '/' || path[root.size()] == '/';
}

std::string relativeTo(const std::string& path, const std::string& root) {
  if (path.size() <= root.size()) return "";
  return path.substr(root.back() == '/' ? root.size() : root.size() + 1);
}

// ---- Batches --------------------------------------------------------------------------------

// The batch being gathered and its delivery. Shared with the delivery tasks on the queue, so it
// outlives the stream when a delivery is still queued.
struct Delivery {
  FileEvents::Callback callback;
  double latency = 1.5;
  bool noDefer = false;

  std::mutex mutex;  // guards the fields up to `lastDelivery`
  std::vector<std::string> paths;
  std::vector<std::uint32_t> flags;
  std::unordered_map<std::string, std::size_t> position;
  bool scheduled = false;
  bool deliveredOnce = false;
  Clock::time_point lastDelivery;

  // Held while the callback runs; stop() takes it to retire the callback. Recursive, so the
  // callback may stop its own stream.
  std::recursive_mutex callMutex;
  bool alive = true;

  static void add(const std::shared_ptr<Delivery>& self, SerialQueue& queue, const std::string& path,
                  std::uint32_t flag) {
    double delay;
    {
      std::lock_guard lock(self->mutex);
      auto [it, inserted] = self->position.try_emplace(path, self->paths.size());
      if (inserted) {
        self->paths.push_back(path);
        self->flags.push_back(flag);
      } else {
        self->flags[it->second] |= flag;
      }
      if (self->scheduled) return;
      self->scheduled = true;
      delay = self->latency;
      if (self->noDefer) {
        double since = self->deliveredOnce
                           ? std::chrono::duration<double>(Clock::now() - self->lastDelivery).count()
                           : self->latency;
        delay = since >= self->latency ? 0 : self->latency - since;
      }
    }
    queue.asyncAfter(delay, [self] { self->deliver(); });
  }

  void deliver() {
    std::lock_guard call(callMutex);
    std::vector<std::string> batchPaths;
    std::vector<std::uint32_t> batchFlags;
    {
      std::lock_guard lock(mutex);
      batchPaths.swap(paths);
      batchFlags.swap(flags);
      position.clear();
      scheduled = false;
      deliveredOnce = true;
      lastDelivery = Clock::now();
    }
    if (alive && !batchPaths.empty()) callback(std::move(batchPaths), std::move(batchFlags));
  }
};

}  // namespace

// ---- The stream -----------------------------------------------------------------------------

struct FileEvents::Impl {
  std::vector<std::string> roots;
  SerialQueue* queue = nullptr;
  SkipFolder skip;
  std::shared_ptr<Delivery> delivery;

  UniqueFd wake;
  std::thread reader;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> watchCount{0};

  mutable std::mutex readyMutex;
  mutable std::condition_variable readyChanged;
  bool ready = false;

  // Owned by the reader thread.
  // Each watched folder's path is kept once, in `byPath` (ordered, so a subtree is one range);
  // `watches` finds it from the watch descriptor an event carries.
  using PathEntry = std::map<std::string, int>::iterator;
  struct Watch {
    PathEntry entry;
    std::size_t root;
  };
  UniqueFd inotify;
  std::map<std::string, int> byPath;
  std::unordered_map<int, Watch> watches;
  std::vector<bool> rootReported;     // a root was reported as incompletely watched
  // Folders the system would not let us watch (no permission), each with its root: tried
  // again when their attributes change and when retryRefused() asks.
  std::map<std::string, std::size_t> refused;
  std::atomic<bool> retryWanted{false};

  enum class Added { added, known, refused, failed, noRoom };

  void report(const std::string& path, std::uint32_t flags) { Delivery::add(delivery, *queue, path, flags); }

  void reportIncomplete(std::size_t root) {
    if (rootReported[root]) return;
    rootReported[root] = true;
    report(roots[root], kMustScanSubDirs);
  }

  std::size_t rootFor(const std::string& path, std::size_t fallback) const {
    std::size_t best = fallback;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < roots.size(); ++i)
      if (roots[i].size() > bestLength && within(path, roots[i])) {
        best = i;
        bestLength = roots[i].size();
      }
    return best;
  }

  Added addWatch(const std::string& path, std::size_t root, bool isRoot) {
    if (!reserveWatch()) return Added::noRoom;
    int wd = inotifyAddWatch(inotify.get(), path, isRoot ? kRootMask : kFolderMask);
    if (wd < 0) {
      int err = errno;
      releaseWatches(1);
      if (err == ENOSPC) return Added::noRoom;
      if (err == EACCES || err == EPERM) {
        refused[path] = root;
        return Added::refused;
      }
      return Added::failed;
    }
    refused.erase(path);
    if (watches.contains(wd)) {
      releaseWatches(1);  // the folder was watched already (nested roots, bind mounts)
      return Added::known;
    }
    // A folder gone from this path whose removal is not yet confirmed gives way to the new one.
    if (auto stale = byPath.find(path); stale != byPath.end()) {
      int old = stale->second;
      inotifyRemoveWatch(inotify.get(), old);
      forget(old);
    }
    PathEntry entry = byPath.emplace(path, wd).first;
    watches.emplace(wd, Watch{entry, root});
    watchCount.store(watches.size());
    return Added::added;
  }

  void forget(int wd) {
    auto it = watches.find(wd);
    if (it == watches.end()) return;
    byPath.erase(it->second.entry);
    watches.erase(it);
    releaseWatches(1);
    watchCount.store(watches.size());
  }

  // Stops watching `path` and every watched folder below it.
  void unwatchTree(const std::string& path) {
    for (auto r = refused.lower_bound(path); r != refused.end() && within(r->first, path);) r = refused.erase(r);
    std::vector<int> gone;
    auto it = byPath.lower_bound(path);
    for (; it != byPath.end() && within(it->first, path); ++it) gone.push_back(it->second);
    for (int wd : gone) {
      inotifyRemoveWatch(inotify.get(), wd);
      forget(wd);
    }
  }

  static bool isFolder(int dirFd, const dirent* e) {
    if (e->d_type == DT_DIR) return true;
    if (e->d_type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
  }

  // Watches `top` and the folders below it, walking with an explicit stack (no depth limit).
  void watchTree(const std::string& top, std::size_t root) {
    std::vector<std::string> stack{top};
    while (!stack.empty() && !stopping.load()) {
      std::string path = std::move(stack.back());
      stack.pop_back();
      Added result = addWatch(path, root, path == roots[root]);
      if (result == Added::noRoom) {
        reportIncomplete(root);
        return;  // nothing more fits
      }
      if (result != Added::added) continue;
      UniqueFd dirFd = Sys::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (!dirFd && path == roots[root]) dirFd = Sys::open(path, O_RDONLY | O_DIRECTORY);
      if (!dirFd) continue;
      DIR* d = ::fdopendir(dirFd.get());
      if (!d) continue;
      int fd = dirFd.release();  // now owned by the stream
      while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!isFolder(fd, e)) continue;
        std::string child = join(path, e->d_name);
        if (skip && skip(roots[root], relativeTo(child, roots[root]))) continue;
        stack.push_back(std::move(child));
      }
      ::closedir(d);
    }
  }

  // A folder appeared in a watched tree.
  void folderAppeared(const std::string& path, std::size_t parentRoot) {
    std::size_t root = rootFor(path, parentRoot);
    if (skip && path != roots[root] && skip(roots[root], relativeTo(path, roots[root]))) return;
    watchTree(path, root);
  }

  // Tries a folder refused earlier again. Once it is watched it is reported as changed: what
  // is in it may never have been read.
  void watchRefused(const std::string& path, std::size_t root) {
    watchTree(path, root);
    if (byPath.contains(path)) report(path, 0);
  }

  void retryRefused() {
    std::vector<std::pair<std::string, std::size_t>> folders(refused.begin(), refused.end());
    for (const auto& [path, root] : folders) {
      if (stopping.load()) return;
      if (refused.contains(path)) watchRefused(path, root);
    }
  }

  void watchAll() {
    for (std::size_t i = 0; i < roots.size() && !stopping.load(); ++i) watchTree(roots[i], i);
  }

  // Events were dropped: every root may have missed changes. Start over with a fresh instance,
  // so no stale watch or path survives, and report every root for a full rescan.
  bool rebuildAfterOverflow() {
    for (std::size_t i = 0; i < roots.size(); ++i) {
      rootReported[i] = true;  // this report covers an incomplete rewatch too
      report(roots[i], kMustScanSubDirs);
    }
    inotify.reset();
    releaseWatches(watches.size());
    watches.clear();
    byPath.clear();
    refused.clear();
    watchCount.store(0);
    inotify = inotifyInit();
    if (!inotify) return false;
    watchAll();
    return true;
  }

  // Handles one event. Returns false when events were dropped.
  bool handle(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) return false;
    auto it = watches.find(ev.wd);
    if (it == watches.end()) return true;  // a watch already given up
    const std::string dir = it->second.entry->first;
    const std::size_t root = it->second.root;
    if (ev.len > 0 && ev.name[0] != '\0') {
      if (ev.mask & IN_ISDIR) {
        std::string child = join(dir, ev.name);
        if (ev.mask & (IN_MOVED_FROM | IN_DELETE)) unwatchTree(child);
        // Watched before its parent is reported: the rescan the report leads to reads the new
        // folder only once its watches are set, so nothing put in it falls between the two.
        if (ev.mask & (IN_CREATE | IN_MOVED_TO)) folderAppeared(child, root);
        // Its permissions or owner changed: it may be readable now.
        if ((ev.mask & IN_ATTRIB) && refused.contains(child)) watchRefused(child, refused[child]);
      }
      report(dir, 0);
      return true;
    }
    if (ev.mask & IN_IGNORED) {
      forget(ev.wd);
      return true;
    }
    bool isRoot = dir == roots[root];
    if ((ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) && isRoot) report(dir, 0);
    // A folder that moved keeps its watches under paths that are no longer true.
    if (ev.mask & IN_MOVE_SELF) unwatchTree(dir);
    return true;
  }

  void setReady() {
    {
      std::lock_guard lock(readyMutex);
      ready = true;
    }
    readyChanged.notify_all();
  }

  void run() {
    watchAll();
    setReady();
    // Heap memory is aligned for any type, inotify_event included.
    std::vector<char> storage(kReadBuffer);
    char* buffer = storage.data();
    while (!stopping.load() && inotify) {
      pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      if (Sys::poll(fds, 2, -1) < 0) break;
      if (fds[1].revents) {
        if (stopping.load()) break;
        Sys::clearWake(wake.get());
        if (retryWanted.exchange(false)) retryRefused();
      }
      if (fds[0].revents & (POLLERR | POLLNVAL)) break;
      bool overflow = false;
      for (;;) {
        ssize_t n = Sys::read(inotify.get(), buffer, storage.size());
        if (n <= 0) break;
        for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
          off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
          if (off > n) break;
          if (!handle(*ev)) overflow = true;
          if (overflow) break;
        }
        if (overflow || stopping.load()) break;
      }
      if (overflow && !rebuildAfterOverflow()) break;
    }
    inotify.reset();
    releaseWatches(watches.size());
    watches.clear();
    byPath.clear();
    watchCount.store(0);
    setReady();
  }
};

FileEvents::FileEvents() : impl_(std::make_unique<Impl>()) {}

std::unique_ptr<FileEvents> FileEvents::create(std::vector<std::string> roots, SerialQueue& queue,
                                               Callback callback) {
  return create(std::move(roots), queue, std::move(callback), Options{});
}

std::unique_ptr<FileEvents> FileEvents::create(std::vector<std::string> roots, SerialQueue& queue,
                                               Callback callback, Options options) {
  std::unique_ptr<FileEvents> stream(new FileEvents());
  Impl& s = *stream->impl_;
  s.inotify = inotifyInit();
  s.wake = Sys::wakeFd();
  if (!s.inotify || !s.wake) return nullptr;
  s.roots = std::move(roots);
  s.queue = &queue;
  s.skip = std::move(options.skip);
  s.rootReported.assign(s.roots.size(), false);
  s.delivery = std::make_shared<Delivery>();
  s.delivery->callback = std::move(callback);
  s.delivery->latency = options.latency > 0 ? options.latency : 0;
  s.delivery->noDefer = options.noDefer;
  s.reader = std::thread([impl = stream->impl_.get()] { impl->run(); });
  return stream;
}

FileEvents::~FileEvents() { stop(); }

void FileEvents::stop() {
  if (impl_->reader.joinable()) {
    impl_->stopping.store(true);
    Sys::signalWake(impl_->wake.get());
    impl_->reader.join();
  }
  if (impl_->delivery) {
    std::lock_guard lock(impl_->delivery->callMutex);
    impl_->delivery->alive = false;
  }
}

const std::vector<std::string>& FileEvents::roots() const { return impl_->roots; }

bool FileEvents::waitUntilWatching(double seconds) const {
  std::unique_lock lock(impl_->readyMutex);
  auto limit = std::chrono::duration<double>(seconds > 0 ? std::min(seconds, 1.0e6) : 0);
  return impl_->readyChanged.wait_for(lock, limit, [this] { return impl_->ready; });
}

std::size_t FileEvents::watchCount() const { return impl_->watchCount.load(); }

void FileEvents::retryRefused() {
  if (!impl_->reader.joinable()) return;
  impl_->retryWanted.store(true);
  Sys::signalWake(impl_->wake.get());
}

void FileEvents::setWatchBudget(std::size_t watches) { gBudgetOverride.store(watches); }
std::size_t FileEvents::watchBudget() { return currentBudget(); }
std::size_t FileEvents::watchesInUse() { return gInUse.load(); }

}  // namespace qvn

// The index store: creation, the place list, discovery, display names and the settings'
// operations on the list.

#include "engine/IndexStore.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "engine/IndexStatus.h"
#include "engine/Lang.h"
#include "engine/OneDrive.h"
#include "engine/RootIndex.h"
#include "engine/Search.h"
#include "platform/ApplicationFolders.h"
#include "platform/AtomicFile.h"
#include "platform/Defaults.h"
#include "platform/MainLoop.h"
#include "platform/MountWatcher.h"
#include "platform/Notify.h"
#include "platform/Paths.h"
#include "platform/Sys.h"
#include "platform/VolumeContainers.h"
#include "platform/Volumes.h"

namespace qvn {

namespace {

constexpr const char* kRootsKey = "roots";
// Longest file name most Linux file systems take.
constexpr std::size_t kMaxFileName = 255;

// True for any kind of file, following symbolic links; an error such as a forbidden parent folder
// also counts as absent.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string label(const char* suffix) { return std::string(kAppId) + suffix; }

// 64-bit FNV-1a; the product wraps modulo 2^64 by design. The result becomes part of index file
// names, so another formula would no longer find files already written under hashed names.
std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string hex16(std::uint64_t v) {
  // Sixteen digits and the terminating null. Zero padding keeps the width fixed (255 gives
  // 00000000000000ff), which the length sums in the file name functions count on.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// The last path component; a trailing "/" is ignored, and "/" stays "/".
std::string lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Names of a folder's entries; none when it cannot be read.
std::vector<std::string> listNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  // A read error ends the loop like the end of the folder, so the names read so far are returned.
  // Each name is copied, as the next readdir may overwrite the entry.
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Whether `path` is the folder of a GVFS share itself (not something inside one).
bool isShareFolder(std::string_view path, std::string_view gvfs) {
  // Must come first: the substr below skips the folder and its slash and would throw on a path
  // shorter than that. With gvfs "/g", "/g/share/" leaves "share" and is a share folder, while
  // "/g/share/x" is not.
  if (!VolumeContainers::isInGvfsShare(path, gvfs)) return false;
  while (gvfs.size() > 1 && gvfs.back() == '/') gvfs.remove_suffix(1);
  std::string_view rest = path.substr(gvfs.size() + 1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  return rest.find('/') == std::string_view::npos;
}

}  // namespace

IndexStore& IndexStore::shared() {
  static IndexStore* instance = new IndexStore;
  return *instance;
}

IndexStore::IndexStore() : IndexStore(Config{}) {}

// Members are initialized in declaration order, so config_ is ready when the others read it, and
// the queues come last. The defaults filled in below capture copies and the loop's address, not
// the store.
IndexStore::IndexStore(Config config)
    : config_(std::move(config)),
      loop_(config_.loop ? *config_.loop : MainLoop::main()),
      status_(config_.status ? *config_.status : IndexStatus::shared()),
      home_(config_.home.empty() ? Paths::home() : config_.home),
      supportDir_(config_.supportDir.empty() ? Paths::supportDir() : config_.supportDir),
      containers_(config_.containers ? *config_.containers : VolumeContainers::defaults()),
      gvfsFolder_(config_.gvfsFolder ? *config_.gvfsFolder : VolumeContainers::gvfsFolder()),
      queue_(label(".index"), Qos::userInitiated),
      events_(label(".events"), Qos::userInitiated),
      localScans_(label(".scan.local"), Qos::utility),
      networkScans_(label(".scan.network"), Qos::background) {
  if (!config_.clock) config_.clock = [loop = &loop_] { return loop->now(); };
  if (!config_.volumes) {
    config_.volumes = [mountInfo = config_.mountInfo, containers = containers_] {
      std::vector<Volume> volumes;
      if (mountInfo.empty()) return volumes;
      volumes = Volumes::mounted(mountInfo);
      // A volume is internal when no container path is a prefix of its mount point; discover()
      // then leaves it out if it is local.
      for (Volume& v : volumes) v.internal = VolumeContainers::prefixLength(v.mountPoint, containers) == 0;
      return volumes;
    };
  }
  if (!config_.watchMounts) {
    config_.watchMounts = [mountInfo = config_.mountInfo, gvfs = gvfsFolder_](
                              MainLoop& loop, std::function<void()> onChange) -> std::unique_ptr<MountWatcher> {
      if (mountInfo.empty() && gvfs.empty()) return nullptr;
      return std::make_unique<MountWatcher>(loop, std::move(onChange), mountInfo, gvfs);
    };
  }
  if (!config_.volumeUUID) config_.volumeUUID = [](const std::string& p) { return Volumes::uuidForPath(p); };
  if (!config_.runSearch) config_.runSearch = &Search::run;
  if (!config_.applicationFolders) {
    config_.applicationFolders.emplace();
    for (ApplicationFolders::Folder& f : ApplicationFolders::all()) config_.applicationFolders->push_back(std::move(f.path));
  }
  // The index names the user's private folders: its folders and files are the user's alone.
  AtomicFile::makePrivateFolder(supportDir_);
  AtomicFile::makePrivateFolder(supportDir_ + "/Index");
}

IndexStore::~IndexStore() {
  // First of all, so that closures already waiting on the main loop find the flag cleared and do
  // not touch the members about to go.
  alive_->store(false);
  for (Cancellable& t : timers_) t.cancel();
  if (langToken_) Notify::remove(langToken_);
  if (mountWatcher_) mountWatcher_->stop();
  closing_.store(true);
  // Stop the stream first, so no batch arrives while the queues drain.
  queue_.sync([this] {
    stream_.reset();
    watched_.clear();
  });
  // Walks stop at their next folder; admissions and batches do nothing more once closing.
  std::uint64_t seen;
  // A running task may hand work to a queue this pass has already visited. Only a pass during
  // which posted_ stayed the same proves that the queues are drained.
  do {
    seen = posted_.load();
    syncQueues();
  } while (seen != posted_.load());
}

// ---- Handing work over ----

void IndexStore::onQueue(SerialQueue& q, std::function<void()> task) {
  posted_.fetch_add(1);
  q.async(std::move(task));
}

void IndexStore::onMain(std::function<void()> task) {
  posted_.fetch_add(1);
  // The closure holds its own share of the flag, because it may run after the store is gone; the
  // task, which may use the store, runs only if the flag is still set.
  loop_.post([alive = alive_, task = std::move(task)] {
    if (alive->load()) task();
  });
}

void IndexStore::mainAfter(double seconds, std::function<void()> task) {
  posted_.fetch_add(1);
  loop_.after(seconds, [alive = alive_, task = std::move(task)] {
    if (alive->load()) task();
  });
}

void IndexStore::syncQueues() {
  // The index queue is visited twice: work can go from it to the other queues and come back, and
  // the second visit waits for what they handed back. Calling this from one of these queues would
  // wait for itself.
  for (SerialQueue* q : {&queue_, &events_, &localScans_, &networkScans_, &queue_}) q->sync([] {});
}

// ---- Start ----

void IndexStore::start() {
  if (started_) return;
  started_ = true;

  // With fixed roots the saved list is neither read here nor written by saveConfigs(). Otherwise
  // the value may be stored as a string or as raw bytes, and text that does not decode leaves
  // configs_ as it was.
  if (!fixedRoots_) {
    std::optional<std::string> text = Defaults::string(kRootsKey);
    if (!text) {
      if (auto bytes = Defaults::data(kRootsKey)) text = std::string(bytes->begin(), bytes->end());
    }
    if (text) {
      if (auto list = RootConfig::decodeList(*text)) configs_ = std::move(*list);
    }
  }

  std::shared_ptr<std::atomic<bool>> alive = alive_;
  mountWatcher_ = config_.watchMounts(loop_, [this, alive] {
    if (alive->load()) refreshLocations();
  });

  // Every timer goes through this wrapper, which adds the alive test and keeps the handle that the
  // destructor cancels.
  auto every = [&](double seconds, std::function<void()> action) {
    timers_.push_back(loop_.every(seconds, [alive, action = std::move(action)] {
      if (alive->load()) action();
    }));
  };
  every(kSaveEvery, [this] { saveDirty(); });
  every(kNetworkRescanEvery, [this] { rescanWhere(true); });
  every(kLocalRescanEvery, [this] { rescanWhere(false); });

  loadSaved();

  // Display names depend on the current language, so the rows are published again; that step
  // belongs to the index queue and is posted there.
  langToken_ = Notify::observe(kLanguageChangedNotification, [this, alive] {
    if (alive->load()) onQueue(queue_, [this] { publish(); });
  });
}

// ---- Discovery ----

std::vector<std::string> IndexStore::discover() {
  // The fixed list is returned as given, without checking that the folders exist, and none of its
  // places counts as a network place.
  if (fixedRoots_) {
    network_.clear();
    return *fixedRoots_;
  }
  // The order matters beyond display: new places are appended to the list in this order, and of
  // two places with the same plain file name the earlier one keeps it.
  std::vector<std::string> list{home_};
  for (const std::string& app : config_.applicationFolders.value())
    if (exists(app)) list.push_back(app);
  std::string cloudDocs = home_ + "/Library/Mobile Documents/com~apple~CloudDocs";
  if (exists(cloudDocs)) list.push_back(cloudDocs);

  const std::string storage = home_ + "/Library/CloudStorage";
  std::vector<std::string> names = listNames(storage);
  // Byte order of UTF-8 is code point order: every capital ASCII letter before every small one.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (!name.starts_with(".")) list.push_back(storage + "/" + name);

  network_.clear();
  for (const Volume& v : config_.volumes()) {
    if (v.hidden) continue;
    if (v.isRootFileSystem || !v.browsable || v.readOnly) continue;
    bool isNetwork = !v.local;
    // Only local volumes are dropped for being internal; the container test below applies to local
    // and network volumes alike.
    if (!isNetwork && v.internal) continue;
    if (VolumeContainers::prefixLength(v.mountPoint, containers_) == 0) continue;
    list.push_back(v.mountPoint);
    if (isNetwork) network_.insert(v.mountPoint);
  }
  // The shares the desktop mounted are network volumes in a folder of their own.
  for (Volume& share : Volumes::gvfsShares(gvfsFolder_)) {
    // A share that is already in the list is not added twice. network_ takes its copy before the
    // move empties the string.
    if (std::find(list.begin(), list.end(), share.mountPoint) != list.end()) continue;
    network_.insert(share.mountPoint);
    list.push_back(std::move(share.mountPoint));
  }
  return list;
}

// ---- The place list ----

std::string IndexStore::indexDir() const { return supportDir_ + "/Index"; }

// "/home/ann" gives "_home_ann.qvnindex". The mapping is not unique: "/a/b" and "/a_b" both give
// "_a_b.qvnindex", which fileNameFor() resolves.
std::string IndexStore::indexFileName(std::string_view path) {
  std::string name(path);
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), ':', '_');
  name += kIndexExtension;
  // Sizes are in bytes. The extension takes 9, so 255 - 1 - 16 - 9 = 229 bytes of the start are
  // kept, and with "~", the hash and the extension the name is exactly 255 long.
  if (name.size() > kMaxFileName) {
    // A name the file system cannot hold: keep its start and tell it apart by the path's hash.
    name.resize(kMaxFileName - 1 - 16 - std::string_view(kIndexExtension).size());
    name.push_back('~');
    name.append(hex16(fnv1a(path)));
    name.append(kIndexExtension);
  }
  return name;
}

std::string IndexStore::alternateIndexFileName(std::string_view path) {
  std::string base = indexFileName(path);
  base.resize(base.size() - std::string_view(kIndexExtension).size());
  const std::size_t room = kMaxFileName - 1 - 16 - std::string_view(kIndexExtension).size();
  // For a path whose plain name was already shortened, the base is 246 bytes here, and cutting it
  // to 229 removes exactly the "~" and 16 digits added there, so the hash does not appear twice.
  if (base.size() > room) base.resize(room);
  base.push_back('~');
  base.append(hex16(fnv1a(path)));
  base.append(kIndexExtension);
  return base;
}

// Only places listed before this one can take its name, disabled ones included. With "/a/b" listed
// before "/a_b", the first keeps "_a_b.qvnindex" and the second gets "_a_b~", its hash and the
// extension. The result therefore changes when the list is reordered or an earlier place is
// removed.
std::string IndexStore::fileNameFor(const std::string& path) const {
  std::string plain = indexFileName(path);
  for (const RootConfig& c : configs_) {
    if (c.path == path) break;
    if (indexFileName(c.path) == plain) return alternateIndexFileName(path);
  }
  return plain;
}

void IndexStore::saveConfigs() {
  if (fixedRoots_) return;
  Defaults::set(kRootsKey, RootConfig::encodeList(configs_));
}

// Runs in a fixed order: merge discovered places into the list, post the new state to the index
// queue, then request scans for places that have become present.
void IndexStore::refreshLocations() {
  bool added = false;
  for (std::string& candidate : discover()) {
    // Disabled places count as listed too, so discovery does not switch back on what the user
    // turned off.
    bool listed = std::any_of(configs_.begin(), configs_.end(),
                              [&](const RootConfig& c) { return c.path == candidate; });
    if (listed) continue;
    // The last value is false for a discovered place and true for one added through addFolder().
    configs_.push_back(RootConfig{std::move(candidate), true, false});
    added = true;
  }
  if (added) saveConfigs();

  std::vector<std::string> live, watch, newOrder;
  std::unordered_map<std::string, std::string> names;
  for (const RootConfig& c : configs_) {
    if (!c.enabled) continue;
    // Every enabled place enters the order, present or not, so the table of an unmounted volume
    // stays loaded. Only places present as folders are scanned, and of those only the local ones
    // are watched.
    newOrder.push_back(c.path);
    names.emplace(c.path, fileNameFor(c.path));
    // A place on a file system of the kernel's own objects (/proc, /sys) is never walked or
    // watched: its thousands of folders never change as files do.
    if (Sys::isDirectory(c.path) && !Volumes::onKernelFileSystem(c.path)) {
      live.push_back(c.path);
      if (!network_.count(c.path)) watch.push_back(c.path);
    }
  }

  // Posted before the scans below are requested, so the index queue gets the new order and file
  // names first.
  onQueue(queue_, [this, newOrder = std::move(newOrder), dir = indexDir(), names = std::move(names),
                   watch]() mutable {
    refreshStep(std::move(newOrder), std::move(dir), std::move(names), std::move(watch));
  });

  // insert reports true only for a path not yet in the set, so repeated refreshes do not scan a
  // place again. Paths that are no longer folders are forgotten afterwards, so a volume that comes
  // back gets a new scan.
  for (const std::string& path : live)
    if (scannedThisSession_.insert(path).second) scan(path);
  std::erase_if(scannedThisSession_, [](const std::string& p) { return !Sys::isDirectory(p); });
}

void IndexStore::refreshStep(std::vector<std::string> newOrder, std::string dir,
                             std::unordered_map<std::string, std::string> names,
                             std::vector<std::string> watch) {
  order_ = std::move(newOrder);
  homeRoots_ = {home_};
  fileNames_ = std::move(names);
  std::unordered_set<std::string> inOrder(order_.begin(), order_.end());
  // Places that were disabled or removed lose their table here. What is left in roots_ is kept as
  // it is, and only places without a table are read from disk.
  std::erase_if(roots_, [&](const auto& entry) { return !inOrder.count(entry.first); });
  std::vector<std::pair<std::string, std::string>> missing;
  for (const std::string& path : order_)
    if (!roots_.count(path)) missing.emplace_back(path, fileNames_[path]);
  std::vector<std::unique_ptr<RootIndex>> loaded = loadIndexes(dir, missing);
  // loaded runs parallel to missing. A null entry leaves the place without a table rather than
  // storing an empty pointer in roots_.
  for (std::size_t i = 0; i < missing.size(); ++i)
    if (loaded[i]) roots_[missing[i].first] = std::move(loaded[i]);
  // The comparison includes the order of the paths. An unchanged list keeps the running stream, so
  // no events are lost to a restart, and only the folders refused earlier are tried again.
  if (watch != watched_)
    restartStream(std::move(watch));
  else if (stream_)
    stream_->watchRefusedAgain();
  publish();
}

std::unique_ptr<RootIndex> IndexStore::loadIndex(const std::string& dir, const std::string& name,
                                                 const std::string& path,
                                                 std::optional<StoredFile::Stamp>& refused) const {
  // Read a piece at a time into the table: the file is never in memory whole beside it.
  StoredFile::Status why = StoredFile::Status::missing;
  std::optional<struct stat> examined;
  UniqueFd fd = StoredFile::openRegular(dir + "/" + name, why, examined);
  std::optional<StoredFile::Stamp> stamp;
  if (examined) stamp = StoredFile::stampOf(*examined);
  std::unique_ptr<RootIndex> index;
  // The size is tested for being negative before the cast, which would turn it into a huge number.
  // A file over the limit is not decoded and ends up refused like a damaged one.
  if (fd && examined->st_size >= 0 && static_cast<std::uint64_t>(examined->st_size) <= kMaxIndexFileBytes)
    index = RootIndex::decodeFile(fd.get(), static_cast<std::size_t>(examined->st_size));
  // A file written for another place (a name collision, a copied file) is not this place's.
  if (index && index->path != path) index.reset();
  if (!index) refused = stamp;
  return index;
}

// The tests go from special to general, and the first match wins. Outside the cloud storage folder
// a place gets its last path component; inside it, prefixes are compared, so an account suffix
// after the service's name does not matter.
std::string IndexStore::displayName(const std::string& path) const {
  if (path == home_) return tr("Home");
  if (const char* name = ApplicationFolders::nameOf(path)) return tr(name);
  if (path.ends_with("/com~apple~CloudDocs")) return "iCloud Drive";
  std::string last = lastComponent(path);
  if (isShareFolder(path, gvfsFolder_)) return Volumes::gvfsShareName(last);
  if (!path.starts_with(home_ + "/Library/CloudStorage/")) return last;
  if (last.starts_with("OneDrive")) {
    std::string tenant = OneDrive::tenant(path);
    // An empty tenant gives plain "OneDrive"; otherwise the tenant follows after a space.
    std::string name = tenant.empty() ? "OneDrive" : "OneDrive " + tenant;
    if (OneDrive::isOldCopy(path)) name += tr(" (old copy)");
    return name;
  }
  if (last.starts_with("GoogleDrive")) return "Google Drive";
  if (last.starts_with("Dropbox")) return "Dropbox";
  if (last.starts_with("Box")) return "Box";
  return last;
}

// An exact match is refused even if that place is disabled, whereas a parent blocks only while
// enabled. The added "/" keeps "/data" from claiming "/database". A path that is not a folder at
// the moment passes the reading check and is listed anyway.
std::optional<std::string> IndexStore::addFolder(const std::string& path) {
  for (const RootConfig& c : configs_)
    if (c.path == path) return tr("That folder is already in the list.");
  for (const RootConfig& c : configs_)
    if (c.enabled && path.starts_with(c.path + "/"))
      return tr("It is already searched as part of %@.", {displayName(c.path)});
  if (Volumes::onKernelFileSystem(path)) return tr("That folder belongs to the system and is not searched.");
  if (Sys::isDirectory(path) && !Sys::canList(path)) return tr("Quarvelin can't read that folder.");
  // Appended at the end, so the file names of the places before it stay the same.
  configs_.push_back(RootConfig{path, true, true});
  saveConfigs();
  refreshLocations();
  return std::nullopt;
}

void IndexStore::setEnabled(const std::string& path, bool enabled) {
  auto it = std::find_if(configs_.begin(), configs_.end(),
                         [&](const RootConfig& c) { return c.path == path; });
  if (it == configs_.end()) return;
  it->enabled = enabled;
  saveConfigs();
  // Forgetting the path lets a later enabling scan the place again, to catch what changed while it
  // was not watched.
  if (!enabled) scannedThisSession_.erase(path);
  refreshLocations();
}

void IndexStore::remove(const std::string& path) {
  // The file's name depends on the places listed before this one: take it while it is listed.
  std::string file = indexDir() + "/" + fileNameFor(path);
  std::erase_if(configs_, [&](const RootConfig& c) { return c.path == path; });
  saveConfigs();
  scannedThisSession_.erase(path);
  // Deleted on the index queue, after any save of this place already handed to it.
  onQueue(queue_, [this, file, path] {
    ::unlink(file.c_str());
    dirty_.erase(path);
  });
  refreshLocations();
}

}  // namespace qvn

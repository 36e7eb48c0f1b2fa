#pragma once
// A stream of file-system changes under a list of folder trees ("roots"), reported as batches of
// changed folders: a folder is named when an entry directly inside it was created, deleted,
// renamed, written or had its attributes changed. The stream reports only what happens after it
// was created.
//
// Each batch pairs every changed folder path (each path once) with flags; kMustScanSubDirs says
// that changes below that folder may have been missed and its whole subtree needs rescanning.
// That happens only when the system dropped events (every root is then reported with the flag)
// and when a root cannot be watched completely within the watch budget (that root is reported
// once with the flag and not watched further where the budget ran out).
//
// Folders that appear in a watched tree (created or moved in) are watched with their subfolders
// as soon as they are seen; the change is reported for their parent once the watches are set, so
// that whatever is put in them is either read by the rescan that report leads to or reported
// itself. A folder the system does not let us watch (no permission) is tried again when its
// permissions or owner change and whenever retryRefused() asks; once it is watched, the folder
// itself is reported as changed. Folders deleted or moved away stop being watched. Symbolic links
// to folders are not followed (a root that is itself a link is). The process never takes more
// than its watch budget, half of the user's kernel limit on watches by default, across all
// streams together, and never changes a kernel limit.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Queue.h"

namespace qvn {

class FileEvents {
 public:
  static constexpr std::uint32_t kMustScanSubDirs = 0x1;

  // paths[i] goes with flags[i]; both lists have the same length.
  using Callback = std::function<void(std::vector<std::string> paths, std::vector<std::uint32_t> flags)>;
  // Whether the folder at `rel` (relative to `root`, never empty) is left unwatched, with
  // everything under it. Called on the stream's own thread.
  using SkipFolder = std::function<bool(const std::string& root, const std::string& rel)>;

  struct Options {
    // Seconds between the first change of a batch and its delivery.
    double latency = 1.5;
    // When the previous delivery is at least `latency` old, deliver the first change at once;
    // later changes wait until `latency` after that delivery.
    bool noDefer = false;
    SkipFolder skip;
  };

  // Starts a stream over `roots` that delivers its batches on `queue` by calling `callback`.
  // The folders are watched by a thread of the stream, beginning at once; waitUntilWatching()
  // tells when the first pass is done. Returns nullptr when the system cannot give a stream.
  // `queue` must outlive the stream.
  static std::unique_ptr<FileEvents> create(std::vector<std::string> roots, SerialQueue& queue, Callback callback);
  static std::unique_ptr<FileEvents> create(std::vector<std::string> roots, SerialQueue& queue, Callback callback,
                                            Options options);

  ~FileEvents();  // stop()
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;

  // Stops watching and frees the watches. When it returns, the callback is not running (unless
  // stop() is called from the callback itself) and will not be called again.
  void stop();

  const std::vector<std::string>& roots() const;
  // Waits up to `seconds` for the first pass over the roots; true when it is done.
  bool waitUntilWatching(double seconds) const;
  // Folders this stream watches now.
  std::size_t watchCount() const;
  // Tries again, on the stream's thread, to watch the folders it was refused (say after a scan
  // could read them). Returns at once.
  void retryRefused();

  // The process-wide watch budget. setWatchBudget(0) restores the default (half of
  // /proc/sys/fs/inotify/max_user_watches); any other value replaces it (used by tests).
  static void setWatchBudget(std::size_t watches);
  static std::size_t watchBudget();
  // Watches held by all streams of the process.
  static std::size_t watchesInUse();

 private:
  struct Impl;
  FileEvents();
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvn

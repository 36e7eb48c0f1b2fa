#pragma once
// Folders of one walk listed ahead by a few reader threads, for a single consumer that takes
// them in its own order (depth first, as the single-thread walk goes).
//
// A reader takes a waiting folder, lists it (FolderListing::read: the folder opened by its
// full path, every entry's status read relative to it), and hands out at once the subfolders
// the walk goes into (decided by the caller's `walksInto`), so the other readers can list them
// while the consumer is still behind. Readers take the folder found last first, which is the
// consumer's order as far as it can be guessed. The consumer waits for the folder it needs
// with listed(), listing it itself when no reader has taken it yet, then says which of its
// subfolders it walks into (child()) and lets the rest of it go (release()).
//
// Memory stays bounded: readers take no new folder while the listings waiting for the consumer
// hold more than kBufferedBytes (the consumer never waits for that: it lists what it needs
// itself), and the folders not yet listed are the same ones the single-thread walk keeps on its
// stack.
//
// `cancelled` is asked before each folder is listed, from the reader threads and the consumer's;
// once it answers true no further folder is listed.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/FolderListing.h"

namespace qvn {

class WalkPool {
 public:
  // Whether the walk goes into the listed entry `raw` (status `st`) of a folder; `top`: the
  // entry is in the walk's first folder. Called from the reader threads at once.
  using WalksInto = std::function<bool(std::string_view raw, const EntryStatus& st, bool top)>;
  using CancelTest = std::function<bool()>;

  // Listings waiting for the consumer stop further reading beyond this many bytes of names and
  // statuses.
  static constexpr std::size_t kBufferedBytes = std::size_t(32) << 20;

  class Folder {
   public:
    const std::string& path() const { return path_; }
    // The folder's entries (valid after listed() answered true, until release()).
    const FolderListing::Batch& batch() const { return batch_; }
    // Set by the consumer; the pool does not read it.
    std::int32_t id = -1;

   private:
    friend class WalkPool;
    enum class State : std::uint8_t { waiting, reading, listed, unread };
    std::string path_;
    bool top_ = false;
    bool dropped_ = false;
    State state_ = State::waiting;
    FolderListing::Batch batch_;
    std::size_t bytes_ = 0;
    // The subfolders walked into, each with the index of its entry in batch_.
    std::vector<std::pair<std::uint32_t, std::shared_ptr<Folder>>> children_;
  };
  using FolderPtr = std::shared_ptr<Folder>;

  // Starts `readers` threads on the walk of the folder at `path` (absolute); with none, the
  // consumer lists every folder itself as listed() asks for it. `bufferedBytes` replaces
  // kBufferedBytes.
  WalkPool(std::string path, unsigned readers, WalksInto walksInto, CancelTest cancelled,
           std::size_t bufferedBytes = kBufferedBytes);
  // Stops the readers and waits for them.
  ~WalkPool();
  WalkPool(const WalkPool&) = delete;
  WalkPool& operator=(const WalkPool&) = delete;

  FolderPtr root() const { return root_; }
  // Waits until `f` is listed, listing it on this thread when no reader has taken it. False
  // when it never will be: the walk was cancelled first. A folder that cannot be opened is
  // listed with no entries.
  bool listed(Folder& f);
  // The subfolder at entry `entry` of `f`, which must be one the walk goes into; the consumer
  // walks it later.
  FolderPtr child(Folder& f, std::size_t entry);
  // The consumer is done with `f`: its listing is freed and the subfolders not taken with
  // child() are given up, with whatever was listed below them.
  void release(Folder& f);

 private:
  void readerLoop();
  // Lists `f` (taken by this thread) and publishes it. Called without the lock.
  void read(Folder& f, FolderListing::Batch& spare);
  // Gives up `f` and everything found below it. Called with the lock held.
  void drop(const FolderPtr& f);
  void recycle(FolderListing::Batch&& b);

  const WalksInto walksInto_;
  const CancelTest cancelled_;
  const std::size_t bufferedMax_;
  const unsigned readerCount_;
  FolderPtr root_;

  std::mutex mutex_;
  std::condition_variable work_;    // readers: a folder waits, or room in the buffer
  std::condition_variable listed_;  // the consumer: a folder was listed
  std::vector<FolderPtr> waiting_;  // last found on top; entries taken by the consumer stay
  std::vector<FolderListing::Batch> spares_;
  std::size_t buffered_ = 0;
  const Folder* awaited_ = nullptr;  // the folder the consumer waits for
  bool stopped_ = false;  // cancelled, or the pool is closing
  std::vector<std::thread> readers_;
};

}  // namespace qvn

#include "engine/WalkPool.h"

#include <pthread.h>

namespace qvn {

namespace {

// Used listings kept for reuse, so that reading a folder seldom allocates: a few for every
// reader, and none larger than an ordinary folder's (a huge one is freed).
constexpr std::size_t kSpareBatches = 16;
constexpr std::size_t kSpareBytes = std::size_t(1) << 20;

}  // namespace

WalkPool::WalkPool(std::string path, unsigned readers, WalksInto walksInto, CancelTest cancelled,
                   std::size_t bufferedBytes)
    : walksInto_(std::move(walksInto)),
      cancelled_(std::move(cancelled)),
      bufferedMax_(bufferedBytes),
      readerCount_(readers) {
  root_ = std::make_shared<Folder>();
  root_->path_ = std::move(path);
  root_->top_ = true;
  waiting_.push_back(root_);
  readers_.reserve(readers);
  for (unsigned k = 0; k < readers; ++k)
    readers_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "qvn.walk");
      readerLoop();
    });
}

WalkPool::~WalkPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  work_.notify_all();
  for (std::thread& t : readers_) t.join();
  // Folders hold their children and the waiting list holds folders: break the links so that a
  // deep tree is freed one folder at a time rather than by a chain of destructors.
  std::vector<FolderPtr> left = std::move(waiting_);
  left.push_back(std::move(root_));
  while (!left.empty()) {
    FolderPtr f = std::move(left.back());
    left.pop_back();
    if (!f) continue;
    for (auto& [entry, c] : f->children_) left.push_back(std::move(c));
    f->children_.clear();
  }
}

void WalkPool::readerLoop() {
  FolderListing::Batch spare;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] {
      return stopped_ || (!waiting_.empty() && buffered_ <= bufferedMax_);
    });
    if (stopped_) return;
    FolderPtr f = std::move(waiting_.back());
    waiting_.pop_back();
    if (f->state_ != Folder::State::waiting || f->dropped_) continue;
    f->state_ = Folder::State::reading;
    lock.unlock();
    read(*f, spare);
    lock.lock();
  }
}

void WalkPool::read(Folder& f, FolderListing::Batch& spare) {
  if (cancelled_ && cancelled_()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
      f.state_ = Folder::State::unread;
    }
    work_.notify_all();
    listed_.notify_all();
    return;
  }
  FolderListing::read(f.path_.c_str(), spare);
  std::vector<std::pair<std::uint32_t, FolderPtr>> children;
  for (std::size_t k = 0; k < spare.size(); ++k) {
    const std::string_view name = spare.name(k);
    if (!walksInto_(name, spare.status(k), f.top_)) continue;
    auto c = std::make_shared<Folder>();
    c->path_.reserve(f.path_.size() + 1 + name.size());
    c->path_.append(f.path_).append("/").append(name);
    children.emplace_back(static_cast<std::uint32_t>(k), std::move(c));
  }
  std::size_t found = 0;
  bool awaited = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    f.state_ = Folder::State::listed;
    awaited = awaited_ == &f;
    if (f.dropped_) {
      // Given up while it was read: nothing of it is kept.
      recycle(std::move(spare));
    } else {
      f.batch_ = std::move(spare);
      f.bytes_ = f.batch_.bytes();
      buffered_ += f.bytes_;
      // Without readers the consumer lists every folder itself: nothing waits for one.
      if (readerCount_ > 0)
        for (auto& entry : children) waiting_.push_back(entry.second);
      found = children.size();
      f.children_ = std::move(children);
    }
    spare = FolderListing::Batch();
    if (!spares_.empty()) {
      spare = std::move(spares_.back());
      spares_.pop_back();
    }
  }
  if (awaited) listed_.notify_one();
  // Each new folder can keep one more reader busy.
  for (std::size_t k = 0; k < found && k < readerCount_; ++k) work_.notify_one();
}

bool WalkPool::listed(Folder& f) {
  std::unique_lock<std::mutex> lock(mutex_);
  awaited_ = &f;
  listed_.wait(lock, [&] { return f.state_ != Folder::State::reading; });
  awaited_ = nullptr;
  if (f.state_ == Folder::State::waiting) {
    if (stopped_) return false;
    // No reader has taken it: list it here rather than wait (the readers may be held back by
    // the buffer, which only this thread empties).
    f.state_ = Folder::State::reading;
    FolderListing::Batch spare;
    if (!spares_.empty()) {
      spare = std::move(spares_.back());
      spares_.pop_back();
    }
    lock.unlock();
    read(f, spare);
    lock.lock();
    recycle(std::move(spare));
  }
  return f.state_ == Folder::State::listed;
}

WalkPool::FolderPtr WalkPool::child(Folder& f, std::size_t entry) {
  // The consumer asks for the subfolders in entry order, so a cursor would do; a search keeps
  // it independent of that.
  for (auto& [k, c] : f.children_)
    if (k == entry && c) return std::exchange(c, nullptr);
  return nullptr;
}

void WalkPool::release(Folder& f) {
  bool room = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : f.children_)
      if (entry.second) drop(entry.second);
    f.children_.clear();
    room = buffered_ > bufferedMax_;
    buffered_ -= f.bytes_;
    room = room && buffered_ <= bufferedMax_;
    f.bytes_ = 0;
    recycle(std::move(f.batch_));
    f.batch_ = FolderListing::Batch();
  }
  if (room) work_.notify_all();
}

void WalkPool::drop(const FolderPtr& first) {
  std::vector<FolderPtr> todo{first};
  while (!todo.empty()) {
    FolderPtr f = std::move(todo.back());
    todo.pop_back();
    f->dropped_ = true;
    if (f->state_ != Folder::State::listed) continue;  // a reader drops what it lists later
    for (auto& entry : f->children_) todo.push_back(std::move(entry.second));
    f->children_.clear();
    buffered_ -= f->bytes_;
    f->bytes_ = 0;
    recycle(std::move(f->batch_));
    f->batch_ = FolderListing::Batch();
  }
}

void WalkPool::recycle(FolderListing::Batch&& b) {
  if (spares_.size() < kSpareBatches && b.bytes() <= kSpareBytes) spares_.push_back(std::move(b));
}

}  // namespace qvn

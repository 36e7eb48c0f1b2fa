#pragma once
// Helpers for the index store's suites: fixture folders, a file-event stream the test fires by
// hand, and a search runner that records what it was given.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/IndexStore.h"
#include "engine/RootIndex.h"

namespace qvn::test {

// A fresh folder under the test's temporary root, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvn-store-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (made) path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline void makeDir(const std::string& path) { std::filesystem::create_directories(path); }

inline void writeFile(const std::string& path, const std::string& bytes = "x") {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A stream that watches nothing: the test delivers batches with fire().
class FakeStreams {
 public:
  struct Made {
    std::vector<std::string> roots;
    FileEvents::Callback callback;
    SerialQueue* queue = nullptr;
    double latency = 0;
    std::shared_ptr<std::atomic<bool>> alive;
  };

  IndexStore::StreamFactory factory() {
    return [this](const std::vector<std::string>& roots, SerialQueue& q, FileEvents::Callback cb,
                  const FileEvents::Options& options) -> std::unique_ptr<IndexStore::EventStream> {
      if (refuse) return nullptr;
      auto alive = std::make_shared<std::atomic<bool>>(true);
      std::lock_guard lock(mutex_);
      made_.push_back(Made{roots, std::move(cb), &q, options.latency, alive});
      return std::make_unique<Handle>(alive);
    };
  }

  // Streams created so far (alive or not).
  std::vector<Made> made() {
    std::lock_guard lock(mutex_);
    return made_;
  }
  // The roots of the live stream, or nothing.
  std::vector<std::string> liveRoots() {
    std::lock_guard lock(mutex_);
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
      if (it->alive->load()) return it->roots;
    return {};
  }
  // Delivers a batch through the live stream on its events queue, as the system would.
  bool fire(std::vector<std::string> paths, std::vector<std::uint32_t> flags) {
    Made m;
    if (!live(m)) return false;
    m.queue->async([cb = m.callback, paths = std::move(paths), flags = std::move(flags)]() mutable {
      cb(std::move(paths), std::move(flags));
    });
    return true;
  }
  // Calls the live stream's callback right here, on the calling thread.
  bool deliverNow(std::vector<std::string> paths, std::vector<std::uint32_t> flags) {
    Made m;
    if (!live(m)) return false;
    m.callback(std::move(paths), std::move(flags));
    return true;
  }

  bool refuse = false;

 private:
  class Handle final : public IndexStore::EventStream {
   public:
    explicit Handle(std::shared_ptr<std::atomic<bool>> alive) : alive_(std::move(alive)) {}
    ~Handle() override { alive_->store(false); }
    bool waitUntilWatching(double) override { return true; }

   private:
    std::shared_ptr<std::atomic<bool>> alive_;
  };

  bool live(Made& out) {
    std::lock_guard lock(mutex_);
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      if (it->alive->load()) {
        out = *it;
        return true;
      }
    }
    return false;
  }

  std::mutex mutex_;
  std::vector<Made> made_;
};

// The index file of a table for the place `path`, listing the folder `source` (the place itself
// when empty), whose entries all carry the added time `added` (as if kept from scans long ago)
// and the volume identifier `uuid`.
inline std::string indexBytes(const std::string& path, double added, const std::string& uuid = "",
                              const std::string& source = "") {
  RootIndex table(path);
  std::int32_t id = table.appendDir("");
  table.fill({{source.empty() ? path : source, "", id}}, false,
             [added](std::string_view, double, double) { return added; }, nullptr, nullptr);
  table.volumeUUID = uuid;
  table.lastScan = 1000;
  return table.encoded();
}

// A one-shot gate: wait() blocks until open() (from any thread).
class Gate {
 public:
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace qvn::test

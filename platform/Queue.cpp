#include "platform/Queue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qvn {
namespace {

using Clock = std::chrono::steady_clock;

// Nice level of a serial queue's worker for each quality of service. Raising the nice level
// needs no privilege; lowering it would, so a queue never asks for less than 0.
constexpr int kNiceUserInitiated = 0;
constexpr int kNiceUtility = 5;     // e.g. walks of local places
constexpr int kNiceBackground = 10;  // e.g. walks of network places

// Threads of the shared pool behind GlobalQueue: a fixed number, e.g. 4 on an 8-core machine.
constexpr unsigned kPoolMinThreads = 2;
constexpr unsigned kPoolMaxThreads = 4;

int niceFor(Qos qos) {
  switch (qos) {
    case Qos::userInitiated: return kNiceUserInitiated;
    case Qos::utility: return kNiceUtility;
    case Qos::background: return kNiceBackground;
  }
  return 0;
}

// Best effort: on Linux a nice level set for a thread id applies to that thread only.
void applyNice(Qos qos) {
  int nice = niceFor(qos);
  if (nice > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

// Thread names are limited to 15 bytes; the end of a label is the part that tells queues
// apart ("org.quarvelin.Quarvelin.index" -> "uarvelin.index").
void nameThread(const std::string& label) {
  std::string name = label.size() > 15 ? label.substr(label.size() - 15) : label;
  pthread_setname_np(pthread_self(), name.c_str());
}

Clock::time_point deadlineAfter(double seconds) {
  if (!(seconds > 0)) return Clock::now();  // Negative and NaN delays mean "now".
  // Far-future delays are clamped to about a century to keep the arithmetic in range.
  seconds = std::min(seconds, 3.0e9);
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The queue whose worker is the current thread, if any.
thread_local const void* tCurrentQueue = nullptr;

}  // namespace

struct SerialQueue::Impl {
  struct Delayed {
    Task task;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };

  std::string label;
  Qos qos;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> ready;
  // Keyed by deadline, then by order of scheduling, so equal deadlines run in FIFO order.
  std::map<std::pair<Clock::time_point, std::uint64_t>, Delayed> delayed;
  std::uint64_t nextSeq = 0;
  bool stopping = false;
  bool ownsItself = false;  // Set when the queue was destroyed from its own worker.
  std::thread worker;

  // Moves every due delayed item onto the ready list. Called with the mutex held.
  void promoteDue(Clock::time_point now) {
    while (!delayed.empty() && delayed.begin()->first.first <= now) {
      Delayed d = std::move(delayed.begin()->second);
      delayed.erase(delayed.begin());
      if (d.cancelled->load()) continue;
      // The cancel flag is checked once more just before the task runs.
      ready.push_back([task = std::move(d.task), flag = std::move(d.cancelled)] {
        if (!flag->load()) task();
      });
    }
  }

  void run() {
    tCurrentQueue = this;
    nameThread(label);
    applyNice(qos);
    std::unique_lock lock(mutex);
    for (;;) {
      promoteDue(Clock::now());
      if (!ready.empty()) {
        Task task = std::move(ready.front());
        ready.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // Captured state is released outside the lock.
        lock.lock();
        continue;
      }
      if (stopping) break;  // Ready work is drained; delayed work not yet due is dropped.
      if (delayed.empty())
        wake.wait(lock);
      else
        wake.wait_until(lock, delayed.begin()->first.first);
    }
    std::map<std::pair<Clock::time_point, std::uint64_t>, Delayed> dropped;
    dropped.swap(delayed);
    bool deleteSelf = ownsItself;
    lock.unlock();
    dropped.clear();
    if (deleteSelf) delete this;
  }
};

SerialQueue::SerialQueue(std::string label, Qos qos) : impl_(std::make_unique<Impl>()) {
  impl_->label = std::move(label);
  impl_->qos = qos;
  impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  if (impl_->worker.get_id() == std::this_thread::get_id()) {
    // Destroyed from one of its own tasks: the worker cannot join itself. It finishes the
    // queued work and ends on its own, keeping its state alive until then.
    std::lock_guard lock(impl_->mutex);
    impl_->worker.detach();
    impl_.release()->ownsItself = true;
  } else {
    impl_->worker.join();
  }
}

const std::string& SerialQueue::label() const { return impl_->label; }

void SerialQueue::async(Task task) {
  if (!task) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->ready.push_back(std::move(task));
  }
  impl_->wake.notify_one();
}

Cancellable SerialQueue::asyncAfter(double seconds, Task task) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  if (!task) {
    flag->store(true);
    return Cancellable(flag);
  }
  Clock::time_point when = deadlineAfter(seconds);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->delayed.emplace(std::make_pair(when, impl_->nextSeq++), Impl::Delayed{std::move(task), flag});
  }
  impl_->wake.notify_one();
  return Cancellable(flag);
}

void SerialQueue::sync(Task task) {
  if (!task) return;
  // Waiting on our own worker would never return; run in place instead.
  if (isCurrent()) {
    task();
    return;
  }
  // Shared with the task, so neither side touches the other's stack after the hand-over.
  struct Handoff {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
  };
  auto handoff = std::make_shared<Handoff>();
  async([handoff, task = std::move(task)] {
    std::exception_ptr error;
    try {
      task();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(handoff->mutex);
    handoff->error = error;
    handoff->done = true;
    handoff->cv.notify_all();
  });
  std::unique_lock lock(handoff->mutex);
  handoff->cv.wait(lock, [&] { return handoff->done; });
  if (handoff->error) std::rethrow_exception(handoff->error);  // on the caller's thread
}

bool SerialQueue::isCurrent() const { return tCurrentQueue == impl_.get(); }

namespace {

// The shared pool: a fixed set of threads taking work in order of quality of service, FIFO
// within one quality. It lives for the whole process (never destroyed, so work still running
// at exit never meets a destroyed pool).
class Pool {
 public:
  Pool() {
    unsigned n = std::clamp(std::thread::hardware_concurrency() / 2, kPoolMinThreads, kPoolMaxThreads);
    for (unsigned i = 0; i < n; ++i) std::thread([this] { work(); }).detach();
  }

  void add(Qos qos, std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      queues_[static_cast<std::size_t>(qos)].push_back(std::move(task));
    }
    wake_.notify_one();
  }

 private:
  void work() {
    nameThread("qvn.global");
    std::unique_lock lock(mutex_);
    for (;;) {
      auto it = std::find_if(std::begin(queues_), std::end(queues_), [](const auto& q) { return !q.empty(); });
      if (it == std::end(queues_)) {
        wake_.wait(lock);
        continue;
      }
      std::function<void()> task = std::move(it->front());
      it->pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  // Indexed by Qos: userInitiated first.
  std::deque<std::function<void()>> queues_[3];
};

Pool& pool() {
  static Pool* p = new Pool();
  return *p;
}

}  // namespace

void GlobalQueue::async(Qos qos, std::function<void()> task) {
  if (!task) return;
  pool().add(qos, std::move(task));
}

void GlobalQueue::apply(Qos qos, std::size_t count, const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  // Shared with the pool's helpers, which may start long after the caller has returned: such a
  // late helper finds every index taken and leaves without touching `body`.
  struct Shared {
    const std::function<void(std::size_t)>* body = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;  // helpers that may still be inside `body`
  };
  auto shared = std::make_shared<Shared>();
  shared->body = &body;
  shared->count = count;
  auto drain = [](Shared& s) {
    for (std::size_t i; (i = s.next.fetch_add(1)) < s.count;) (*s.body)(i);
  };
  const std::size_t helpers = std::min<std::size_t>(count - 1, kPoolMaxThreads);
  for (std::size_t h = 0; h < helpers; ++h) {
    pool().add(qos, [shared, drain] {
      {
        std::lock_guard lock(shared->mutex);
        if (shared->next.load() >= shared->count) return;
        ++shared->running;
      }
      drain(*shared);
      std::lock_guard lock(shared->mutex);
      if (--shared->running == 0) shared->idle.notify_all();
    });
  }
  drain(*shared);
  std::unique_lock lock(shared->mutex);
  shared->idle.wait(lock, [&] { return shared->running == 0; });
}

}  // namespace qvn

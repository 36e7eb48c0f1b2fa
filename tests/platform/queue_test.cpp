/*
 * Exercises a serial queue, which runs tasks one at a time on its own worker thread, and a global
 * pool that runs them in parallel. Tests post lambdas that record into local variables, then wait
 * with sync() or a Countdown before reading them; that wait is what makes the unlocked reads
 * correct. Countdown waits end after kGenerous, so a lost task shows up as a failure and not as a
 * hang. Where a queue's destructor is under test, the counters are declared outside its scope
 * because tasks still run during destruction.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Queue.h"
#include "tests/support/PoolBlocker.h"

namespace qvn {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGenerous = std::chrono::seconds(30);

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Counts down to zero; waiters wake when it gets there.
class Countdown {
 public:
  explicit Countdown(int n) : left_(n) {}
  void done() {
    std::lock_guard lock(mutex_);
    // Notifying under the lock matters: a waiter cannot see zero, return and destroy this object
    // until the call on cv_ is over.
    if (--left_ <= 0) cv_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    // Gives false when the time runs out first, so callers have to check the result.
    return cv_.wait_for(lock, kGenerous, [&] { return left_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int left_;
};

TEST(SerialQueue, RunsTasksInOrderOnOneThread) {
  SerialQueue q("test.order", Qos::userInitiated);
  std::vector<int> seen;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 1000; ++i)
    q.async([&, i] {
      seen.push_back(i);
      threads.insert(std::this_thread::get_id());
    });
  // An empty sync() queued last returns only after the thousand tasks before it, so seen and
  // threads need no lock.
  q.sync([] {});
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(SerialQueue, KeepsOrderOfEachProducerThread) {
  SerialQueue q("test.producers", Qos::utility);
  constexpr int kThreads = 4, kEach = 500;
  // Sized before the threads start and never resized. The inner vectors are changed only on the
  // queue's worker, so the producers do not race on them.
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) q.async([&, t, i] { seen[t].push_back(i); });
    });
  for (auto& p : producers) p.join();
  // Must come after the joins; before them, producers could still queue tasks behind it.
  q.sync([] {});
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
    EXPECT_TRUE(std::is_sorted(seen[t].begin(), seen[t].end()));
  }
}

TEST(SerialQueue, IsCurrentOnlyOnItsWorker) {
  SerialQueue a("test.a", Qos::userInitiated);
  SerialQueue b("test.b", Qos::background);
  EXPECT_FALSE(a.isCurrent());
  // Both start at the wrong answer, so a lambda that never ran would fail the checks.
  bool aOnA = false, bOnA = true;
  a.sync([&] {
    aOnA = a.isCurrent();
    bOnA = b.isCurrent();
  });
  EXPECT_TRUE(aOnA);
  EXPECT_FALSE(bOnA);
  EXPECT_EQ(a.label(), "test.a");
}

TEST(SerialQueue, DelayedTasksRunByDeadlineAndNotEarly) {
  SerialQueue q("test.delay", Qos::userInitiated);
  struct Item {
    double delay;
    int id;
  };
  const std::vector<Item> items = {{0.08, 3}, {0.02, 1}, {0.05, 2}, {0.0, 0}};
  std::mutex m;
  std::vector<int> order;
  std::vector<double> lateness;
  Countdown done(static_cast<int>(items.size()));
  Clock::time_point start = Clock::now();
  for (const Item& it : items)
    q.asyncAfter(it.delay, [&, it] {
      std::lock_guard lock(m);
      order.push_back(it.id);
      // start was taken before the task was posted, so a task that respects its delay can never
      // give a negative number here.
      lateness.push_back(secondsSince(start) - it.delay);
      done.done();
    });
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  for (double l : lateness) EXPECT_GE(l, 0.0);
}

TEST(SerialQueue, ImmediateWorkIsNotHeldUpByDelayedWork) {
  SerialQueue q("test.mixed", Qos::userInitiated);
  std::atomic<bool> delayedRan{false};
  q.asyncAfter(60, [&] { delayedRan = true; });
  bool ran = false;
  q.sync([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(delayedRan.load());
}

TEST(SerialQueue, CancelledDelayedTaskNeverRuns) {
  SerialQueue q("test.cancel", Qos::userInitiated);
  std::atomic<int> cancelledRuns{0};
  Cancellable c = q.asyncAfter(0.02, [&] { ++cancelledRuns; });
  EXPECT_TRUE(c.valid());
  EXPECT_FALSE(c.cancelled());
  c.cancel();
  EXPECT_TRUE(c.cancelled());
  Countdown done(1);
  // Due 0.04 seconds after the cancelled task, so once it has run, the moment for the other has
  // passed.
  q.asyncAfter(0.06, [&] { done.done(); });
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(cancelledRuns.load(), 0);
}

TEST(SerialQueue, CancelFromAnEarlierTaskOfTheSameQueue) {
  SerialQueue q("test.cancel2", Qos::userInitiated);
  std::atomic<int> runs{0};
  Cancellable later = q.asyncAfter(0.03, [&] { ++runs; });
  // The handle is captured by copy, so cancelling works only if copies share one state.
  q.async([later] { later.cancel(); });
  Countdown done(1);
  q.asyncAfter(0.1, [&] { done.done(); });
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(runs.load(), 0);
}

TEST(SerialQueue, SyncWaitsForEarlierWorkAndItsOwnTask) {
  SerialQueue q("test.sync", Qos::userInitiated);
  std::vector<int> seen;
  for (int i = 0; i < 50; ++i) q.async([&, i] { seen.push_back(i); });
  int value = 0;
  q.sync([&] { value = static_cast<int>(seen.size()); });
  EXPECT_EQ(value, 50);
}

TEST(SerialQueue, SyncFromItsOwnWorkerRunsInPlace) {
  SerialQueue q("test.reentrant", Qos::userInitiated);
  std::vector<int> seen;
  q.sync([&] {
    seen.push_back(1);
    // Queued normally, this would wait for the task it is part of and never return.
    q.sync([&] { seen.push_back(2); });
    seen.push_back(3);
  });
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueue, SyncPassesExceptionsToTheCaller) {
  SerialQueue q("test.throw", Qos::userInitiated);
  EXPECT_THROW(q.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
  bool after = false;
  q.sync([&] { after = true; });
  EXPECT_TRUE(after);
}

TEST(SerialQueue, DestructorRunsQueuedWorkThenJoins) {
  std::atomic<int> ran{0};
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  {
    SerialQueue q("test.drain", Qos::utility);
    q.async([open] { open.wait(); });  // holds the rest back until the queue is being destroyed
    for (int i = 0; i < 200; ++i) q.async([&] { ++ran; });
    // Opens as the last step before the scope ends, so the destructor can begin with work still
    // queued. Whatever the timing, the 200 tasks must have run when it returns.
    gate.set_value();
  }
  EXPECT_EQ(ran.load(), 200);
}

TEST(SerialQueue, DestructorDropsDelayedWorkNotYetDue) {
  std::atomic<int> ran{0};
  Clock::time_point start = Clock::now();
  {
    SerialQueue q("test.dropdelayed", Qos::utility);
    q.asyncAfter(3600, [&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 0);
  EXPECT_LT(secondsSince(start), 60.0);
}

TEST(SerialQueue, WorkQueuedDuringDrainAlsoRuns) {
  std::atomic<int> ran{0};
  {
    SerialQueue q("test.chain", Qos::utility);
    // Each task posts the next while the queue may already be in its destructor, so draining has
    // to go on until nothing new arrives.
    q.async([&] {
      q.async([&] {
        ++ran;
        q.async([&] { ++ran; });
      });
    });
  }
  EXPECT_EQ(ran.load(), 2);
}

TEST(SerialQueue, MayBeDestroyedByItsOwnTask) {
  auto q = std::make_unique<SerialQueue>("test.self", Qos::utility);
  auto last = std::make_shared<std::promise<void>>();
  std::future<void> lastRan = last->get_future();
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  // Keeps the worker busy until the tasks below are posted. Without it, reset() could run first
  // and the next q->async() would go through an empty pointer.
  q->async([open] { open.wait(); });
  q->async([&q] { q.reset(); });
  // The promise is shared with the task, so it stays alive while set_value() finishes, even if the
  // test has already returned.
  q->async([last] { last->set_value(); });  // queued before the reset: still runs
  gate.set_value();
  ASSERT_EQ(lastRan.wait_for(kGenerous), std::future_status::ready);
}

TEST(SerialQueue, EmptyTasksAreIgnored) {
  SerialQueue q("test.empty", Qos::utility);
  q.async(nullptr);
  q.sync(nullptr);
  Cancellable c = q.asyncAfter(0, nullptr);
  // Nothing will run, so the handle comes back already cancelled.
  EXPECT_TRUE(c.cancelled());
  bool ran = false;
  q.sync([&] { ran = true; });
  EXPECT_TRUE(ran);
}

struct NiceCase {
  Qos qos;
  int atLeast;
};

class QueueNice : public ::testing::TestWithParam<NiceCase> {};

TEST_P(QueueNice, WorkerRunsAtTheNiceLevelOfItsQuality) {
  errno = 0;
  // On Linux the nice level belongs to the thread, so the thread id is asked about and not the
  // process.
  int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  SerialQueue q("test.nice", GetParam().qos);
  int worker = 0;
  q.sync([&] { worker = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); });
  // If the test itself runs at nice 7, a utility worker must be at 7 or more and not at 5.
  EXPECT_GE(worker, std::max(own, GetParam().atLeast));
  if (GetParam().atLeast == 0) {
    EXPECT_EQ(worker, own);
  }
  // The caller's own level is untouched.
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), own);
}

INSTANTIATE_TEST_SUITE_P(Table, QueueNice,
                         ::testing::Values(NiceCase{Qos::userInitiated, 0}, NiceCase{Qos::utility, 5},
                                           NiceCase{Qos::background, 10}),
                         [](const ::testing::TestParamInfo<NiceCase>& info) {
                           return "Quality" + std::to_string(info.index);
                         });

TEST(GlobalQueue, RunsEveryTaskOnAFixedSmallPool) {
  constexpr int kTasks = 300;
  std::mutex m;
  std::set<std::thread::id> threads;
  std::atomic<int> active{0}, maxActive{0};
  Countdown done(kTasks);
  const Qos kinds[] = {Qos::userInitiated, Qos::utility, Qos::background};
  for (int i = 0; i < kTasks; ++i)
    GlobalQueue::async(kinds[i % 3], [&] {
      int now = ++active;
      int seen = maxActive.load();
      // On failure the exchange loads the current maximum into seen, so the loop ends once this
      // value is stored or another thread has stored one at least as large.
      while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
      }
      {
        std::lock_guard lock(m);
        threads.insert(std::this_thread::get_id());
      }
      --active;
      done.done();
    });
  ASSERT_TRUE(done.wait());
  std::lock_guard lock(m);
  EXPECT_GE(threads.size(), 1u);
  // The three qualities share one limit: four threads in total, not four for each.
  EXPECT_LE(threads.size(), 4u);
  EXPECT_LE(maxActive.load(), 4);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}


TEST(GlobalQueue, ApplyRunsEveryIndexOnceAndReturnsWhenAllHaveReturned) {
  for (std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(37), std::size_t(1000)}) {
    // Atomics cannot be moved, so the vector gets its full size here. The counters start at zero.
    std::vector<std::atomic<int>> calls(count);
    std::atomic<int> inside{0};
    GlobalQueue::apply(Qos::userInitiated, count, [&](std::size_t i) {
      ++inside;
      std::this_thread::yield();
      ++calls[i];
      --inside;
    });
    EXPECT_EQ(inside.load(), 0) << count;
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(calls[i].load(), 1) << "index " << i << " of " << count;
  }
}

// Work that waits for the pool while every pool thread is blocked still finishes: the caller
// runs what no pool thread takes.
TEST(GlobalQueue, ApplyFinishesWhileEveryPoolThreadIsBlocked) {
  auto blocker = std::make_unique<test::PoolBlocker>();
  // apply() gets a thread of its own so that this one can stop waiting after kGenerous.
  auto done = std::async(std::launch::async, [] {
    std::atomic<int> sum{0};
    GlobalQueue::apply(Qos::userInitiated, 16, [&](std::size_t i) { sum += static_cast<int>(i); });
    return sum.load();
  });
  const bool finished = done.wait_for(kGenerous) == std::future_status::ready;
  // Released before the assertion: if apply() were stuck, leaving the test would destroy the
  // future, and that waits for the thread to finish.
  blocker.reset();
  ASSERT_TRUE(finished) << "apply waited for blocked pool threads";
  // The sum of 0 to 15.
  EXPECT_EQ(done.get(), 120);
}

}  // namespace
}  // namespace qvn

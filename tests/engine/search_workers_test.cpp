// The search's worker threads: every task of a job runs once and its writes are seen by the
// caller, and the workers take part both in a job that follows the last one at once (they are
// still awake) and in one that comes after they went to sleep.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/SearchWorkers.h"

namespace qvn {
namespace {

using namespace std::chrono_literals;

// Runs a job of two tasks that each wait for the other to start: it finishes early only when
// a worker runs one of them beside the caller.
bool twoRanTogether() {
  std::atomic<int> started{0};
  std::atomic<bool> met[2] = {false, false};
  SearchWorkers::shared().run(2, [&](unsigned k) {
    started.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (started.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    met[k] = started.load() == 2;
  });
  return met[0] && met[1];
}

TEST(SearchWorkersTest, EveryTaskRunsOnceAndItsWritesAreSeen) {
  // Jobs back to back, of several sizes, including more tasks than threads.
  for (unsigned count : {1u, 2u, 7u, 64u, 1000u}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<int> ran(count, 0);
      SearchWorkers::shared().run(count, [&](unsigned k) { ran[k] += static_cast<int>(k) + 1; });
      for (unsigned k = 0; k < count; ++k) ASSERT_EQ(ran[k], static_cast<int>(k) + 1) << count << " " << round;
    }
  }
}

TEST(SearchWorkersTest, WorkersTakePartAwakeAndAfterSleeping) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "no worker threads on one core";
  EXPECT_TRUE(twoRanTogether());  // the first job wakes them
  EXPECT_TRUE(twoRanTogether());  // at once: still awake
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(30ms);  // long past the time they stay awake
    EXPECT_TRUE(twoRanTogether()) << round;
  }
}

TEST(SearchWorkersTest, ACallerWhileAnotherJobRunsDoesItsTasksItself) {
  std::atomic<bool> inner{false};
  std::vector<std::thread::id> innerThreads(8);
  SearchWorkers::shared().run(1, [&](unsigned) {});
  std::thread other;
  SearchWorkers::shared().run(2, [&](unsigned k) {
    if (k != 0) return;
    other = std::thread([&] {
      SearchWorkers::shared().run(8, [&](unsigned j) { innerThreads[j] = std::this_thread::get_id(); });
      inner = true;
    });
    other.join();
  });
  EXPECT_TRUE(inner);
  for (const std::thread::id& id : innerThreads) EXPECT_EQ(id, innerThreads[0]);
}

}  // namespace
}  // namespace qvn

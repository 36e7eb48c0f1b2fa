/*
 * Tests two event loops with the same kind of interface. The manual one has a virtual clock that
 * moves when a test advances it, so exact run times and orders can be checked. The real one runs
 * on actual time and takes work from other threads, so its tests check order and minimum delays
 * but no upper limits. In both, callbacks run on the thread that drives the loop, which is why
 * they can fill plain local vectors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/ManualLoop.h"
#include "platform/RunLoop.h"

namespace qvn {
namespace {

// ---- ManualLoop ------------------------------------------------------------------------------

TEST(ManualLoop, PostedWorkWaitsForRunPendingAndRunsInOrder) {
  ManualLoop loop;
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) loop.post([&, i] { seen.push_back(i); });
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(loop.pendingCount(), 5u);
  EXPECT_EQ(loop.runPending(), 5u);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(loop.runPending(), 0u);
}

TEST(ManualLoop, WorkPostedByWorkRunsInTheSamePass) {
  ManualLoop loop;
  std::vector<std::string> seen;
  loop.post([&] {
    seen.push_back("a");
    // Goes to the end of the queue, behind "b", which is already waiting by the time "a" runs. The
    // pass goes on until the queue is empty, hence three runs.
    loop.post([&] { seen.push_back("c"); });
  });
  loop.post([&] { seen.push_back("b"); });
  EXPECT_EQ(loop.runPending(), 3u);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

struct TimerCase {
  const char* name;
  std::vector<double> delays;  // after(delay) for timer i
  double advanceBy;
  std::vector<int> expected;  // ids run, in order
};

class ManualLoopTimers : public ::testing::TestWithParam<TimerCase> {};

TEST_P(ManualLoopTimers, RunDueTimersInDeadlineOrder) {
  const TimerCase& c = GetParam();
  ManualLoop loop;
  std::vector<int> seen;
  std::vector<double> at;
  for (std::size_t i = 0; i < c.delays.size(); ++i)
    loop.after(c.delays[i], [&, i] {
      seen.push_back(static_cast<int>(i));
      at.push_back(loop.now());
    });
  loop.advance(c.advanceBy);
  EXPECT_EQ(seen, c.expected);
  // Entry k of the times belongs to timer seen[k]. While a timer runs, the clock stands at that
  // timer's own deadline and not at the end of the advance; a negative delay gives zero.
  for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_DOUBLE_EQ(at[k], std::max(0.0, c.delays[seen[k]]));
  EXPECT_DOUBLE_EQ(loop.now(), c.advanceBy);
}

// Delays 2, 2, 1, 2 run as 2, 0, 1, 3: the shortest goes first and ties keep the order of
// scheduling. A deadline equal to the end of the advance is due, so a delay of 4 runs when
// advancing by 4.
INSTANTIATE_TEST_SUITE_P(
    Table, ManualLoopTimers,
    ::testing::Values(TimerCase{"DeadlineOrder", {3, 1, 2}, 5, {1, 2, 0}},
                      TimerCase{"EqualDeadlinesInSchedulingOrder", {2, 2, 1, 2}, 2, {2, 0, 1, 3}},
                      TimerCase{"NotYetDueStays", {1, 10}, 9.999, {0}},
                      TimerCase{"DueExactlyAtTheEnd", {4}, 4, {0}},
                      TimerCase{"ZeroDelayNeedsAnAdvance", {0}, 0, {0}},
                      TimerCase{"NegativeDelayCountsAsZero", {-5, 1}, 1, {0, 1}},
                      TimerCase{"NothingDue", {2}, 1, {}}),
    [](const ::testing::TestParamInfo<TimerCase>& info) { return std::string(info.param.name); });

TEST(ManualLoop, NaNDelayCountsAsZero) {
  ManualLoop loop;
  int runs = 0;
  // NaN compares false with every number, so a deadline made from it would have no place in the
  // order.
  loop.after(std::numeric_limits<double>::quiet_NaN(), [&] { ++runs; });
  loop.advance(0);
  EXPECT_EQ(runs, 1);
}

TEST(ManualLoop, AdvanceRunsPostedWorkFirstAndAfterEachTimer) {
  ManualLoop loop;
  std::vector<std::string> seen;
  loop.after(1, [&] {
    seen.push_back("t1");
    loop.post([&] { seen.push_back("p-from-t1"); });
  });
  loop.after(2, [&] { seen.push_back("t2"); });
  loop.post([&] { seen.push_back("p0"); });
  loop.advance(3);
  EXPECT_EQ(seen, (std::vector<std::string>{"p0", "t1", "p-from-t1", "t2"}));
}

TEST(ManualLoop, TimerScheduledByATimerRunsInTheSameAdvanceWhenDue) {
  ManualLoop loop;
  std::vector<double> at;
  loop.after(1, [&] {
    at.push_back(loop.now());
    // Delays count from the clock inside the callback: 1 + 1.5 = 2.5 is still within the advance
    // to 3, while 1 + 10 = 11 is not and remains as the one timer left.
    loop.after(1.5, [&] { at.push_back(loop.now()); });
    loop.after(10, [&] { at.push_back(loop.now()); });
  });
  loop.advance(3);
  EXPECT_EQ(at, (std::vector<double>{1, 2.5}));
  EXPECT_EQ(loop.timerCount(), 1u);
}

TEST(ManualLoop, RepeatingTimerRunsEveryIntervalUntilCancelled) {
  ManualLoop loop;
  std::vector<double> at;
  Cancellable c = loop.every(3, [&] { at.push_back(loop.now()); });
  loop.advance(10);
  EXPECT_EQ(at, (std::vector<double>{3, 6, 9}));
  loop.advance(2);
  EXPECT_EQ(at.size(), 4u);  // at 12
  c.cancel();
  loop.advance(100);
  EXPECT_EQ(at.size(), 4u);
  EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(ManualLoop, RepeatingTimerMayCancelItself) {
  ManualLoop loop;
  int runs = 0;
  // Declared before the timer is made, so the callback can refer to the handle that is assigned
  // afterwards. Cancelling from inside the callback must prevent the next repeat.
  Cancellable c;
  c = loop.every(1, [&] {
    if (++runs == 3) c.cancel();
  });
  loop.advance(10);
  EXPECT_EQ(runs, 3);
}

TEST(ManualLoop, RepeatingTimersInterleaveByDeadline) {
  ManualLoop loop;
  std::string seen;
  loop.every(2, [&] { seen += 'a'; });
  loop.every(3, [&] { seen += 'b'; });
  loop.advance(12);
  // a at 2,4,6,8,10,12 and b at 3,6,9,12. At 6 and 12 both are due; b's run was scheduled
  // before a's (b was rescheduled at 3, a at 4 and 10), so b goes first.
  EXPECT_EQ(seen, "ababaababa");
}

TEST(ManualLoop, TinyIntervalIsClampedSoAdvanceEnds) {
  ManualLoop loop;
  int runs = 0;
  loop.every(0, [&] { ++runs; });
  // With a smallest interval of 0.001 the tenth run falls at 0.010 and the eleventh at 0.011.
  // Ending halfway between them keeps rounding in the added deadlines from changing the count.
  loop.advance(0.0105);
  EXPECT_EQ(runs, 10);
}

TEST(ManualLoop, CancelledOneShotNeverRuns) {
  ManualLoop loop;
  int runs = 0;
  Cancellable c = loop.after(1, [&] { ++runs; });
  EXPECT_EQ(loop.timerCount(), 1u);
  c.cancel();
  // The timer leaves the count on cancelling, without waiting for its deadline to pass.
  EXPECT_EQ(loop.timerCount(), 0u);
  loop.advance(5);
  EXPECT_EQ(runs, 0);
}

TEST(ManualLoop, WallClockMovesWithTheVirtualClock) {
  ManualLoop loop(1000);
  EXPECT_DOUBLE_EQ(loop.wallNow(), 1000);
  double wallAtTimer = 0;
  loop.after(3, [&] { wallAtTimer = loop.wallNow(); });
  loop.advance(5);
  EXPECT_DOUBLE_EQ(wallAtTimer, 1003);
  EXPECT_DOUBLE_EQ(loop.wallNow(), 1005);
  // Setting the wall clock leaves the virtual clock alone: one more second gives 51 on the first
  // and 5 + 1 = 6 on the second.
  loop.setWallNow(50);
  loop.advance(1);
  EXPECT_DOUBLE_EQ(loop.wallNow(), 51);
  EXPECT_DOUBLE_EQ(loop.now(), 6);
}

TEST(ManualLoop, PostFromOtherThreadsKeepsEachThreadsOrder) {
  ManualLoop loop;
  constexpr int kThreads = 4, kEach = 1000;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Four threads post at once, so the loop has to guard its queue. The vectors need no lock,
      // because the callbacks run later, in advance() on this thread.
      for (int i = 0; i < kEach; ++i) loop.post([&, t, i] { seen[t].push_back(i); });
      loop.after(0.5, [&, t] { seen[t].push_back(-1); });
    });
  for (auto& th : threads) th.join();
  // The result counts posted work and timers together: 4 * (1000 + 1) = 4004. Posted work runs
  // before the clock moves to 0.5, so each thread's -1 comes last.
  EXPECT_EQ(loop.advance(1), static_cast<std::size_t>(kThreads * (kEach + 1)));
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach + 1));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[t][i], i);
    EXPECT_EQ(seen[t].back(), -1);
  }
}

TEST(MainLoop, ProcessWideLoopIsTheOneSet) {
  ManualLoop loop;
  // The loop in use is kept and put back at the end, since the setting is process-wide and would
  // otherwise point at a local object that is gone. main() is called just when one is set.
  MainLoop* before = MainLoop::hasMain() ? &MainLoop::main() : nullptr;
  MainLoop::setMain(&loop);
  EXPECT_TRUE(MainLoop::hasMain());
  EXPECT_EQ(&MainLoop::main(), &loop);
  MainLoop::setMain(before);
}

// ---- RunLoop ---------------------------------------------------------------------------------

constexpr double kGenerous = 30;

TEST(RunLoop, RunsPostedWorkFromOtherThreadsUntilQuit) {
  RunLoop loop;
  std::vector<int> seen;
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) loop.post([&, i] { seen.push_back(i); });
    // Quitting is posted as work behind the other hundred items, so all of them have run before
    // the loop ends, even if the producer is quicker than run().
    loop.post([&] { loop.quit(); });
  });
  loop.run();
  producer.join();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(RunLoop, QuitBeforeRunMakesRunReturn) {
  RunLoop loop;
  // The request has to be remembered until run() is called; if it were lost, the test would hang.
  loop.quit();
  loop.run();
  SUCCEED();
}

TEST(RunLoop, AfterRunsNoEarlierThanItsDelay) {
  RunLoop loop;
  double start = loop.now();
  double ranAt = -1;
  loop.after(0.05, [&] { ranAt = loop.now(); });
  ASSERT_TRUE(loop.runUntil([&] { return ranAt >= 0; }, kGenerous));
  EXPECT_GE(ranAt - start, 0.05);
}

TEST(RunLoop, TimersRunInDeadlineOrder) {
  RunLoop loop;
  std::vector<int> seen;
  loop.after(0.06, [&] { seen.push_back(3); });
  loop.after(0.02, [&] { seen.push_back(1); });
  loop.after(0.04, [&] { seen.push_back(2); });
  ASSERT_TRUE(loop.runUntil([&] { return seen.size() == 3; }, kGenerous));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(RunLoop, EveryRepeatsUntilCancelled) {
  RunLoop loop;
  int runs = 0;
  Cancellable c = loop.every(0.01, [&] { ++runs; });
  ASSERT_TRUE(loop.runUntil([&] { return runs >= 3; }, kGenerous));
  c.cancel();
  int atCancel = runs;
  // Runs for five of the old intervals, long enough for a timer that survived its cancelling to
  // show itself.
  loop.runFor(0.05);
  EXPECT_EQ(runs, atCancel);
}

TEST(RunLoop, CancelledAfterNeverRuns) {
  RunLoop loop;
  bool ran = false, later = false;
  Cancellable c = loop.after(0.01, [&] { ran = true; });
  c.cancel();
  // A second timer with a later deadline marks the moment by which the cancelled one would have
  // run, so the test needs no blind wait.
  loop.after(0.05, [&] { later = true; });
  ASSERT_TRUE(loop.runUntil([&] { return later; }, kGenerous));
  EXPECT_FALSE(ran);
}

TEST(RunLoop, RunUntilGivesUpAfterItsTimeout) {
  RunLoop loop;
  double start = loop.now();
  EXPECT_FALSE(loop.runUntil([] { return false; }, 0.05));
  EXPECT_GE(loop.now() - start, 0.05);
}

TEST(RunLoop, RunUntilSeesStateSetByAnotherThread) {
  RunLoop loop;
  std::atomic<bool> flag{false};
  // The flag is set without posting anything to the loop, so runUntil has to look at its condition
  // again without being woken by work.
  std::thread setter([&] { flag = true; });
  EXPECT_TRUE(loop.runUntil([&] { return flag.load(); }, kGenerous));
  setter.join();
}

TEST(RunLoop, RunForReturnsAfterItsTime) {
  RunLoop loop;
  double start = loop.now();
  loop.runFor(0.03);
  EXPECT_GE(loop.now() - start, 0.03);
}

TEST(RunLoop, ClocksAreMonotonicAndWall) {
  RunLoop loop;
  double a = loop.now(), b = loop.now();
  // Two readings in a row may be equal, so the clock is just required not to go back.
  EXPECT_LE(a, b);
  EXPECT_GT(loop.wallNow(), 1.5e9);  // after 2017
}

}  // namespace
}  // namespace qvn

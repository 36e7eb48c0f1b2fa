// The main loop bound to Qt's event loop, the signals over the services' observer lists, and the
// system clipboard, on Qt's offscreen platform. These run the real event loop: each test spins
// it until what it waits for has happened (the time limit only guards against a hang).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QThread>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "engine/Lang.h"
#include "history/FolderTracker.h"
#include "platform/ManualLoop.h"
#include "platform/Notify.h"
#include "shell/QtMainLoop.h"
#include "shell/Signals.h"
#include "shell/SystemClipboard.h"

namespace qvn {
namespace {

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "test_qt_main_loop";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* instance = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's runtime folder inside the test's own temporary home.
    std::string runtime = std::string(std::getenv("HOME")) + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    return new QGuiApplication(argc, argv);
  }();
  return *instance;
}

// Runs the event loop until `done` holds; false after `limitMs` without it.
bool spinUntil(const std::function<bool()>& done, int limitMs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

class QtMainLoopTest : public ::testing::Test {
 protected:
  // The application exists before the loop: its notifier needs the event dispatcher.
  struct AppFirst {
    AppFirst() { app(); }
  } appFirst;
  QtMainLoop loop;
};

TEST_F(QtMainLoopTest, PostedTasksRunInOrderOnTheGuiThreadAtALaterTurn) {
  std::vector<int> ran;
  loop.post([&] { ran.push_back(1); });
  loop.post([&] { ran.push_back(2); });
  EXPECT_TRUE(ran.empty());
  ASSERT_TRUE(spinUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(QtMainLoopTest, WorkFromOtherThreadsRunsOnTheGuiThread) {
  QThread* gui = QThread::currentThread();
  std::atomic<int> onGui{0}, elsewhere{0};
  auto check = [&] { (QThread::currentThread() == gui ? onGui : elsewhere)++; };
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&] {
      for (int j = 0; j < 50; ++j) {
        loop.post(check);
        loop.after(0.001, check);
      }
    });
  }
  for (auto& w : workers) w.join();
  ASSERT_TRUE(spinUntil([&] { return onGui.load() == 400; }));
  EXPECT_EQ(elsewhere.load(), 0);
}

TEST_F(QtMainLoopTest, AfterWaitsItsDelayAndCancelledWorkNeverRuns) {
  QElapsedTimer t;
  t.start();
  std::atomic<qint64> ranAt{-1};
  bool cancelledRan = false;
  loop.after(0.05, [&] { ranAt = t.elapsed(); });
  Cancellable c = loop.after(0.01, [&] { cancelledRan = true; });
  c.cancel();
  // From another thread, cancelled before the GUI thread saw it.
  std::thread([&] { loop.after(0, [&] { cancelledRan = true; }).cancel(); }).join();
  ASSERT_TRUE(spinUntil([&] { return ranAt.load() >= 0; }));
  EXPECT_GE(ranAt.load(), 50);
  bool later = false;
  loop.after(0.03, [&] { later = true; });
  ASSERT_TRUE(spinUntil([&] { return later; }));
  EXPECT_FALSE(cancelledRan);
}

TEST_F(QtMainLoopTest, TimedTasksRunByTheirMomentNeverEarlyAndInTheOrderSetWhenTied) {
  std::vector<std::string> ran;
  std::vector<double> early;
  auto at = [&](const std::string& name, double delay) {
    const double due = loop.now() + delay;
    loop.after(delay, [&, name, due] {
      ran.push_back(name);
      if (loop.now() < due) early.push_back(due - loop.now());
      // One set while the due ones run waits for a later turn, after those.
      if (name == "none") loop.after(0, [&] { ran.push_back("set while running"); });
    });
  };
  at("30 ms", 0.03);
  at("10 ms, first", 0.01);
  at("10 ms, second", 0.01);
  at("none", 0);
  at("2 ms", 0.002);
  ASSERT_TRUE(spinUntil([&] { return ran.size() == 6; }));
  // Where the one set while running falls among the others depends on how soon its turn came.
  auto set = std::find(ran.begin(), ran.end(), "set while running");
  ASSERT_NE(set, ran.end());
  EXPECT_GT(set - ran.begin(), 0);
  ran.erase(set);
  EXPECT_EQ(ran, (std::vector<std::string>{"none", "2 ms", "10 ms, first", "10 ms, second", "30 ms"}));
  EXPECT_TRUE(early.empty());
}

TEST_F(QtMainLoopTest, EveryRepeatsUntilCancelled) {
  int ticks = 0;
  Cancellable c;
  c = loop.every(0.005, [&] {
    if (++ticks == 3) c.cancel();
  });
  ASSERT_TRUE(spinUntil([&] { return ticks >= 3; }));
  bool after = false;
  loop.after(0.05, [&] { after = true; });
  ASSERT_TRUE(spinUntil([&] { return after; }));
  EXPECT_EQ(ticks, 3);
}

TEST_F(QtMainLoopTest, OddDelaysAreTakenSafely) {
  std::vector<double> delays{-1.0, std::nan(""), 0.0, std::numeric_limits<double>::infinity(), 1e300};
  int soon = 0;
  std::vector<Cancellable> far;
  for (double d : delays) {
    Cancellable c = loop.after(d, [&] { ++soon; });
    if (!(d >= 0 && d < 1)) far.push_back(c);
    far.push_back(loop.every(d, [] {}));
  }
  // Negative and not-a-number delays count as no delay; huge ones are far in the future.
  ASSERT_TRUE(spinUntil([&] { return soon >= 3; }));
  for (auto& c : far) c.cancel();
  EXPECT_EQ(soon, 3);
}

TEST_F(QtMainLoopTest, ClocksMoveForward) {
  double a = loop.now(), w = loop.wallNow();
  EXPECT_GT(w, 1.6e9);
  bool done = false;
  loop.after(0.02, [&] { done = true; });
  ASSERT_TRUE(spinUntil([&] { return done; }));
  EXPECT_GE(loop.now() - a, 0.019);
}

// ---- Signals ----------------------------------------------------------------------------------

TEST(Signals, EachObserverListBecomesItsSignalAndStopsWithTheAdapter) {
  app();
  ManualLoop manual;
  MainLoop::setMain(&manual);
  IndexStatus status;
  {
    FolderTracker tracker{FolderTracker::Sources{}};
    auto sig = std::make_unique<Signals>(status, tracker);
    QSignalSpy locations(sig.get(), &Signals::locationsChanged);
    QSignalSpy loaded(sig.get(), &Signals::loadedChanged);
    QSignalSpy folders(sig.get(), &Signals::foldersChanged);
    QSignalSpy index(sig.get(), &Signals::indexChanged);
    QSignalSpy language(sig.get(), &Signals::languageChanged);
    status.setLocations({});
    status.markLoaded();
    tracker.pin("/srv/a");
    Notify::post(kIndexChangedNotification);
    Notify::post(kLanguageChangedNotification);
    Notify::post(kLanguageChangedNotification);
    EXPECT_EQ(locations.count(), 1);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_GE(folders.count(), 1);
    EXPECT_EQ(index.count(), 1);
    EXPECT_EQ(language.count(), 2);
    sig.reset();
    // Nothing reaches a destroyed adapter.
    status.setLocations({});
    tracker.pin("/srv/b");
    Notify::post(kIndexChangedNotification);
    Notify::post(kLanguageChangedNotification);
  }
  manual.runPending();
  MainLoop::setMain(nullptr);
}

// ---- Clipboard --------------------------------------------------------------------------------

TEST(SystemClipboardTest, ReplacesTheClipboardWithPlainText) {
  app();
  SystemClipboard board;
  struct Case {
    std::string given, expected;
  } cases[] = {
      {"/home/ann/Documents/report.pdf", "/home/ann/Documents/report.pdf"},
      {"/home/ann/\xd8\xaa\xd9\x82\xd8\xb1\xd9\x8a\xd8\xb1.pdf", "/home/ann/\xd8\xaa\xd9\x82\xd8\xb1\xd9\x8a\xd8\xb1.pdf"},
      {"/mnt/Disk\xff/x", "/mnt/Disk\xef\xbf\xbd/x"},  // bytes that are no UTF-8 show as U+FFFD
      {"", ""},
  };
  for (const Case& c : cases) {
    board.setText(c.given);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.expected) << c.given;
  }
}

}  // namespace
}  // namespace qvn

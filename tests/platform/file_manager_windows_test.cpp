// Following whether the file manager has windows open, from its published property: the first
// reading, its change signal, and the file manager coming and going on a private session bus.
#include <gtest/gtest.h>

#include "platform/FileManagerWindows.h"
#include "platform/Notify.h"
#include "tests/support/BusDaemon.h"
#include "tests/support/FileManagerStandIn.h"
#include "tests/support/WaitLoop.h"

namespace qvn {
namespace {

using test::BusDaemon;
using test::FileManagerStandIn;
using test::WaitLoop;

class FileManagerWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = &WaitLoop::shared();
    token_ = Notify::observe(kFileManagerWindowsNotification, [this] { ++changes_; });
  }
  void TearDown() override {
    FileManagerWindows::stop();
    Notify::remove(token_);
    fileManager_.reset();
    bus_.reset();
    FileManagerWindows::setTimeout(2.0);
  }
  bool startBus() {
    if (!BusDaemon::available()) return false;
    bus_ = std::make_unique<BusDaemon>();
    EXPECT_TRUE(bus_->valid());
    return bus_->valid();
  }
  void startFileManager(FileManagerStandIn::Windows windows) {
    fileManager_ = std::make_unique<FileManagerStandIn>(bus_->address());
    fileManager_->setWindows(std::move(windows));
    ASSERT_TRUE(fileManager_->ok());
  }
  // Waits for the next change of the answer.
  bool nextChange() {
    int seen = changes_;
    return loop_->runUntil([&] { return changes_ > seen; }, std::chrono::seconds(20));
  }

  WaitLoop* loop_ = nullptr;
  std::uint64_t token_ = 0;
  int changes_ = 0;
  std::unique_ptr<BusDaemon> bus_;
  std::unique_ptr<FileManagerStandIn> fileManager_;
};

TEST_F(FileManagerWindowsTest, FollowsTheWindowsAndTheFileManager) {
  if (!startBus()) GTEST_SKIP() << "dbus-daemon is missing";
  startFileManager({{"/w/1", {"file:///srv/a"}}});
  ASSERT_TRUE(FileManagerWindows::start());
  EXPECT_TRUE(FileManagerWindows::start());  // already running
  ASSERT_TRUE(nextChange());
  EXPECT_TRUE(FileManagerWindows::published());

  // The last window closes.
  fileManager_->setWindows({});
  fileManager_->announceWindows();
  ASSERT_TRUE(nextChange());
  EXPECT_FALSE(FileManagerWindows::published());

  fileManager_->setWindows({{"/w/2", {"trash:///"}}});
  fileManager_->announceWindows();
  ASSERT_TRUE(nextChange());
  EXPECT_TRUE(FileManagerWindows::published());

  // The file manager quits without a word, then comes back.
  fileManager_.reset();
  ASSERT_TRUE(nextChange());
  EXPECT_FALSE(FileManagerWindows::published());
  startFileManager({{"/w/3", {"file:///srv/b"}}});
  ASSERT_TRUE(nextChange());
  EXPECT_TRUE(FileManagerWindows::published());

  FileManagerWindows::stop();
  EXPECT_FALSE(FileManagerWindows::published());
}

TEST_F(FileManagerWindowsTest, AnswerOfAnotherTypeOrNoneCountsAsNoWindows) {
  if (!startBus()) GTEST_SKIP() << "dbus-daemon is missing";
  FileManagerWindows::setTimeout(0.3);
  startFileManager({{"/w/1", {"file:///srv/a"}}});
  fileManager_->setMode(FileManagerStandIn::Mode::wrongType);
  ASSERT_TRUE(FileManagerWindows::start());
  // The first reading, and the one once the change signal is subscribed.
  ASSERT_TRUE(loop_->runUntil([&] { return fileManager_->propertyReads() >= 2; }));
  fileManager_->setMode(FileManagerStandIn::Mode::silent);
  fileManager_->announceWindows();
  ASSERT_TRUE(loop_->runUntil([&] { return fileManager_->propertyReads() >= 3; }));
  // Once it answers properly, the windows count.
  fileManager_->setMode(FileManagerStandIn::Mode::answer);
  fileManager_->announceWindows();
  ASSERT_TRUE(nextChange());
  EXPECT_TRUE(FileManagerWindows::published());
  EXPECT_EQ(changes_, 1);
}

TEST_F(FileManagerWindowsTest, BusGoingAwayMeansNoWindows) {
  if (!startBus()) GTEST_SKIP() << "dbus-daemon is missing";
  startFileManager({{"/w/1", {"file:///srv/a"}}});
  ASSERT_TRUE(FileManagerWindows::start());
  ASSERT_TRUE(nextChange());
  ASSERT_TRUE(FileManagerWindows::published());
  bus_->kill();
  ASSERT_TRUE(nextChange());
  EXPECT_FALSE(FileManagerWindows::published());
}

TEST_F(FileManagerWindowsTest, NoBus) {
  // The session address names no bus: the watcher starts, finds nothing and stays quiet.
  EXPECT_TRUE(FileManagerWindows::start());
  EXPECT_FALSE(FileManagerWindows::published());
  EXPECT_EQ(changes_, 0);
}

}  // namespace
}  // namespace qvn

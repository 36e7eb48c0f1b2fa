/*
 * Checks how a start of the program finds one that already runs: the first start listens on a Unix
 * socket, and a later start asks there and is handed over. The in-process tests serve the socket
 * from the main thread's event loop and ask from a second thread. Others put a stale socket, a
 * file, a folder or another user's server at the path and compare the outcome and the words on
 * stderr. The last fixture starts the built program in an environment that points at the test's
 * folder, so both agree on the socket path.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/PrivateFolder.h"
#include "shell/SingleInstance.h"
#include "tests/support/Child.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

// Built on first use and never deleted. Qt allows one application object per process, and the
// tests that serve a socket need it for processEvents().
QCoreApplication& app() {
  static QCoreApplication* instance = [] {
    // Static because QCoreApplication keeps a reference to argc and the argv pointers, which must
    // stay valid as long as the object lives; locals of this lambda would be gone after it
    // returns.
    static int argc = 1;
    static char name[] = "test_single_instance";
    static char* argv[] = {name, nullptr};
    return new QCoreApplication(argc, argv);
  }();
  return *instance;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    // mkdtemp writes the final name over the six X characters in place, so after the next line
    // `tmpl` holds the real folder. It makes the folder with mode 0700, which is why the tests may
    // use it as a private runtime folder.
    std::string tmpl = (fs::temp_directory_path() / "qvn-single-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    path_ = SingleInstance::socketPath(root_.string());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Asks on another thread while this one runs the event loop, as a second program would.
  SingleInstance::Ask askWhileServing(double seconds = 10) {
    // `answer` needs no lock: the asker writes it before it sets `done`, and this thread reads it
    // after the join. `done` itself is polled while the asker still runs, so it has to be atomic.
    std::atomic<bool> done{false};
    SingleInstance::Ask answer = SingleInstance::Ask::nobody;
    std::thread asker([&] {
      answer = SingleInstance::ask(path_, seconds);
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    asker.join();
    // Gives events that arrived between the last pass of the loop and the end of the asker one
    // more chance to run before the caller counts its callbacks.
    QCoreApplication::processEvents();
    return answer;
  }
  // A socket file at the path that nobody listens on any more, as a crashed program leaves.
  void leaveStaleSocket() {
    // Binding creates the socket file and closing the descriptor does not remove it, so the path
    // stays while a connection to it is refused. The lstat at the end proves that the file is
    // still there and still a socket.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path_.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
    ASSERT_TRUE(S_ISSOCK(st.st_mode));
  }

  fs::path root_;
  std::string path_;
};

TEST(SingleInstancePath, NamedAfterTheApplicationAndTheUserInTheRuntimeFolder) {
  // The user's id is part of the name, so two users who share a folder get two different paths.
  // Without a folder there is no path at all, and a start with an empty path is covered by
  // NoPathStartsUnchecked.
  EXPECT_EQ(SingleInstance::socketPath("/run/user/1000"),
            "/run/user/1000/org.quarvelin.Quarvelin." + std::to_string(::getuid()) + ".socket");
  EXPECT_EQ(SingleInstance::socketPath(""), "");
}

TEST_F(SingleInstanceTest, TheFirstListensAndALaterStartIsHandedOver) {
  int shows = 0;
  SingleInstance first(path_, [&] { ++shows; });
  ASSERT_EQ(first.start(), SingleInstance::Outcome::first);
  EXPECT_TRUE(first.listening());
  EXPECT_EQ(askWhileServing(), SingleInstance::Ask::answered);
  EXPECT_EQ(askWhileServing(), SingleInstance::Ask::answered);
  EXPECT_EQ(shows, 2);
  // close() has to take the socket file away as well as stop listening. The ask below runs on this
  // same thread without an event loop, which works because there is no server whose answer it
  // would need.
  first.close();
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(SingleInstance::ask(path_, 1), SingleInstance::Ask::nobody);
}

TEST_F(SingleInstanceTest, AStaleSocketDoesNotStopTheNextStart) {
  leaveStaleSocket();
  int shows = 0;
  SingleInstance next(path_, [&] { ++shows; });
  testing::internal::CaptureStderr();
  EXPECT_EQ(next.start(), SingleInstance::Outcome::first);
  // Clearing a leftover socket is an ordinary event, so nothing may be printed; the tests with a
  // file or a folder in the way expect a message instead.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(askWhileServing(), SingleInstance::Ask::answered);
  EXPECT_EQ(shows, 1);
}

TEST_F(SingleInstanceTest, SomethingElseAtThePathIsLeftAloneAndSaid) {
  { std::ofstream(path_) << "not a socket"; }
  SingleInstance s(path_, [] {});
  testing::internal::CaptureStderr();
  EXPECT_EQ(s.start(), SingleInstance::Outcome::unchecked);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("is in the way (not a socket)"), std::string::npos) << err;
  EXPECT_FALSE(s.listening());
  // An object that never got to listen does not own what lies at the path, so its close() must
  // leave the file as it was. Reading the content back shows that it was neither removed nor
  // replaced.
  s.close();
  EXPECT_EQ(readAll(path_), "not a socket");
}

TEST_F(SingleInstanceTest, AFolderAtThePathIsLeftAlone) {
  // The inner folder makes the path a folder with content, so the last check would notice a
  // removal of the tree and not just a change at the top.
  fs::create_directories(fs::path(path_) / "inside");
  SingleInstance s(path_, [] {});
  testing::internal::CaptureStderr();
  EXPECT_EQ(s.start(), SingleInstance::Outcome::unchecked);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("in the way"), std::string::npos);
  EXPECT_TRUE(fs::exists(fs::path(path_) / "inside"));
}

TEST_F(SingleInstanceTest, NoPathStartsUnchecked) {
  SingleInstance s("", [] {});
  testing::internal::CaptureStderr();
  EXPECT_EQ(s.start(), SingleInstance::Outcome::unchecked);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("without"), std::string::npos);
}

TEST_F(SingleInstanceTest, AStartInTheBackgroundIsHandedOverWithoutShowing) {
  int shows = 0;
  SingleInstance first(path_, [&] { ++shows; });
  ASSERT_EQ(first.start(), SingleInstance::Outcome::first);
  std::atomic<bool> done{false};
  SingleInstance::Ask answer = SingleInstance::Ask::nobody;
  std::thread asker([&] {
    // The background request is still answered, so the asker knows it may end, but the callback
    // must not run. The ordinary ask further down raises the count from 0 to 1 and proves that the
    // callback was wired up all along.
    answer = SingleInstance::ask(path_, 10, SingleInstance::Request::background);
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  asker.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(answer, SingleInstance::Ask::answered);
  EXPECT_EQ(shows, 0);
  // An ordinary start still shows.
  EXPECT_EQ(askWhileServing(), SingleInstance::Ask::answered);
  EXPECT_EQ(shows, 1);
}

// ---- The socket's folder ----

struct FolderCase {
  const char* name;
  // Makes the candidate under `root` and returns its path.
  std::function<std::string(const fs::path& root)> make;
  // The verdict expected from PrivateFolder::check. It also decides the folder expected from
  // runtimeFolder: the candidate itself when true, the fallback when false.
  bool private_;
};

class RuntimeFolderChoice : public ::testing::TestWithParam<FolderCase> {};

// The fallback is looked up under TMPDIR, so pointing TMPDIR at a fresh folder keeps the test away
// from the user's real one and lets the expected path be written out in full.
TEST_P(RuntimeFolderChoice, OnlyAPrivateFolderOfTheUserIsTaken) {
  std::string tmpl = (fs::temp_directory_path() / "qvn-runtime-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  fs::path root = tmpl;
  test::ScopedEnv env;
  env.set("TMPDIR", root.c_str());
  const std::string candidate = GetParam().make(root);
  const std::string fallback = (root / ("org.quarvelin.Quarvelin-" + std::to_string(::getuid()))).string();
  EXPECT_EQ(PrivateFolder::fallbackRuntime(), fallback);
  EXPECT_EQ(PrivateFolder::check(candidate), GetParam().private_);
  EXPECT_EQ(SingleInstance::runtimeFolder(candidate), GetParam().private_ ? candidate : fallback);
  std::error_code ec;
  fs::permissions(root / "shared", fs::perms::owner_all, ec);
  fs::remove_all(root, ec);
}

// The mode is set by a separate chmod because create_directory is subject to the umask: with a
// umask of 022 a new folder would get 0755, and neither 0770 nor 01777 would come out as asked.
fs::path dirWithMode(const fs::path& root, const char* name, mode_t mode) {
  fs::path p = root / name;
  fs::create_directory(p);
  ::chmod(p.c_str(), mode);
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeFolderChoice,
    ::testing::Values(
        FolderCase{"Private", [](const fs::path& r) { return dirWithMode(r, "run", 0700).string(); }, true},
        FolderCase{"ReadableByOthers", [](const fs::path& r) { return dirWithMode(r, "run", 0755).string(); }, false},
        FolderCase{"WorldWritable", [](const fs::path& r) { return dirWithMode(r, "run", 01777).string(); }, false},
        FolderCase{"GroupWritable", [](const fs::path& r) { return dirWithMode(r, "run", 0770).string(); }, false},
        FolderCase{"ALinkToAPrivateFolder",
                   [](const fs::path& r) {
                     // The target is private by itself, so the link is the one thing that can make
                     // this candidate fail: the check has to look at the path without following
                     // it.
                     dirWithMode(r, "real", 0700);
                     fs::create_directory_symlink(r / "real", r / "run");
                     return (r / "run").string();
                   },
                   false},
        FolderCase{"AFile",
                   [](const fs::path& r) {
                     std::ofstream(r / "run") << "x";
                     return (r / "run").string();
                   },
                   false},
        FolderCase{"Missing", [](const fs::path& r) { return (r / "run").string(); }, false},
        FolderCase{"None", [](const fs::path&) { return std::string(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleInstanceTest, TheFallbackFolderIsMadePrivateAndAnOpenOneIsRefused) {
  const fs::path made = root_ / "made";
  ASSERT_TRUE(PrivateFolder::make(made.string()));
  struct stat st {};
  ASSERT_EQ(::lstat(made.c_str(), &st), 0);
  // The mask 07777 also covers the set-id and sticky bits, so the mode has to be exactly 0700 with
  // none of them set.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  // Made a second time: the same folder passes.
  EXPECT_TRUE(PrivateFolder::make(made.string()));
  // Somebody else's choice of mode is never taken over.
  const fs::path open = root_ / "open";
  fs::create_directory(open);
  ::chmod(open.c_str(), 0777);
  std::string why;
  EXPECT_FALSE(PrivateFolder::make(open.string(), &why));
  EXPECT_EQ(why, "open to other users");
  ASSERT_EQ(::lstat(open.c_str(), &st), 0);
  // Refusing must not repair: the folder keeps mode 0777 after the failed make().
  EXPECT_EQ(st.st_mode & 07777, 0777u);
}

// Another user's program, listening at `path` and answering every request as ours would.
// Needs the right to change to that user (root); the socket file is made before the change,
// so it belongs to whoever runs the test when `ownFile` is set, else to the other user.
class StrangerServer {
 public:
  static constexpr uid_t kOther = 65534;
  // Any failure before the fork returns with pid_ still -1; up() then says false and the
  // destructor has no child to end.
  StrangerServer(const std::string& path, bool ownFile) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    if (!ownFile && ::chown(path.c_str(), kOther, kOther) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // The order matters. The group goes first, because a process that has given up root may no
      // longer change it. Listening comes last, because Linux reports to a connecting client the
      // ids the server had when it called listen(), and these must be the other user's.
      if (::setgid(kOther) != 0 || ::setuid(kOther) != 0 || ::listen(fd, 4) != 0) ::_exit(1);
      ::write(ready_[1], "r", 1);
      // The child stays in this loop until it is killed. Were it to leave the constructor, a
      // second copy of the test program would carry on with the remaining tests.
      for (;;) {
        int c = ::accept(fd, nullptr, nullptr);
        if (c < 0) continue;
        char buf[64];
        if (::read(c, buf, sizeof buf) > 0) ::write(c, "ok\n", 3);
        ::close(c);
      }
    }
    ::close(fd);
  }
  ~StrangerServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Whether it listens (a wait for the child's word).
  bool up() {
    // No child was started, so there is nobody to wait for. Otherwise the read blocks until the
    // child writes its byte, which it does after listen(), so a connection made after up() finds a
    // listener.
    if (pid_ <= 0) return false;
    char c;
    return ::read(ready_[0], &c, 1) == 1;
  }

 private:
  // Must be declared before piped_: members are initialised in this order, and pipe2 fills the
  // array from piped_'s initialiser. The other way round, the -1 values would overwrite the two
  // descriptors.
  int ready_[2] = {-1, -1};
  bool piped_ = ::pipe2(ready_, O_CLOEXEC) == 0;
  pid_t pid_ = -1;
};

TEST_F(SingleInstanceTest, AnotherUsersSocketInAnOpenFolderNeverEndsTheProgram) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to play another user";
  // A runtime folder anyone may write to, and another user's program answering "ok" in it.
  ::chmod(root_.c_str(), 01777);
  StrangerServer stranger(path_, /*ownFile=*/false);
  ASSERT_TRUE(stranger.up());
  int shows = 0;
  SingleInstance s(path_, [&] { ++shows; });
  testing::internal::CaptureStderr();
  // The stranger would answer "ok", yet the outcome must not be a hand-over: with the folder open
  // to others, the program starts without the check.
  EXPECT_EQ(s.start(1), SingleInstance::Outcome::unchecked);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("open to other users"), std::string::npos) << err;
  EXPECT_FALSE(s.listening());
  // The program's own choice of folder passes this one by.
  EXPECT_NE(SingleInstance::runtimeFolder(root_.string()), root_.string());
}

TEST_F(SingleInstanceTest, AProgramOfAnotherUserBehindOurSocketIsNotTalkedTo) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to play another user";
  // The folder and the socket file are ours, but the program listening there is not.
  StrangerServer stranger(path_, /*ownFile=*/true);
  ASSERT_TRUE(stranger.up());
  // The socket was bound while still root, so the child can serve it from inside a 0700 folder.
  // Folder and file therefore look right, and the listening process's user is what has to give it
  // away.
  EXPECT_EQ(SingleInstance::ask(path_, 1), SingleInstance::Ask::stranger);
  SingleInstance s(path_, [] {});
  testing::internal::CaptureStderr();
  EXPECT_EQ(s.start(1), SingleInstance::Outcome::unchecked);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("another user's program"), std::string::npos) << err;
}

TEST_F(SingleInstanceTest, AServerThatNeverAnswersIsNotTakenForAHandOver) {
  // Accepts connections (the kernel's backlog) but never reads or answers.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path_.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  SingleInstance s(path_, [] {});
  testing::internal::CaptureStderr();
  // The connection succeeds through the backlog, so neither a missing nor a stale socket explains
  // the silence. The short limit keeps the test quick, and the outcome stays distinct from both a
  // hand-over and a first start.
  EXPECT_EQ(s.start(0.2), SingleInstance::Outcome::noAnswer);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("did not answer"), std::string::npos);
  ::close(fd);
}

// ---- Two runs of the program ----

class TwoPrograms : public SingleInstanceTest {
 protected:
  // The base must run first, since it makes root_ and computes path_. Setting XDG_RUNTIME_DIR to
  // that same folder makes a started program use the socket at path_, and the environment has to
  // be complete before the first program starts.
  void SetUp() override {
    SingleInstanceTest::SetUp();
    for (const char* sub : {"home", "config", "data", "cache"}) fs::create_directories(root_ / sub);
    env_.set("HOME", (root_ / "home").c_str());
    env_.set("XDG_CONFIG_HOME", (root_ / "config").c_str());
    env_.set("XDG_DATA_HOME", (root_ / "data").c_str());
    env_.set("XDG_CACHE_HOME", (root_ / "cache").c_str());
    env_.set("XDG_RUNTIME_DIR", root_.c_str());
    env_.set("QVN_SUPPORT", (root_ / "support").c_str());
    env_.set("QT_QPA_PLATFORM", "offscreen");
    env_.unset("DISPLAY");
    env_.unset("WAYLAND_DISPLAY");
  }
  // Starts the program and waits until it listens: a socket at the path that takes a
  // connection (a stale one left by a crashed run refuses it).
  std::unique_ptr<test::Child> startBackground(const std::string& errName) {
    auto c = std::make_unique<test::Child>(std::vector<std::string>{test::binaryPath(), "--background"},
                                           (root_ / errName).string());
    // Also stops when the program has died, so a failed start is reported at once with its stderr
    // instead of after the full wait.
    EXPECT_TRUE(test::waitFor([&] { return listening(path_) || !c->running(); }));
    EXPECT_TRUE(c->running()) << c->err();
    return c;
  }
  // Connects and closes without sending a request. Testing for the file would not do: after a
  // crash the old file is still at the path while the next program is coming up.
  static bool listening(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }
  test::ScopedEnv env_;
};

TEST_F(TwoPrograms, ASecondStartHandsOverAndEndsWithStatusZero) {
  auto first = startBackground("first.err");
  test::ProcessOutput second = test::runProcess({test::binaryPath()});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(first->running());
  first->signal(SIGTERM);
  int status = first->wait();
  // WIFEXITED is false for a program killed by the signal, so this demands that SIGTERM leads to
  // an orderly end. The socket file being gone is the other half of that.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << first->err();
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(TwoPrograms, WithoutARuntimeFolderASecondStartStillHandsOver) {
  env_.unset("XDG_RUNTIME_DIR");
  env_.set("TMPDIR", root_.c_str());
  // Computed again after TMPDIR is set, because the fallback folder depends on it. The path from
  // SetUp lies directly in root_, and startBackground would wait there for a socket that the
  // program makes elsewhere.
  path_ = SingleInstance::socketPath(PrivateFolder::fallbackRuntime());
  auto first = startBackground("first.err");
  struct stat st {};
  ASSERT_EQ(::lstat(PrivateFolder::fallbackRuntime().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  test::ProcessOutput second = test::runProcess({test::binaryPath(), "--background"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(first->running());
  first->signal(SIGTERM);
  int status = first->wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << first->err();
}

TEST_F(TwoPrograms, AStartAfterACrashedOneComesUp) {
  auto crashed = startBackground("crashed.err");
  // SIGKILL cannot be caught, so the program gets no chance to remove its socket. Waiting for its
  // end makes sure that nobody listens any more when the next one starts.
  crashed->signal(SIGKILL);
  crashed->wait();
  ASSERT_TRUE(fs::exists(path_));  // left behind
  auto next = startBackground("next.err");
  // It is the one program now: a further start is handed over to it.
  test::ProcessOutput third = test::runProcess({test::binaryPath(), "--background"});
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_TRUE(next->running());
  next->signal(SIGTERM);
  int status = next->wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << next->err();
}

}  // namespace
}  // namespace qvn

// The built program as a user meets it: started on a private X server (Xvfb) with a real window
// manager (openbox, which sets _NET_ACTIVE_WINDOW and the focus), a home, configuration and
// data folders of its own, and a private session bus with a stand-in file manager. The test
// types and clicks through XTest and checks what the X server shows (windows mapped, their
// place, the focus, pixels), which file the desktop's opener was handed (a stand-in handler
// registered for text/plain in the test's own XDG folders, reached through xdg-open), what the
// file manager was asked, and the files the program keeps. Waits are on conditions (the X
// server, files, the program having nothing left to do), each with a generous deadline that
// only guards against a hang. Skipped when Xvfb, openbox, dbus-daemon or xdg-open is missing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/IndexStore.h"
#include "engine/RootIndex.h"
#include "history/FolderTracker.h"
#include "history/FoldersFile.h"
#include "platform/AtomicFile.h"
#include "tests/support/BusDaemon.h"
#include "tests/support/Child.h"
#include "tests/support/FileManagerStandIn.h"
#include "tests/support/IndexProbe.h"
#include "tests/support/RemoveTree.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/StandIn.h"
#include "tests/support/VirtualServer.h"
#include "tests/support/XDriver.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using test::Child;
using test::XDriver;
using Clock = std::chrono::steady_clock;

// Deadlines for another process on a loaded machine: only guards, nothing waits them out.
constexpr double kStartLimit = 60;
constexpr double kActLimit = 20;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool inPath(const char* tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((fs::path(dir) / tool).c_str(), X_OK) == 0) return true;
  return false;
}

// The processor time a process used so far and whether any of its threads is running now.
struct Activity {
  long ticks = 0;
  bool running = false;
};
Activity activity(pid_t pid) {
  Activity out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    std::string stat = readAll(task.path() / "stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 3 && f == "R") out.running = true;
      if (i == 14 || i == 15) out.ticks += std::stol(f);
    }
  }
  return out;
}

// Waits until the program has had nothing to do for `quiet` seconds in a row: none of its
// threads running and no processor time used. What it was given (keys, a file change) has then
// been dealt with, including its own short timers.
bool waitIdle(pid_t pid, double quiet = 0.35, double limit = kActLimit) {
  auto start = Clock::now();
  auto since = Clock::now();
  Activity last = activity(pid);
  while (secondsSince(start) < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Activity now = activity(pid);
    if (now.running || now.ticks != last.ticks) since = Clock::now();
    last = now;
    if (secondsSince(since) >= quiet) return true;
  }
  return false;
}

// Calls `onCreate` with the name of each file created in `dir` until it answers true or
// `seconds` passed; true when it answered true. Reacts within microseconds of the creation.
bool onFileCreated(const fs::path& dir, double seconds, const std::function<bool(const std::string&)>& onCreate) {
  int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return false;
  bool done = false;
  if (inotify_add_watch(fd, dir.c_str(), IN_CREATE) >= 0) {
    auto start = Clock::now();
    while (!done && secondsSince(start) < seconds) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      alignas(inotify_event) char buf[4096];
      ssize_t n = ::read(fd, buf, sizeof buf);
      for (ssize_t off = 0; n > 0 && off < n && !done;) {
        auto* e = reinterpret_cast<inotify_event*>(buf + off);
        if (e->len > 0 && onCreate(e->name)) done = true;
        off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }
  ::close(fd);
  return done;
}

// The thread of process `pid` whose name contains `name`; 0 when it has none (yet).
pid_t threadNamed(pid_t pid, const std::string& name) {
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec))
    if (readAll(task.path() / "comm").find(name) != std::string::npos)
      return static_cast<pid_t>(std::stol(task.path().filename().string()));
  return 0;
}

// Holds one thread of another process still (a ptrace stop of that thread alone) until
// released; the process's other threads go on.
class ThreadHold {
 public:
  ThreadHold() = default;
  ~ThreadHold() { release(); }
  ThreadHold(const ThreadHold&) = delete;
  ThreadHold& operator=(const ThreadHold&) = delete;

  // False when the system does not let this process trace it.
  bool hold(pid_t tid) {
    if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) return false;
    tid_ = tid;
    int status = 0;
    if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0 || ::waitpid(tid, &status, __WALL) != tid) {
      release();
      return false;
    }
    return true;
  }
  void release() {
    if (tid_ > 0) ::ptrace(PTRACE_DETACH, tid_, nullptr, nullptr);
    tid_ = 0;
  }

 private:
  pid_t tid_ = 0;
};

// The text on the X clipboard ("" when nobody owns it or it gave none), asked for as any
// other program asks: the owner writes it into a property of a window of ours.
std::string clipboardText(XDriver& x) {
  xcb_connection_t* c = x.connection();
  auto atom = [c](const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                    nullptr);
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  };
  const xcb_atom_t clipboard = atom("CLIPBOARD"), utf8 = atom("UTF8_STRING"), into = atom("QVN_E2E_CLIP");
  xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, x.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_convert_selection(c, w, clipboard, utf8, into, XCB_CURRENT_TIME);
  xcb_flush(c);
  std::string text;
  auto start = Clock::now();
  bool answered = false;
  while (!answered && secondsSince(start) < kActLimit) {
    xcb_generic_event_t* e = xcb_poll_for_event(c);
    if (!e) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if ((e->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
      auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
      answered = true;
      if (n->property != XCB_NONE) {
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 1, w, into, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
                                         nullptr);
        if (r) text.assign(static_cast<const char*>(xcb_get_property_value(r)),
                           static_cast<std::size_t>(xcb_get_property_value_length(r)));
        std::free(r);
      }
    }
    std::free(e);
  }
  xcb_destroy_window(c, w);
  xcb_flush(c);
  return text;
}

void setMtime(const fs::path& path, double secondsAgo) {
  auto when = fs::file_time_type::clock::now() - std::chrono::seconds(static_cast<long>(secondsAgo));
  fs::last_write_time(path, when);
}

// One user's desktop: an X server with a window manager, a session bus with a file manager, a
// home with a few files, the desktop's opener for text files, and the program.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "openbox", "dbus-daemon", "xdg-open"})
      if (!inPath(tool)) GTEST_SKIP() << tool << " is missing";
    std::string tmpl = (fs::temp_directory_path() / "qvn-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    for (const char* sub : {"home", "config", "data", "cache", "runtime", "logs"}) fs::create_directories(root_ / sub);
    fs::permissions(root_ / "runtime", fs::perms::owner_all);

    // The home: two notes of one name, and a few other files.
    file("docs/zephyr-notes.txt", 3600);
    file("archive/zephyr-draft.txt", 40 * 86400);
    file("projects/plan.txt", 7200);
    file("projects/budget.txt", 7200);
    file("music/song-list.txt", 86400);

    // The desktop's opener for text files: a handler of our own, found by xdg-open through the
    // test's mimeapps.list.
    fs::create_directories(root_ / "data" / "applications");
    ASSERT_TRUE(test::writeExecutable((root_ / "opener").string(),
                                      "#!/bin/sh\n" + test::logArgsLine((root_ / "logs" / "opened").string())));
    {
      std::ofstream desktop(root_ / "data" / "applications" / "qvn-e2e-opener.desktop");
      desktop << "[Desktop Entry]\nType=Application\nName=Opener\nExec=" << (root_ / "opener").string()
              << " %f\nMimeType=text/plain;\n";
      std::ofstream list(root_ / "config" / "mimeapps.list");
      list << "[Default Applications]\ntext/plain=qvn-e2e-opener.desktop\n";
    }

    env_.set("HOME", (root_ / "home").c_str());
    env_.set("XDG_CONFIG_HOME", (root_ / "config").c_str());
    env_.set("XDG_DATA_HOME", (root_ / "data").c_str());
    env_.set("XDG_CACHE_HOME", (root_ / "cache").c_str());
    env_.set("XDG_RUNTIME_DIR", (root_ / "runtime").c_str());
    // The program keeps its files where it does for a user: in $XDG_DATA_HOME/Quarvelin.
    env_.unset("QVN_SUPPORT");
    for (const char* v : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
                          "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "RESOURCE_NAME"})
      env_.unset(v);
    env_.set("LANGUAGE", "en");
    env_.set("LC_ALL", "C.UTF-8");
    env_.set("QVN_APPEARANCE", "light");
    // The program ends through exit() when the X server goes away: leaks of the system's
    // libraries are not its own.
    env_.set("LSAN_OPTIONS", "suppressions=" QVN_SOURCE_DIR "/tests/lsan.supp");

    server_ = std::make_unique<test::VirtualServer>("1280x800x24");
    ASSERT_TRUE(server_->valid()) << "Xvfb did not come up";
    env_.set("DISPLAY", server_->display().c_str());
    x_ = std::make_unique<XDriver>(server_->display());
    ASSERT_TRUE(x_->ok()) << "no XTest on the server";
    wm_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                  (root_ / "logs" / "openbox").string());
    ASSERT_TRUE(waitWindowManager()) << readAll(root_ / "logs" / "openbox");

    bus_ = std::make_unique<test::BusDaemon>();
    ASSERT_TRUE(bus_->valid());
    env_.set("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str());
    files_ = std::make_unique<test::FileManagerStandIn>(bus_->address());
    ASSERT_TRUE(files_->ok());
  }

  void TearDown() override {
    program_.reset();
    // A sanitizer's report in a run of the program fails the case even when the run went on.
    if (!root_.empty() && fs::exists(root_ / "logs"))
      for (const fs::directory_entry& log : fs::directory_iterator(root_ / "logs")) {
        if (log.path().filename().string().rfind("program", 0) != 0) continue;
        std::ifstream in(log.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* mark : {"runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer"})
          EXPECT_EQ(text.find(mark), std::string::npos) << log.path().filename() << ":\n" << text;
      }
    files_.reset();
    bus_.reset();
    wm_.reset();
    x_.reset();
    server_.reset();
    if (!root_.empty()) test::removeTree(root_.string());
  }

  // Waits until the window manager manages new windows. It announces itself before it is
  // ready, and a window mapped in between stays unmapped: a probe window is mapped until one
  // shows.
  bool waitWindowManager() {
    auto start = Clock::now();
    while (secondsSince(start) < kStartLimit) {
      if (!x_->windowManagerRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      xcb_window_t probe = x_->createWindow("Probe", 20, 20);
      bool shown = test::waitFor([&] { return x_->viewable(probe); }, 1.0);
      x_->destroyWindow(probe);
      if (shown) return true;
    }
    return false;
  }
  // A file of the home, changed `secondsAgo`.
  fs::path file(const std::string& rel, double secondsAgo = 60) {
    fs::path p = home() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "text of " << rel << "\n";
    setMtime(p, secondsAgo);
    return p;
  }
  fs::path home() const { return root_ / "home"; }
  fs::path support() const { return root_ / "data" / "Quarvelin"; }
  fs::path indexFile() const { return support() / "Index" / IndexStore::indexFileName(home().string()); }
  fs::path historyFile() const { return support() / "folders.json"; }
  fs::path defaultsFile() const { return root_ / "config" / "Quarvelin" / "defaults.json"; }

  // Starts the program as the desktop would (no arguments).
  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{test::binaryPath()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    program_ = std::make_unique<Child>(argv, (root_ / "logs" / ("program" + std::to_string(++runs_))).string());
    ASSERT_TRUE(program_->started());
  }
  std::string err() const { return program_ ? program_->err() : ""; }

  // The panel: the program's one viewable window of any size.
  xcb_window_t panel() {
    std::vector<xcb_window_t> ws = x_->viewableOf("Quarvelin");
    return ws.size() == 1 ? ws.front() : XCB_NONE;
  }
  // Waits until the panel is on screen with the keyboard; returns it.
  xcb_window_t waitPanel(double limit = kActLimit) {
    xcb_window_t w = XCB_NONE;
    test::waitFor([&] {
      w = panel();
      return (w != XCB_NONE && x_->focus() == w) || !program_->running();
    }, limit);
    return w != XCB_NONE && x_->focus() == w ? w : XCB_NONE;
  }
  // The program's viewable window whose title holds `title` (a file name is shown isolated
  // from the text around it), or none.
  xcb_window_t windowTitled(const std::string& title) {
    for (xcb_window_t w : x_->viewableOf("Quarvelin"))
      if (x_->title(w).find(title) != std::string::npos) return w;
    return XCB_NONE;
  }
  bool waitHidden() {
    return test::waitFor([&] { return x_->viewableOf("Quarvelin").empty(); }, kActLimit);
  }
  // Starts the program and waits for its panel and for it to settle.
  xcb_window_t startAndWaitPanel() {
    start();
    xcb_window_t w = waitPanel(kStartLimit);
    if (w != XCB_NONE) waitIdle(program_->pid());
    return w;
  }
  bool idle() { return waitIdle(program_->pid()); }
  void hotKey() { x_->key(XDriver::kSpace, {XDriver::kControl, XDriver::kShift}); }
  // Types `text` into the panel and waits until the program has dealt with it.
  void search(const std::string& text) {
    x_->type(text);
    idle();
  }

  // The paths the opener was handed, in order.
  std::vector<std::string> opened() {
    std::vector<std::string> out;
    for (const auto& run : test::readArgLog((root_ / "logs" / "opened").string()))
      for (const std::string& a : run) out.push_back(a);
    return out;
  }
  bool waitOpened(std::size_t count, double limit = kActLimit) {
    return test::waitFor([&] { return opened().size() >= count; }, limit);
  }

  // Quits the program as the session's end does, and returns its exit status.
  int quit() {
    program_->signal(SIGTERM);
    test::waitFor([&] { return !program_->running(); }, kStartLimit);
    int status = program_->wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }

  // The live paths of the saved index of the home; nullopt when it is missing or damaged.
  std::optional<std::set<std::string>> savedIndex() {
    std::optional<std::string> bytes = AtomicFile::read(indexFile().string());
    if (!bytes) return std::nullopt;
    std::unique_ptr<RootIndex> table = RootIndex::decode(*bytes);
    if (!table) return std::nullopt;
    return test::livePaths(*table);
  }
  // The folder history as the program last wrote it; nullopt when missing or damaged. Read
  // without FoldersFile::load(), which clears away temporary files and so would break a save
  // the running program is making.
  std::optional<FolderTracker::Saved> savedHistory() {
    std::optional<std::string> bytes = AtomicFile::read(historyFile().string());
    if (!bytes) return std::nullopt;
    return FoldersFile::decode(*bytes);
  }
  // A folder tree of `folders` × `files` names under home/bulk: a walk of it takes a while.
  void bulk(int folders, int files) {
    for (int d = 0; d < folders; ++d) {
      fs::path dir = home() / "bulk" / ("d" + std::to_string(d));
      fs::create_directories(dir);
      for (int f = 0; f < files; ++f) {
        std::string name = (dir / ("item" + std::to_string(f) + ".dat")).string();
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
      }
    }
  }

  fs::path root_;
  test::ScopedEnv env_;
  std::unique_ptr<test::VirtualServer> server_;
  std::unique_ptr<XDriver> x_;
  std::unique_ptr<Child> wm_;
  std::unique_ptr<test::BusDaemon> bus_;
  std::unique_ptr<test::FileManagerStandIn> files_;
  std::unique_ptr<Child> program_;
  int runs_ = 0;
};

TEST_F(EndToEnd, PanelShowsAtStartHidesOnEscapeAndTheHotKeyBringsItBack) {
  xcb_window_t w = startAndWaitPanel();
  ASSERT_NE(w, XCB_NONE) << err();
  // A window of a sensible size, wholly on the screen, named for the window manager, and the
  // active window.
  XDriver::Rect r = x_->geometry(w);
  EXPECT_GE(r.width, 400);
  EXPECT_GE(r.height, 250);
  EXPECT_GE(r.x, 0);
  EXPECT_GE(r.y, 0);
  EXPECT_LE(r.x + r.width, x_->screenWidth());
  EXPECT_LE(r.y + r.height, x_->screenHeight());
  EXPECT_EQ(x_->activeWindow(), w);
  EXPECT_FALSE(x_->title(w).empty());

  x_->key(XDriver::kEscape);
  ASSERT_TRUE(waitHidden()) << err();
  idle();
  hotKey();
  xcb_window_t again = waitPanel();
  ASSERT_NE(again, XCB_NONE) << err();
  EXPECT_EQ(x_->activeWindow(), again);
  // The hot key over the panel hides it.
  idle();
  hotKey();
  EXPECT_TRUE(waitHidden()) << err();
  EXPECT_TRUE(program_->running()) << err();
}

TEST_F(EndToEnd, AClickOnAnotherWindowTakesThePanelAway) {
  // Another program's window, placed by the window manager before the program starts.
  xcb_window_t other = x_->createWindow("Other", 200, 200);
  ASSERT_TRUE(test::waitFor([&] { return x_->viewable(other); }, kActLimit));
  // In a corner, where the panel (placed in the middle) leaves it uncovered.
  x_->move(other, 0, 0);
  ASSERT_TRUE(test::waitFor([&] { return x_->geometry(other).x < 50 && x_->geometry(other).y < 50; }, kActLimit));
  xcb_window_t w = startAndWaitPanel();
  ASSERT_NE(w, XCB_NONE) << err();
  // A point of the other window the panel does not cover.
  XDriver::Rect o = x_->geometry(other), p = x_->geometry(w);
  std::optional<std::pair<int, int>> spot;
  for (int y = o.y + 5; y < o.y + o.height && !spot; y += 10)
    for (int x = o.x + 5; x < o.x + o.width && !spot; x += 10)
      if (x < p.x || x >= p.x + p.width || y < p.y || y >= p.y + p.height) spot = std::make_pair(x, y);
  ASSERT_TRUE(spot) << "the panel covers the other window";
  x_->click(spot->first, spot->second);
  EXPECT_TRUE(test::waitFor([&] { return x_->activeWindow() == other; }, kActLimit));
  EXPECT_TRUE(waitHidden()) << err();
  EXPECT_TRUE(program_->running()) << err();
  // The hot key brings it back over the other program.
  idle();
  hotKey();
  EXPECT_NE(waitPanel(), XCB_NONE) << err();
}

TEST_F(EndToEnd, TypingOpensTheFirstResultAndArrowsPickAnother) {
  ASSERT_NE(startAndWaitPanel(), XCB_NONE) << err();
  search("zephyr");
  x_->key(XDriver::kReturn);
  ASSERT_TRUE(waitOpened(1)) << err();
  EXPECT_EQ(opened().front(), (home() / "docs/zephyr-notes.txt").string());
  // Opening hides the panel.
  EXPECT_TRUE(waitHidden());

  idle();
  hotKey();
  ASSERT_NE(waitPanel(), XCB_NONE) << err();
  idle();
  // Escape clears the text first; the panel stays.
  x_->key(XDriver::kEscape);
  idle();
  EXPECT_NE(panel(), XCB_NONE);
  search("zephyr");
  // Two rows (the notes, now in a recent folder, then the draft): down, past the end, up and
  // down again.
  for (xcb_keysym_t k : {XDriver::kDown, XDriver::kDown, XDriver::kUp, XDriver::kDown}) x_->key(k);
  idle();
  x_->key(XDriver::kReturn);
  ASSERT_TRUE(waitOpened(2)) << err();
  EXPECT_EQ(opened().back(), (home() / "archive/zephyr-draft.txt").string());
  EXPECT_TRUE(files_->calls().empty());
}

TEST_F(EndToEnd, ControlReturnRevealsTheFileInTheFileManager) {
  ASSERT_NE(startAndWaitPanel(), XCB_NONE) << err();
  search("budget");
  x_->key(XDriver::kReturn, {XDriver::kControl});
  ASSERT_TRUE(test::waitFor([&] { return !files_->calls().empty(); }, kActLimit)) << err();
  test::FileManagerStandIn::Call call = files_->calls().front();
  EXPECT_EQ(call.method, "ShowItems");
  EXPECT_EQ(call.uris, std::vector<std::string>{"file://" + (home() / "projects/budget.txt").string()});
  EXPECT_TRUE(waitHidden());
  EXPECT_TRUE(opened().empty());
}

TEST_F(EndToEnd, AFileCreatedWhileRunningIsFoundWithinTwoSeconds) {
  ASSERT_NE(startAndWaitPanel(), XCB_NONE) << err();
  // Nothing of that name yet: Return does nothing.
  search("quokka");
  x_->key(XDriver::kReturn);
  idle();
  EXPECT_TRUE(opened().empty());
  EXPECT_NE(panel(), XCB_NONE);

  fs::path made = file("projects/quokka-sketch.txt", 0);
  auto created = Clock::now();
  // Searches again, as a user would, until Return opens it (opening hides the panel); the
  // search that finds it started `foundAfter` seconds after the file was made.
  double foundAfter = -1;
  while (secondsSince(created) < kActLimit && foundAfter < 0) {
    double startedAt = secondsSince(created);
    x_->key(XDriver::kBackSpace);
    x_->type("a");
    waitIdle(program_->pid(), 0.15);
    x_->key(XDriver::kReturn);
    waitIdle(program_->pid(), 0.15);
    if (panel() == XCB_NONE) foundAfter = startedAt;
  }
  ASSERT_GE(foundAfter, 0) << err();
  ASSERT_TRUE(waitOpened(1)) << err();
  std::printf("note: found by a search started %.2f s after the file was made\n", foundAfter);
  EXPECT_LE(foundAfter, 2.0);
  EXPECT_EQ(opened(), std::vector<std::string>{made.string()});
}

TEST_F(EndToEnd, SecondStartHandsOverToTheRunningOne) {
  ASSERT_NE(startAndWaitPanel(), XCB_NONE) << err();
  x_->key(XDriver::kEscape);
  ASSERT_TRUE(waitHidden());
  idle();
  auto begun = Clock::now();
  test::ProcessOutput second = test::runProcess({test::binaryPath()});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_LT(secondsSince(begun), kActLimit);
  EXPECT_NE(waitPanel(), XCB_NONE) << err();
  EXPECT_TRUE(program_->running());
  // One program: one panel.
  EXPECT_EQ(x_->viewableOf("Quarvelin").size(), 1u);
}

TEST_F(EndToEnd, QuitSavesAndTheNextStartAnswersFromTheSavedIndex) {
  // A home large enough that reading its saved index and walking it take a moment.
  bulk(100, 400);
  ASSERT_NE(startAndWaitPanel(), XCB_NONE) << err();
  search("zephyr");
  x_->key(XDriver::kReturn);
  ASSERT_TRUE(waitOpened(1)) << err();
  idle();
  ASSERT_EQ(quit(), 0) << err();

  std::optional<std::set<std::string>> saved = savedIndex();
  ASSERT_TRUE(saved) << "no index file at " << indexFile();
  EXPECT_TRUE(saved->count("docs/zephyr-notes.txt"));
  EXPECT_TRUE(saved->count("bulk/d99/item399.dat"));
  std::optional<FolderTracker::Saved> history = savedHistory();
  ASSERT_TRUE(history);
  bool visited = false;
  for (const auto& v : history->visits) visited = visited || v.path == (home() / "docs").string();
  EXPECT_TRUE(visited);

  // The notes move into a folder a walk never enters, with a link at the old place: the path
  // still opens, but only the saved index knows it.
  fs::create_directories(home() / "node_modules");
  fs::rename(home() / "docs", home() / "node_modules" / "docs");
  fs::create_directory_symlink("node_modules/docs", home() / "docs");
  struct stat before {};
  ASSERT_EQ(::stat(indexFile().c_str(), &before), 0);
  auto rewritten = [&] {
    struct stat now {};
    return ::stat(indexFile().c_str(), &now) == 0 && now.st_ino != before.st_ino;
  };

  // The next start reads its saved index, then walks the home again. Its walk is held while
  // the user searches, so the answer can only come from the saved index.
  start();
  ThreadHold walk;
  pid_t walker = 0;
  ASSERT_TRUE(test::waitFor([&] { return (walker = threadNamed(program_->pid(), "scan.local")) != 0 ||
                                         !program_->running(); }, kStartLimit)) << err();
  ASSERT_NE(walker, 0) << err();
  if (!walk.hold(walker)) GTEST_SKIP() << "this system does not let the test hold a thread of the program";
  ASSERT_FALSE(rewritten()) << "the walk had ended before it could be held";
  ASSERT_NE(waitPanel(kStartLimit), XCB_NONE) << err();
  idle();
  search("zephyr");
  x_->key(XDriver::kReturn);
  ASSERT_TRUE(waitOpened(2)) << err();
  EXPECT_EQ(opened().back(), (home() / "docs/zephyr-notes.txt").string());
  EXPECT_FALSE(rewritten());
  walk.release();

  // Once the walk ended, its index no longer has the notes.
  ASSERT_TRUE(test::waitFor(rewritten, kStartLimit)) << err();
  saved = savedIndex();
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->count("docs/zephyr-notes.txt"));
  EXPECT_EQ(quit(), 0) << err();
}

TEST_F(EndToEnd, KilledInTheMiddleOfASaveStartsAgainWithNothingLost) {
  bulk(100, 400);
  // What the user had: pinned and visited folders, and a setting.
  FolderTracker::Saved had;
  had.visits = {{(home() / "projects").string(), 1.7e9}, {(home() / "music").string(), 1.7e9 + 50}};
  had.pinned = {(home() / "projects").string()};
  had.seeded = true;
  fs::create_directories(support());
  ASSERT_TRUE(FoldersFile::store(historyFile().string(), had));
  fs::create_directories(defaultsFile().parent_path());
  { std::ofstream(defaultsFile()) << R"({"sort":"name"})"; }

  start();
  fs::create_directories(support() / "Index");
  // The walk ends by writing the index file: the program dies the moment that write begins.
  bool killed = onFileCreated(support() / "Index", kStartLimit, [&](const std::string& name) {
    if (name.find(".tmp-") == std::string::npos) return false;
    program_->signal(SIGKILL);
    return true;
  });
  ASSERT_TRUE(killed) << err();
  program_->wait();
  bool leftover = false;
  for (const auto& e : fs::directory_iterator(support() / "Index"))
    leftover = leftover || e.path().filename().string().find(".tmp-") != std::string::npos;
  if (!leftover) std::puts("note: the save had finished before the signal");

  std::optional<FolderTracker::Saved> history = savedHistory();
  ASSERT_TRUE(history);
  EXPECT_EQ(history->pinned, had.pinned);
  if (fs::exists(indexFile())) {
    EXPECT_TRUE(savedIndex()) << "a damaged index file";
  }

  // The next start comes up, clears away what the save left, rebuilds the index and keeps
  // everything the user had.
  ASSERT_NE(startAndWaitPanel(), XCB_NONE) << err();
  ASSERT_TRUE(test::waitFor([&] {
    std::optional<std::set<std::string>> s = savedIndex();
    return s && s->count("bulk/d99/item399.dat");
  }, kStartLimit)) << err();
  for (const auto& e : fs::directory_iterator(support() / "Index"))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  search("budget");
  x_->key(XDriver::kReturn);
  ASSERT_TRUE(waitOpened(1)) << err();
  EXPECT_EQ(opened().front(), (home() / "projects/budget.txt").string());
  idle();
  ASSERT_EQ(quit(), 0) << err();
  history = savedHistory();
  ASSERT_TRUE(history);
  EXPECT_EQ(history->pinned, had.pinned);
  for (const auto& v : had.visits)
    EXPECT_NE(std::find(history->visits.begin(), history->visits.end(), v), history->visits.end()) << v.path;
  nlohmann::json defaults = nlohmann::json::parse(readAll(defaultsFile()), nullptr, false);
  ASSERT_TRUE(defaults.is_object());
  EXPECT_EQ(defaults.value("sort", ""), "name");
}

TEST_F(EndToEnd, TheXServerGoingAwayEndsTheProgramWithItsFilesWhole) {
  FolderTracker::Saved had;
  had.visits = {{(home() / "music").string(), 1.7e9}};
  had.pinned = {(home() / "music").string()};
  had.seeded = true;
  fs::create_directories(support());
  ASSERT_TRUE(FoldersFile::store(historyFile().string(), had));
  ASSERT_NE(startAndWaitPanel(), XCB_NONE) << err();
  search("plan");
  x_->key(XDriver::kReturn);
  ASSERT_TRUE(waitOpened(1)) << err();
  // The walk's index and the visit are written (the history a few seconds after a change).
  ASSERT_TRUE(test::waitFor([&] { return savedIndex().has_value(); }, kStartLimit)) << err();
  const std::string projects = (home() / "projects").string();
  auto visitedProjects = [&] {
    std::optional<FolderTracker::Saved> h = savedHistory();
    return h && std::any_of(h->visits.begin(), h->visits.end(), [&](const auto& v) { return v.path == projects; });
  };
  ASSERT_TRUE(test::waitFor(visitedProjects, kStartLimit)) << readAll(historyFile()) << err();
  idle();

  x_.reset();
  wm_.reset();
  ::kill(server_->pid(), SIGKILL);
  server_->kill();
  ASSERT_TRUE(test::waitFor([&] { return !program_->running(); }, kStartLimit)) << err();
  int status = program_->wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err();
  std::printf("note: the program ended with exit status %d\n", WEXITSTATUS(status));
  EXPECT_EQ(err().find("ERROR: AddressSanitizer"), std::string::npos) << err();
  EXPECT_TRUE(savedIndex()) << "the index file is damaged";
  std::optional<FolderTracker::Saved> history = savedHistory();
  ASSERT_TRUE(history) << "the history file is damaged";
  EXPECT_EQ(history->pinned, had.pinned);
  for (const auto& v : had.visits)
    EXPECT_NE(std::find(history->visits.begin(), history->visits.end(), v), history->visits.end()) << v.path;
  EXPECT_TRUE(visitedProjects());
}

TEST_F(EndToEnd, ControlCommaOpensTheSettingsAndHidesThePanel) {
  xcb_window_t w = startAndWaitPanel();
  ASSERT_NE(w, XCB_NONE) << err();
  x_->key(',', {XDriver::kControl});
  xcb_window_t settings = XCB_NONE;
  ASSERT_TRUE(test::waitFor([&] { return (settings = windowTitled("Quarvelin Settings")) != XCB_NONE; }, kActLimit))
      << err();
  EXPECT_TRUE(test::waitFor([&] { return !x_->viewable(w); }, kActLimit)) << err();
  EXPECT_TRUE(test::waitFor([&] { return x_->activeWindow() == settings; }, kActLimit));
  EXPECT_TRUE(program_->running()) << err();
}

TEST_F(EndToEnd, ClosingThePreviewLeavesThePanelWithTheKeyboardInItsField) {
  xcb_window_t w = startAndWaitPanel();
  ASSERT_NE(w, XCB_NONE) << err();
  search("zephyr");
  struct Close {
    const char* name;
    xcb_keysym_t key;
    std::vector<xcb_keysym_t> mods;
  };
  for (const Close& close : {Close{"Space", XDriver::kSpace, {}}, Close{"Escape", XDriver::kEscape, {}},
                             Close{"Ctrl+Y", 'y', {XDriver::kControl}}}) {
    x_->key('y', {XDriver::kControl});
    xcb_window_t preview = XCB_NONE;
    ASSERT_TRUE(test::waitFor([&] { return (preview = windowTitled("zephyr-notes.txt")) != XCB_NONE &&
                                           x_->focus() == preview; }, kActLimit))
        << close.name << "\n" << err();
    idle();
    x_->key(close.key, close.mods);
    EXPECT_TRUE(test::waitFor([&] { return !x_->viewable(preview); }, kActLimit)) << close.name;
    EXPECT_TRUE(test::waitFor([&] { return x_->viewable(w) && x_->focus() == w; }, kActLimit)) << close.name;
    // Past the time the program gives the window manager to hand the keyboard over.
    idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    idle();
    ASSERT_TRUE(x_->viewable(w)) << "the panel went with the preview closed by " << close.name << "\n" << err();
  }
  // Typing reaches the field: a new search, and Return opens what it found.
  x_->key(XDriver::kEscape);
  idle();
  ASSERT_TRUE(x_->viewable(w));
  search("budget");
  x_->key(XDriver::kReturn);
  ASSERT_TRUE(waitOpened(1)) << err();
  EXPECT_EQ(opened().front(), (home() / "projects/budget.txt").string());
}

// The places clicked are those of the panel at its first size in English: the "All" chip at the
// start of the chip row, and the language button left of the settings gear at the end of the
// scope row.
TEST_F(EndToEnd, AClickOnAChipOrTheLanguageButtonLeavesTypingToTheField) {
  xcb_window_t w = startAndWaitPanel();
  ASSERT_NE(w, XCB_NONE) << err();
  XDriver::Rect r = x_->geometry(w);
  x_->click(r.x + 50, r.y + 120);
  idle();
  search("budget");
  x_->key(XDriver::kReturn);
  ASSERT_TRUE(waitOpened(1)) << err();
  EXPECT_EQ(opened().back(), (home() / "projects/budget.txt").string());

  idle();
  hotKey();
  ASSERT_NE(waitPanel(), XCB_NONE) << err();
  idle();
  x_->key(XDriver::kEscape);
  idle();
  x_->click(r.x + r.width - 72, r.y + 84);
  ASSERT_TRUE(test::waitFor([&] { return readAll(defaultsFile()).find("\"ar\"") != std::string::npos; }, kActLimit))
      << "the click did not reach the language button";
  idle();
  search("plan");
  x_->key(XDriver::kReturn);
  ASSERT_TRUE(waitOpened(2)) << err();
  EXPECT_EQ(opened().back(), (home() / "projects/plan.txt").string());
}

TEST_F(EndToEnd, CommandsActByTheKeyUnderAnArabicLayout) {
  if (::access("/usr/bin/setxkbmap", X_OK) != 0) GTEST_SKIP() << "setxkbmap is missing";
  ASSERT_NE(startAndWaitPanel(), XCB_NONE) << err();
  search("budget");
  // The keys' places on the Latin layout, read before the layout changes.
  const xcb_keycode_t c = x_->keycode('c');
  ASSERT_NE(c, 0);
  test::ProcessOutput layout = test::runProcess({"/usr/bin/setxkbmap", "-display", server_->display(), "-layout", "ara"});
  ASSERT_EQ(layout.status, 0) << layout.err;
  idle();
  // Ctrl+Shift+C: Shift turns the key into "}" on this layout.
  for (xcb_keysym_t m : {XDriver::kControl, XDriver::kShift}) x_->fakeKey(x_->keycode(m), true);
  x_->fakeKey(c, true);
  x_->fakeKey(c, false);
  for (xcb_keysym_t m : {XDriver::kShift, XDriver::kControl}) x_->fakeKey(x_->keycode(m), false);
  x_->sync();
  idle();
  // The path is on the clipboard.
  EXPECT_EQ(clipboardText(*x_), (home() / "projects/budget.txt").string()) << err();
}

TEST_F(EndToEnd, ASecondStartInTheBackgroundShowsNothing) {
  ASSERT_NE(startAndWaitPanel(), XCB_NONE) << err();
  x_->key(XDriver::kEscape);
  ASSERT_TRUE(waitHidden());
  idle();
  test::ProcessOutput second = test::runProcess({test::binaryPath(), "--background"});
  EXPECT_EQ(second.status, 0) << second.err;
  idle();
  EXPECT_TRUE(x_->viewableOf("Quarvelin").empty());
  EXPECT_TRUE(program_->running());
  // An ordinary start still shows the panel.
  test::ProcessOutput third = test::runProcess({test::binaryPath()});
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_NE(waitPanel(), XCB_NONE) << err();
}

TEST_F(EndToEnd, APinMadeJustBeforeTheXServerGoesAwayIsSaved) {
  ASSERT_NE(startAndWaitPanel(), XCB_NONE) << err();
  // Once the walk's index is written, the only change left unsaved is the pin.
  ASSERT_TRUE(test::waitFor([&] { return savedIndex().has_value(); }, kStartLimit)) << err();
  search("song");
  idle();
  x_->key('p', {XDriver::kControl});
  // Until the key is dealt with, well within the time the history waits before it saves.
  waitIdle(program_->pid(), 0.15, 2.0);
  const std::string music = (home() / "music").string();
  std::optional<FolderTracker::Saved> before = savedHistory();
  if (before && !before->pinned.empty()) GTEST_SKIP() << "the pin was saved before the X server went: nothing to see";

  x_.reset();
  wm_.reset();
  ::kill(server_->pid(), SIGKILL);
  server_->kill();
  ASSERT_TRUE(test::waitFor([&] { return !program_->running(); }, kStartLimit)) << err();
  program_->wait();
  std::optional<FolderTracker::Saved> history = savedHistory();
  ASSERT_TRUE(history) << "no history file\n" << err();
  EXPECT_EQ(history->pinned, std::vector<std::string>{music}) << err();
}

// The ink of a band of the panel, as the mean x of the pixels that differ from the band's most
// common colour, as a fraction of the width.
double inkCentre(const XDriver::Image& img, int top, int bottom) {
  std::map<std::uint32_t, int> counts;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < img.width; ++x) ++counts[img.at(x, y)];
  std::uint32_t ground = 0;
  int most = 0;
  for (const auto& [c, n] : counts)
    if (n > most) most = n, ground = c;
  double sum = 0;
  long n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.at(x, y) != ground) sum += x, ++n;
  return n ? sum / n / img.width : 0.5;
}

TEST_F(EndToEnd, ArabicMirrorsThePanel) {
  // The same panel in English, then in Arabic as the stored language.
  double centre[2] = {0, 0};
  for (int ar = 0; ar < 2; ++ar) {
    if (ar) {
      fs::create_directories(defaultsFile().parent_path());
      std::ofstream(defaultsFile()) << R"({"lang":"ar"})";
    }
    xcb_window_t w = startAndWaitPanel();
    ASSERT_NE(w, XCB_NONE) << err();
    XDriver::Rect r = x_->geometry(w);
    XDriver::Image img = x_->grab(r);
    ASSERT_FALSE(img.pixels.empty());
    if (const char* dir = std::getenv("QVN_E2E_SHOTS")) {
      // For a look by eye: a plain PPM of the panel.
      std::ofstream out(std::string(dir) + (ar ? "/panel-ar.ppm" : "/panel-en.ppm"), std::ios::binary);
      out << "P6\n" << img.width << " " << img.height << "\n255\n";
      for (std::uint32_t p : img.pixels) out << char(p >> 16) << char((p >> 8) & 0xff) << char(p & 0xff);
    }
    // The search field's row: the top sixth of the panel, inside its rounded edge.
    centre[ar] = inkCentre(img, img.height / 40, img.height / 6);
    ASSERT_EQ(quit(), 0) << err();
  }
  std::printf("note: ink of the field row at %.2f (English) and %.2f (Arabic) of the width\n", centre[0], centre[1]);
  EXPECT_LT(centre[0], 0.5);
  EXPECT_GT(centre[1], 0.5);
}

}  // namespace
}  // namespace qvn

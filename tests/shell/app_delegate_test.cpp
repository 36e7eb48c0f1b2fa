#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/IndexStore.h"
#include "engine/Lang.h"
#include "engine/RootIndex.h"
#include "history/FoldersFile.h"
#include "platform/AtomicFile.h"
#include "platform/MainLoop.h"
#include "platform/ManualLoop.h"
#include "shell/AppDelegate.h"
#include "shell/AppServices.h"
#include "shell/SingleInstance.h"
#include "tests/support/Child.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

// Qt allows one application object at a time, so the tests that need one share this. It is made at
// first use and not deleted, so it is still there while exit handlers run. A platform already
// named in the environment is kept; offscreen is only the fallback.
QApplication& app() {
  static QApplication* instance = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and the argv pointers for its whole life, so these
    // have to be static rather than locals of the lambda.
    static int argc = 1;
    static char name[] = "test_app_delegate";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *instance;
}

// Records every call of the delegate, in order; answers from its fields.
class Recorder final : public AppServices {
 public:
  void startIndex() override { calls.push_back("startIndex"); }
  void startHistory() override { calls.push_back("startHistory"); }
  void setUpPanel() override { calls.push_back("setUpPanel"); }
  void setUpStatusItem(StatusMenu::Actions a) override {
    calls.push_back("statusItem");
    menuActions = std::move(a);
  }
  void setHotKeyActions(Action m, Action f) override {
    calls.push_back("hotKeyActions");
    onMain = std::move(m);
    onFileManagerCtrlF = std::move(f);
  }
  void startHotKeys() override { calls.push_back("startHotKeys"); }
  void applyLoginDefault() override { calls.push_back("loginDefault"); }
  // Held, not run. A launch therefore ends with "post" in the list, and its effect shows up only
  // after runPosted().
  void post(Action task) override {
    calls.push_back("post");
    posted.push_back(std::move(task));
  }
  // The questions the delegate asks are answered without an entry in `calls`, so the expected
  // lists hold actions only.
  bool panelVisibleAndKey() override { return visibleAndKey; }
  void showPanel() override { calls.push_back("show"); }
  void showPanelForFileManager() override { calls.push_back("showForFinder"); }
  void hidePanel() override { calls.push_back("hide"); }
  void setSettingsWindow(QWidget* w) override {
    calls.push_back("setSettingsWindow");
    settingsWindow = w;
  }
  std::string lastOtherApp() override { return lastOther; }
  bool fileManagerInFront() override { return fmInFront; }
  void saveIndex() override { calls.push_back("saveIndex"); }
  void saveHistory() override { calls.push_back("saveHistory"); }
  void rebuildIndex() override { calls.push_back("rebuild"); }
  // The flag is folded into the text, so one string comparison covers both arguments: "open /a
  // inFront" against "open /a".
  void openFolder(const std::string& p, bool inFront) override {
    calls.push_back("open " + p + (inFront ? " inFront" : ""));
  }
  void quit() override { calls.push_back("quit"); }

  // Takes the list away before running it. A task that posts again adds to a fresh list, which
  // neither disturbs this loop nor runs in this round.
  void runPosted() {
    auto tasks = std::move(posted);
    // A moved-from vector may hold anything, so it is emptied explicitly.
    posted.clear();
    for (auto& t : tasks) t();
  }

  std::vector<std::string> calls;
  std::vector<Action> posted;
  StatusMenu::Actions menuActions;
  Action onMain, onFileManagerCtrlF;
  QWidget* settingsWindow = nullptr;
  bool visibleAndKey = false;
  std::string lastOther;
  bool fmInFront = false;
};


// The first list has no "show": the panel must not come up inside didFinishLaunching(), only from
// the posted task after the services have started.
TEST(AppDelegate, LaunchRunsTheServicesInOrderThenShowsThePanelOnTheNextTurn) {
  Recorder r;
  AppDelegate d(r);
  d.didFinishLaunching({"/usr/bin/quarvelin"});
  EXPECT_EQ(r.calls, (std::vector<std::string>{"startIndex", "startHistory", "setUpPanel", "statusItem",
                                               "hotKeyActions", "startHotKeys", "loginDefault", "post"}));
  r.calls.clear();
  r.runPosted();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"show"}));
  // A second call starts nothing again.
  r.calls.clear();
  d.didFinishLaunching({"/usr/bin/quarvelin"});
  EXPECT_TRUE(r.calls.empty());
}

// `args` is the whole command line including the program name; `shows` is whether the panel is
// expected once the posted tasks have run.
struct BackgroundCase {
  const char* name;
  std::vector<std::string> args;
  bool shows;
};

class Background : public ::testing::TestWithParam<BackgroundCase> {};

// Posted tasks are run before looking, so the result is the same whether the delegate posts
// nothing or posts a task that decides not to show.
TEST_P(Background, OnlyTheWholeArgumentKeepsThePanelHidden) {
  Recorder r;
  AppDelegate d(r);
  d.didFinishLaunching(GetParam().args);
  r.runPosted();
  bool shown = std::find(r.calls.begin(), r.calls.end(), "show") != r.calls.end();
  EXPECT_EQ(shown, GetParam().shows);
  // The services start either way.
  EXPECT_EQ(r.calls[0], "startIndex");
  EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), "startHotKeys"), r.calls.end());
}

// The near misses add a letter at the end, add one at the start or drop a dash, so a prefix or
// substring match would fail here. "background_later" shows that the argument need not come
// directly after the program name.
INSTANTIATE_TEST_SUITE_P(
    Args, Background,
    ::testing::Values(BackgroundCase{"none", {"quarvelin"}, true},
                      BackgroundCase{"background", {"quarvelin", "--background"}, false},
                      BackgroundCase{"background_later", {"quarvelin", "-v", "--background"}, false},
                      BackgroundCase{"longer_word", {"quarvelin", "--backgrounds"}, true},
                      BackgroundCase{"part_of_word", {"quarvelin", "x--background"}, true},
                      BackgroundCase{"single_dash", {"quarvelin", "-background"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The main key toggles: visible and key gives "hide", otherwise "show". The file manager key does
// not, and gives "showForFinder" in both states.
TEST(AppDelegate, MainKeyHidesAVisibleKeyPanelElseShows) {
  Recorder r;
  AppDelegate d(r);
  d.didFinishLaunching({"q", "--background"});
  r.calls.clear();
  r.visibleAndKey = true;
  // This action was handed over during the launch, so it can be called only after
  // didFinishLaunching().
  r.onMain();
  r.visibleAndKey = false;
  r.onMain();
  r.onFileManagerCtrlF();
  r.visibleAndKey = true;
  r.onFileManagerCtrlF();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"hide", "show", "showForFinder", "showForFinder"}));
}

TEST(AppDelegate, TerminationSavesTheIndexThenTheHistory) {
  Recorder r;
  AppDelegate d(r);
  d.didFinishLaunching({"q", "--background"});
  r.calls.clear();
  d.willTerminate();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"saveIndex", "saveHistory"}));
}

// The counterpart of the test above: the same willTerminate() records two saves once a launch has
// happened, and none without it.
TEST(AppDelegate, AnEndBeforeLaunchWritesNothing) {
  Recorder r;
  AppDelegate d(r);
  d.willTerminate();
  EXPECT_TRUE(r.calls.empty());
}

// willTerminate() is not called by the test. The saves have to come from the connection that
// connectTermination() makes to the end of the event loop.
TEST(AppDelegate, LeavingTheEventLoopSaves) {
  app();
  Recorder r;
  AppDelegate d(r);
  d.connectTermination();
  d.didFinishLaunching({"q", "--background"});
  r.calls.clear();
  // A quit() before exec() would have no effect, so it is put into a timer that fires once the
  // loop is running.
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  // The exact list also shows that each save ran once.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"saveIndex", "saveHistory"}));
}

// Qt's X11 platform ends the process with exit() when the X server goes away: the saves run
// then too, index first.
TEST(AppDelegateDeathTest, AnExitOnTheMainThreadSaves) {
  // The threadsafe style starts the test program anew for the child instead of going on from a
  // bare fork, so the QApplication below is made in a fresh process, whatever earlier tests have
  // created.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is matched against the child's error output. The two lines must follow each other
  // directly, which fixes the order of the saves.
  EXPECT_EXIT(
      {
        app();
        static Recorder r;
        static AppDelegate* d = new AppDelegate(r);
        // Registered first, so it runs last: it tells what the ending saved.
        std::atexit([] {
          // `r` was constructed before this handler was registered, so it is destroyed after the
          // handler has run and can still be read here. The delegate is on the heap and not
          // deleted, so no destructor of its own runs at exit.
          for (const std::string& c : r.calls) std::fprintf(stderr, "call %s\n", c.c_str());
        });
        d->connectTermination();
        d->didFinishLaunching({"q", "--background"});
        r.calls.clear();
        std::exit(1);
      },
      ::testing::ExitedWithCode(1), "call saveIndex\ncall saveHistory\n");
}

// Choosing quit in the menu only asks the services to quit: no save appears in the list, as saving
// belongs to the termination path.
TEST(AppDelegate, StatusMenuActionsReachTheServices) {
  Recorder r;
  AppDelegate d(r);
  d.didFinishLaunching({"q", "--background"});
  r.calls.clear();
  r.menuActions.showSearch();
  r.menuActions.rebuildIndex();
  r.menuActions.quit();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"show", "rebuild", "quit"}));
}

// `lastOther` and `fmInFront` are the answers the services give; `inFront` is the flag the
// delegate is expected to pass on.
struct FolderCase {
  const char* name;
  std::string lastOther;
  bool fmInFront;
  bool inFront;
};

class OpenFolder : public ::testing::TestWithParam<FolderCase> {};

// No launch comes first: openFolder() works on a delegate that has started nothing.
TEST_P(OpenFolder, ShowsInTheFileManagersWindowWhenItWasInFront) {
  Recorder r;
  AppDelegate d(r);
  r.lastOther = GetParam().lastOther;
  r.fmInFront = GetParam().fmInFront;
  d.openFolder("/home/me/Documents");
  EXPECT_EQ(r.calls, (std::vector<std::string>{std::string("open /home/me/Documents") +
                                               (GetParam().inFront ? " inFront" : "")}));
}

// Either source is enough. A known file manager as the last other program sets the flag although
// none is in front now, and a file manager in front sets it although the last program was
// "firefox".
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFolder,
    ::testing::Values(FolderCase{"file_manager_was_last", "org.gnome.Nautilus", false, true},
                      FolderCase{"dolphin_was_last", "dolphin", false, true},
                      FolderCase{"file_manager_in_front_now", "firefox", true, true},
                      FolderCase{"nothing_known_in_front", "", true, true},
                      FolderCase{"another_program", "firefox", false, false},
                      FolderCase{"no_program", "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppDelegate, NoPathOpensNothing) {
  Recorder r;
  AppDelegate d(r);
  d.openFolder("");
  EXPECT_TRUE(r.calls.empty());
}

TEST(AppDelegate, SettingsWindowIsBuiltOnceAndRetitledOnALanguageChange) {
  app();
  ManualLoop loop;
  MainLoop::setMain(&loop);
  // This and the language are static state that outlives the test, so both are put back before it
  // ends.
  Lang::setNoSave(true);
  Lang::shared().setAr(false);
  Recorder r;
  AppDelegate d(r);
  EXPECT_EQ(d.settingsWindow(), nullptr);
  d.openSettings();
  QWidget* w = d.settingsWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(r.settingsWindow, w);
  EXPECT_EQ(w->size(), QSize(620, 640));
  EXPECT_EQ(w->windowTitle(), "Quarvelin Settings");
  EXPECT_TRUE(w->isVisible());
  // Closing must only hide the window. The same pointer is compared and shown again below, which
  // would fail if closing deleted it.
  w->close();
  d.openSettings();
  EXPECT_EQ(d.settingsWindow(), w);
  EXPECT_TRUE(w->isVisible());
  // The window is handed to the services once, when it is built, while the panel is hidden at each
  // openSettings().
  EXPECT_EQ(r.calls, (std::vector<std::string>{"setSettingsWindow", "hide", "hide"}));
  Lang::shared().setAr(true);
  // The expected title comes from the translation table, so a new wording does not break the test.
  // The loop is not turned in between, so the title has to change within setAr().
  EXPECT_EQ(w->windowTitle().toStdString(), Lang::map().at("Quarvelin Settings"));
  Lang::shared().setAr(false);
  EXPECT_EQ(w->windowTitle(), "Quarvelin Settings");
  Lang::setNoSave(false);
}

// ---- The program itself, run as a child process ----

std::string readAll(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, so a comparison with expected contents
  // fails instead of throwing.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether the program's local scan thread has used processor time: a scan is walking.
bool scanWalking(pid_t pid) {
  // With an error code, a process that is already gone gives an empty listing rather than an
  // exception.
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    // The kernel ends the name in comm with a newline, so the name is searched for, not compared.
    std::string comm = readAll(task.path() / "comm");
    if (comm.find("scan.local") == std::string::npos) continue;
    std::string stat = readAll(task.path() / "stat");
    // The second field of stat is the thread name in parentheses, which may itself contain spaces
    // or parentheses. Reading therefore starts behind the last one: in "12 (scan.local) S 1 ..."
    // the first field read is S, which is field 3.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    // Fields 14 and 15 are the user and system time in clock ticks.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::stol(f);
      if (i == 15) stime = std::stol(f);
    }
    // A thread that exists but has not yet used a whole tick still counts as not walking.
    return utime + stime > 0;
  }
  return false;
}

// A home, config, data and runtime folder of its own for one run of the program, on the
// offscreen platform without a display or a session bus.
class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qvn-app-XXXXXX").string();
    // mkdtemp() replaces the X's in the string itself, so the name is taken over only after the
    // call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    for (const char* sub : {"home", "config", "data", "runtime", "cache"}) fs::create_directories(root_ / sub);
    // The XDG rules want the runtime folder to be open to its owner alone.
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    env_.set("HOME", (root_ / "home").c_str());
    env_.set("XDG_CONFIG_HOME", (root_ / "config").c_str());
    env_.set("XDG_DATA_HOME", (root_ / "data").c_str());
    env_.set("XDG_CACHE_HOME", (root_ / "cache").c_str());
    env_.set("XDG_RUNTIME_DIR", (root_ / "runtime").c_str());
    env_.set("QVN_SUPPORT", (root_ / "support").c_str());
    env_.set("QT_QPA_PLATFORM", "offscreen");
    // Without these two removed, a test run on a desktop could reach the real screen.
    env_.unset("DISPLAY");
    env_.unset("WAYLAND_DISPLAY");
    env_.set("LANGUAGE", "en");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path support() const { return root_ / "support"; }
  fs::path socket() const { return SingleInstance::socketPath((root_ / "runtime").string()); }
  // Each start gets an error file of its own, err1, err2 and so on, so a second run in one test
  // leaves the output of the first readable.
  std::unique_ptr<test::Child> start() {
    return std::make_unique<test::Child>(std::vector<std::string>{test::binaryPath(), "--background"},
                                         (root_ / ("err" + std::to_string(++runs_))).string());
  }
  // The index files written so far.
  std::vector<fs::path> indexFiles() const {
    // While the Index folder does not exist the list is empty, which the tests take as nothing
    // written yet.
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(support() / "Index", ec))
      if (e.path().extension() == IndexStore::kIndexExtension) out.push_back(e.path());
    return out;
  }
  // A history file with `n` visits of folders of the home.
  FolderTracker::Saved seedHistory(int n) {
    FolderTracker::Saved saved;
    for (int i = 0; i < n; ++i) {
      fs::path dir = root_ / "home" / ("visited" + std::to_string(i));
      fs::create_directories(dir);
      // The times rise with the index: for three folders 1.7e9, 1.7e9 + 1000 and 1.7e9 + 2000.
      saved.visits.push_back({dir.string(), 1.7e9 + i * 1000});
    }
    saved.pinned = {(root_ / "home" / "visited0").string()};
    saved.seeded = true;
    // An ASSERT would return without a value, which a function with a result cannot do, so this is
    // an EXPECT.
    EXPECT_TRUE(FoldersFile::store((support() / "folders.json").string(), saved));
    return saved;
  }
  void makeTree(int folders, int files) {
    for (int d = 0; d < folders; ++d) {
      fs::path dir = root_ / "home" / "tree" / ("d" + std::to_string(d));
      fs::create_directories(dir);
      // The stream is a temporary, so each file is closed before the next one is opened.
      for (int f = 0; f < files; ++f) std::ofstream(dir / ("file" + std::to_string(f) + ".txt")) << "x";
    }
  }

  fs::path root_;
  test::ScopedEnv env_;
  int runs_ = 0;
};

// SetUp() has removed both display variables; taking away the offscreen platform as well leaves Qt
// nothing to draw on.
TEST_F(ProgramRun, NoDisplayIsSaidAndEndsWithStatusTwo) {
  env_.unset("QT_QPA_PLATFORM");
  test::ProcessOutput out = test::runProcess({test::binaryPath()});
  EXPECT_EQ(out.status, 2);
  EXPECT_NE(out.err.find("no display"), std::string::npos) << out.err;
  EXPECT_FALSE(fs::exists(socket()));
}

TEST_F(ProgramRun, SnapshotModeNeedsNoDisplayAndIsNoRunningProgram) {
  env_.unset("QT_QPA_PLATFORM");
  const std::string png = (root_ / "shot.png").string();
  test::ProcessOutput out = test::runProcess({test::binaryPath(), "--snapshot", png, "q"});
  EXPECT_EQ(out.status, 0) << out.err;
  // The text is compared whole. The folders are new, so there is nothing to find and both counts
  // are 0.
  EXPECT_EQ(out.out, "wrote " + png + "; rows 0; total 0\n");
  EXPECT_TRUE(fs::exists(png));
  EXPECT_FALSE(fs::exists(socket()));
}

TEST_F(ProgramRun, SigtermDuringAScanLeavesWholeIndexAndHistoryFiles) {
  // 80 folders of 250 files make 20000 entries, to give the signal a chance of landing while the
  // scan is still walking.
  makeTree(80, 250);
  FolderTracker::Saved saved = seedHistory(5);
  auto child = start();
  ASSERT_TRUE(child->started());
  // The wait also ends when the program dies, so that the next line can fail with its error output
  // instead of a bare timeout.
  ASSERT_TRUE(test::waitFor([&] { return scanWalking(child->pid()) || !child->running(); }));
  ASSERT_TRUE(child->running()) << child->err();
  // Taken before the signal. How far the scan has come depends on the machine, so this only
  // decides about the note; the checks below hold either way.
  bool midScan = indexFiles().empty();
  child->signal(SIGTERM);
  int status = child->wait();
  // A normal exit, not death by the signal: the program has to catch SIGTERM and end by itself.
  ASSERT_TRUE(WIFEXITED(status)) << child->err();
  EXPECT_EQ(WEXITSTATUS(status), 0) << child->err();
  // The history holds everything it held, whole.
  std::optional<FolderTracker::Saved> after = FoldersFile::load((support() / "folders.json").string());
  ASSERT_TRUE(after);
  // The run may have added visits, so each seeded one is looked up instead of comparing the lists.
  for (const auto& v : saved.visits)
    EXPECT_NE(std::find(after->visits.begin(), after->visits.end(), v), after->visits.end()) << v.path;
  EXPECT_EQ(after->pinned, saved.pinned);
  if (!midScan) std::puts("note: the scan had ended before the signal");
  // Every index file that is there decodes.
  for (const fs::path& f : indexFiles()) {
    // Having no index file passes too; what must not exist is a partly written one.
    std::optional<std::string> bytes = AtomicFile::read(f.string());
    ASSERT_TRUE(bytes) << f;
    EXPECT_NE(RootIndex::decode(*bytes), nullptr) << f;
  }
  // The listening socket is gone with the program, and the next start comes up.
  EXPECT_FALSE(fs::exists(socket()));
  // The second run uses the same folders, so it starts on top of what the interrupted one left.
  // Its end by SIGINT has to be as orderly as the one by SIGTERM.
  auto next = start();
  ASSERT_TRUE(test::waitFor([&] { return fs::exists(socket()) || !next->running(); }));
  EXPECT_TRUE(next->running()) << next->err();
  next->signal(SIGINT);
  status = next->wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << next->err();
}

// The obstacles are all there in one run, and the program still has to scan, save and exit with
// status 0.
TEST_F(ProgramRun, BadSurroundingsAreSaidAndNothingIsLost) {
  makeTree(2, 5);
  seedHistory(3);
  // A damaged defaults file, an autostart folder that is a file, and a socket path taken by a
  // plain file.
  fs::create_directories(root_ / "config" / "Quarvelin");
  { std::ofstream(root_ / "config" / "Quarvelin" / "defaults.json") << "{not json"; }
  { std::ofstream(root_ / "config" / "autostart") << "mine"; }
  { std::ofstream(socket()) << "someone else's"; }
  auto child = start();
  ASSERT_TRUE(child->started());
  // Working: the home is scanned and its index written.
  ASSERT_TRUE(test::waitFor([&] { return !indexFiles().empty() || !child->running(); }));
  ASSERT_TRUE(child->running()) << child->err();
  child->signal(SIGTERM);
  int status = child->wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child->err();
  std::string err = child->err();
  EXPECT_NE(err.find("is in the way"), std::string::npos) << err;
  // Files found at these places keep their contents, while the damaged defaults live on under
  // another name.
  EXPECT_EQ(readAll(socket()), "someone else's");
  EXPECT_EQ(readAll(root_ / "config" / "autostart"), "mine");
  EXPECT_EQ(readAll(root_ / "config" / "Quarvelin" / "defaults.json.damaged"), "{not json");
  std::optional<FolderTracker::Saved> after = FoldersFile::load((support() / "folders.json").string());
  ASSERT_TRUE(after);
  // At least the three seeded visits; the run itself may add more.
  EXPECT_GE(after->visits.size(), 3u);
}

}  // namespace
}  // namespace qvn

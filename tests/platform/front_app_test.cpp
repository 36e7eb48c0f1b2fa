/*
 * Checks how the frontmost program is found, both with no usable display and against a private
 * virtual X server. In the server tests a helper client plays window manager and programs at once:
 * it writes window properties, and the code under test reads them back over its own connection.
 * Readings are made in two ways, directly at the call while no watcher runs, and through a watcher
 * that posts a notification when the program changes. The tests count those posts while turning
 * the shared wait loop, so each step waits for a running total before it looks at the state.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/FrontApp.h"
#include "platform/IdleTime.h"
#include "platform/Notify.h"
#include "tests/support/DisplayVar.h"
#include "tests/support/VirtualServer.h"
#include "tests/support/ParamName.h"
#include "tests/support/WaitLoop.h"

extern char** environ;

namespace qvn {
namespace {

using WmClass = FrontApp::WmClass;
using test::DisplayVar;
using test::VirtualServer;

// Sets or unsets one environment variable for one test and puts the old value back.
class EnvVar {
 public:
  // The old value is copied into a string before the variable is changed, because setenv and
  // unsetenv may invalidate the pointer getenv returned. The name is kept as a bare pointer and
  // used again in the destructor, so it must outlive the object; the tests pass literals.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    // An empty optional means the variable was unset before, which is not the same as set to an
    // empty string, so the two are restored differently.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// ---- Without a display ---------------------------------------------------------------------

TEST(FrontAppNoDisplay, NoTitleAndTheFrontCannotBeKnown) {
  DisplayVar display(nullptr);
  // Both session variables are cleared as well, so that the desktop the tests happen to run on
  // cannot influence the answer of canTell().
  EnvVar wayland("WAYLAND_DISPLAY", nullptr);
  EnvVar session("XDG_SESSION_TYPE", nullptr);
  EXPECT_EQ(FrontApp::frontmostTitle(), std::nullopt);
  EXPECT_FALSE(FrontApp::canTell());
}

struct NoDisplayCase {
  const char* name;
  const char* display;  // nullptr: unset
};

class NoDisplayTest : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplayTest, NothingIsFrontmostAndTheUserCountsAsActive) {
  test::WaitLoop::shared();
  DisplayVar display(GetParam().display);
  int posted = 0;
  // The counter shows that a start which fails posts nothing. The callback holds a reference to
  // the local counter, so it has to be removed before the test returns.
  std::uint64_t token = Notify::observe(kAppActivatedNotification, [&] { ++posted; });
  EXPECT_FALSE(FrontApp::start());
  EXPECT_FALSE(FrontApp::watching());
  EXPECT_EQ(FrontApp::frontmostClass(), std::nullopt);
  EXPECT_FALSE(FrontApp::fileManagerInFront());
  // With no server to ask, the idle time is zero, which reads as a user who is active right now.
  EXPECT_EQ(IdleTime::seconds(), 0.0);
  FrontApp::stop();  // nothing to stop
  Notify::remove(token);
  EXPECT_EQ(posted, 0);
}

// Unset and empty are separate cases, since a null pointer and an empty name reach the code
// differently. The third name is well formed but no server is expected there, and the fourth is
// not a display name at all.
INSTANTIATE_TEST_SUITE_P(Table, NoDisplayTest,
                         ::testing::Values(NoDisplayCase{"Unset", nullptr}, NoDisplayCase{"Empty", ""},
                                           NoDisplayCase{"Unreachable", ":31999"},
                                           NoDisplayCase{"Malformed", "no display here"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- File managers -------------------------------------------------------------------------

struct ClassCase {
  const char* instance;
  const char* className;
  bool fileManager;
};

class FileManagerTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(FileManagerTest, EitherNameInAnyCaseCounts) {
  const ClassCase& c = GetParam();
  EXPECT_EQ(FrontApp::isFileManager(WmClass{c.instance, c.className}), c.fileManager)
      << c.instance << " / " << c.className;
}

// One matching name is enough: "Navigator" with "dolphin" counts, and so does an empty instance
// with "THUNAR". The whole name has to match, so "nautilus-sendto" is refused although it begins
// with a known name, and "Nautilus " is refused for its trailing space.
INSTANTIATE_TEST_SUITE_P(
    Table, FileManagerTest,
    ::testing::Values(ClassCase{"org.gnome.Nautilus", "Org.gnome.Nautilus", true},
                      ClassCase{"nautilus", "Nautilus", true}, ClassCase{"dolphin", "dolphin", true},
                      ClassCase{"nemo", "Nemo", true}, ClassCase{"thunar", "Thunar", true},
                      ClassCase{"caja", "Caja", true}, ClassCase{"pcmanfm", "Pcmanfm", true},
                      ClassCase{"pcmanfm-qt", "pcmanfm-qt", true}, ClassCase{"", "THUNAR", true},
                      ClassCase{"Navigator", "dolphin", true}, ClassCase{"xterm", "XTerm", false},
                      ClassCase{"gnome-terminal-server", "Gnome-terminal", false},
                      ClassCase{"nautilus-sendto", "Nautilus-sendto", false},
                      ClassCase{"org.gnome", "Nautilus ", false}, ClassCase{"", "", false}),
    [](const auto& info) { return test::paramName(info.index, {info.param.instance, info.param.className}); });

struct ParseCase {
  const char* name;
  // A std::string with an explicit length, because the values contain NULs and a plain literal
  // would be cut at the first one.
  std::string value;
  std::optional<WmClass> expected;
};

class ParseWmClassTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseWmClassTest, SplitsAtTheNuls) { EXPECT_EQ(FrontApp::parseWmClass(GetParam().value), GetParam().expected); }

// A final NUL is optional and pieces after the second are dropped: "a", "B", "c" gives a and B.
// One empty name is accepted as long as the other has text; when both are empty the result is
// nullopt, not a pair of empty strings.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseWmClassTest,
    ::testing::Values(ParseCase{"Both", std::string("dolphin\0dolphin\0", 16), WmClass{"dolphin", "dolphin"}},
                      ParseCase{"NoFinalNul", std::string("nemo\0Nemo", 9), WmClass{"nemo", "Nemo"}},
                      ParseCase{"InstanceOnly", "caja", WmClass{"caja", ""}},
                      ParseCase{"EmptyInstance", std::string("\0Thunar\0", 8), WmClass{"", "Thunar"}},
                      ParseCase{"ExtraPieces", std::string("a\0B\0c\0", 6), WmClass{"a", "B"}},
                      ParseCase{"Empty", "", std::nullopt},
                      ParseCase{"OnlyNuls", std::string("\0\0", 2), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- On a virtual X server -----------------------------------------------------------------

// A client of the test server playing the window manager and the programs.
class Client {
 public:
  // On a failed connection the constructor returns early with active_ still XCB_NONE, so ok() is
  // false and the tests stop before using the client.
  explicit Client(const std::string& display) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(conn_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    active_ = atom("_NET_ACTIVE_WINDOW");
  }
  // xcb_connect returns an object even when it fails, and that object has to be released too, so
  // there is no check here.
  ~Client() { xcb_disconnect(conn_); }
  bool ok() const { return !xcb_connection_has_error(conn_) && active_ != XCB_NONE; }

  // A window, with a WM_CLASS unless `wmClass` is empty.
  xcb_window_t window(const std::string& wmClass) {
    // The id is chosen on the client side, so it is known before the server has handled the
    // request. The window is never mapped; the tests need it just as a holder of properties.
    xcb_window_t w = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // An empty argument leaves the property absent, which differs from a property that is present
    // with no bytes.
    if (!wmClass.empty()) setClass(w, wmClass);
    sync();
    return w;
  }
  void setClass(xcb_window_t w, const std::string& wmClass) {
    // Format 8 makes the length a count of bytes, and it includes the NULs that separate and end
    // the two names.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    sync();
  }
  // Sets an 8-bit text property of the window.
  void setText(xcb_window_t w, const char* property, xcb_atom_t type, const std::string& text) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, atom(property), type, 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
    sync();
  }
  xcb_atom_t atomOf(const char* name) { return atom(name); }
  void activate(xcb_window_t w) {
    // The active window is announced the way a window manager does it, as one 32-bit window id in
    // a property of the root window.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, root_, active_, XCB_ATOM_WINDOW, 32, 1, &w);
    sync();
  }
  void clearActive() {
    // Removes the property altogether instead of storing a zero window id in it.
    xcb_delete_property(conn_, root_, active_);
    sync();
  }

 private:
  xcb_atom_t atom(const char* name) {
    // The zero argument asks the server to create the atom if it does not exist yet. A fresh
    // server without a window manager may not know these names, and a mere lookup would then yield
    // XCB_NONE.
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (!r) return XCB_NONE;
    xcb_atom_t a = r->atom;
    // xcb allocates replies with malloc and leaves freeing them to the caller.
    std::free(r);
    return a;
  }
  // Waits for a reply to a cheap request. The server handles one connection's requests in order,
  // so once the reply is here the earlier changes are in effect and visible to other connections.
  // On a broken connection the reply is null, which free accepts.
  void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t active_ = XCB_NONE;
};

TEST(FrontAppOnXTest, FollowsTheActiveWindowAndPostsWhenTheProgramChanges) {
  VirtualServer server;
  if (!server.valid()) GTEST_SKIP() << "Xvfb is missing or did not start";
  test::WaitLoop& loop = test::WaitLoop::shared();
  DisplayVar display(server.display().c_str());
  Client client(server.display());
  ASSERT_TRUE(client.ok());

  int posted = 0;
  std::uint64_t token = Notify::observe(kAppActivatedNotification, [&] { ++posted; });
  // The count is a running total since the observer was added, so each wait below names the next
  // number. An unexpected extra post would let a later wait end too early or spoil the exact total
  // checked further down.
  auto waitFor = [&](int count) { return loop.runUntil([&] { return posted >= count; }); };

  const WmClass nautilus{"org.gnome.Nautilus", "Org.gnome.Nautilus"};
  const WmClass xterm{"xterm", "XTerm"};
  // The length covers both names and their NULs: 18 + 1 + 18 + 1 = 38.
  xcb_window_t files = client.window(std::string("org.gnome.Nautilus\0Org.gnome.Nautilus\0", 38));
  xcb_window_t term1 = client.window(std::string("xterm\0XTerm\0", 12));
  xcb_window_t term2 = client.window(std::string("xterm\0XTerm\0", 12));
  xcb_window_t late = client.window("");

  // Read at once, without a watcher.
  EXPECT_EQ(FrontApp::frontmostClass(), std::nullopt) << "no active window yet";
  client.activate(files);
  EXPECT_EQ(FrontApp::frontmostClass(), nautilus);
  EXPECT_TRUE(FrontApp::fileManagerInFront());

  ASSERT_TRUE(FrontApp::start());
  EXPECT_TRUE(FrontApp::watching());
  EXPECT_TRUE(FrontApp::start()) << "a second start finds it running";
  EXPECT_EQ(FrontApp::frontmostClass(), nautilus) << "the first reading is made by start()";

  client.activate(term1);
  ASSERT_TRUE(waitFor(1));
  EXPECT_EQ(FrontApp::frontmostClass(), xterm);
  EXPECT_FALSE(FrontApp::fileManagerInFront());

  // Another window of the same program is no new application; the next change is.
  client.activate(term2);
  // No wait stands between the two activations. Had the second xterm window been posted, the total
  // would come out one higher than the numbers used from here on.
  client.activate(files);
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(FrontApp::frontmostClass(), nautilus);

  // A window that names its program only after it became active.
  client.activate(late);
  // Going from a known program to a window without a class is a change of its own and is posted,
  // with nullopt as the class.
  ASSERT_TRUE(waitFor(3));
  EXPECT_EQ(FrontApp::frontmostClass(), std::nullopt);
  // The active window stays the same here, so the watcher must also notice property changes on
  // that window, not just on the root.
  client.setClass(late, std::string("dolphin\0dolphin\0", 16));
  ASSERT_TRUE(waitFor(4));
  EXPECT_TRUE(FrontApp::fileManagerInFront());

  client.clearActive();
  ASSERT_TRUE(waitFor(5));
  EXPECT_EQ(FrontApp::frontmostClass(), std::nullopt);
  EXPECT_EQ(posted, 5);

  const double idle = IdleTime::seconds();
  // The exact value depends on the server, so the test asks just for a finite number of seconds
  // below one day.
  EXPECT_TRUE(std::isfinite(idle) && idle >= 0 && idle < 86400) << idle;

  // The server goes away: nothing is frontmost any more and the watcher ends.
  client.activate(term1);
  // Puts a program in front again first. The active window was cleared above, so without this step
  // the loss of the server would change nothing and there would be no seventh post to wait for.
  ASSERT_TRUE(waitFor(6));
  server.kill();
  ASSERT_TRUE(waitFor(7));
  EXPECT_EQ(FrontApp::frontmostClass(), std::nullopt);
  EXPECT_FALSE(FrontApp::fileManagerInFront());
  EXPECT_FALSE(FrontApp::watching());
  EXPECT_EQ(IdleTime::seconds(), 0.0);

  // The watcher has already ended by itself, so this also covers stopping when nothing runs.
  FrontApp::stop();
  Notify::remove(token);
}

// No watcher is started here, so each title is read from the server at the moment of the call.
TEST(FrontAppOnXTest, TitleOfTheActiveWindow) {
  VirtualServer server;
  if (!server.valid()) GTEST_SKIP() << "Xvfb is missing or did not start";
  DisplayVar display(server.display().c_str());
  Client client(server.display());
  ASSERT_TRUE(client.ok());
  xcb_window_t utf8 = client.window(std::string("nautilus\0Nautilus\0", 18));
  client.setText(utf8, "_NET_WM_NAME", client.atomOf("UTF8_STRING"), "\xC3\x89t\xC3\xA9 \xE2\x80\x94 x");
  // This window carries both title properties with different texts, to show that _NET_WM_NAME is
  // preferred over the older WM_NAME.
  client.setText(utf8, "WM_NAME", XCB_ATOM_STRING, "old name");
  xcb_window_t latin1 = client.window("");
  // A property of type STRING holds Latin-1, where é is the single byte E9. The title is expected
  // in UTF-8, so that byte has to come back as C3 A9.
  client.setText(latin1, "WM_NAME", XCB_ATOM_STRING, "caf\xE9");
  xcb_window_t untitled = client.window("");

  EXPECT_EQ(FrontApp::frontmostTitle(), std::nullopt) << "no active window";
  client.activate(utf8);
  EXPECT_EQ(FrontApp::frontmostTitle(), "\xC3\x89t\xC3\xA9 \xE2\x80\x94 x");
  client.activate(latin1);
  EXPECT_EQ(FrontApp::frontmostTitle(), "caf\xC3\xA9");
  client.activate(untitled);
  EXPECT_EQ(FrontApp::frontmostTitle(), std::nullopt);

  EnvVar session("XDG_SESSION_TYPE", "x11");
  {
    EnvVar wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_TRUE(FrontApp::canTell());
  }
  {
    EnvVar wayland("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_FALSE(FrontApp::canTell()) << "XWayland never sees the active window";
  }
  EnvVar wayland("WAYLAND_DISPLAY", nullptr);
  // Covers the same variable as the outer session object. Locals are destroyed in reverse order,
  // so this one puts "x11" back first and the outer one then restores the value from before the
  // test.
  EnvVar waylandSession("XDG_SESSION_TYPE", "wayland");
  // The session type alone is enough for a no, even with WAYLAND_DISPLAY unset.
  EXPECT_FALSE(FrontApp::canTell());
}

TEST(FrontAppOnXTest, StopEndsTheWatcherAndStartResumesIt) {
  VirtualServer server;
  if (!server.valid()) GTEST_SKIP() << "Xvfb is missing or did not start";
  test::WaitLoop& loop = test::WaitLoop::shared();
  DisplayVar display(server.display().c_str());
  Client client(server.display());
  ASSERT_TRUE(client.ok());
  int posted = 0;
  std::uint64_t token = Notify::observe(kAppActivatedNotification, [&] { ++posted; });

  xcb_window_t files = client.window(std::string("thunar\0Thunar\0", 14));
  ASSERT_TRUE(FrontApp::start());
  FrontApp::stop();
  EXPECT_FALSE(FrontApp::watching());
  // This change happens between stop() and the next start(), so it must not be posted; the exact
  // count of one below depends on that.
  client.activate(files);
  EXPECT_TRUE(FrontApp::fileManagerInFront()) << "read at once while no watcher runs";

  ASSERT_TRUE(FrontApp::start());
  // The second start took its first reading with thunar in front, so clearing the active window is
  // a real change and gives the single post.
  client.clearActive();
  ASSERT_TRUE(loop.runUntil([&] { return posted >= 1; }));
  EXPECT_EQ(posted, 1);
  EXPECT_FALSE(FrontApp::fileManagerInFront());
  FrontApp::stop();
  Notify::remove(token);
}

}  // namespace
}  // namespace qvn

// The search panel on a private X server (Xvfb, without a window manager) started by the test:
// the panel maps and takes the keyboard, follows the activation of other programs through the
// root window's _NET_ACTIVE_WINDOW while ignoring its own windows, and hides when another X
// window takes the keyboard. Skipped when Xvfb is missing.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstring>
#include <functional>
#include <memory>

#include "platform/FrontApp.h"
#include "platform/MainLoop.h"
#include "shell/PanelController.h"
#include "shell/QtMainLoop.h"
#include "shell/SearchPanel.h"
#include "shell/Thumbs.h"
#include "tests/support/ModelKit.h"
#include "tests/support/TreeFixture.h"
#include "tests/support/VirtualServer.h"

namespace qvn {
namespace {

using test::ModelKit;
using test::TreeFixture;
using test::VirtualServer;

// The X server and the application on it: made by the first test that needs them (after the
// test home is set up), ended after the last test, the application before its server.
struct X11World {
  std::unique_ptr<VirtualServer> server;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<QtMainLoop> loop;
};

X11World& world() {
  static X11World w;
  return w;
}

class X11Environment : public ::testing::Environment {
 public:
  void TearDown() override {
    FrontApp::stop();
    world().loop.reset();
    world().app.reset();
    world().server.reset();
  }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new X11Environment);

// Runs Qt's events until `done` holds; false when it did not within the limit (only a guard).
bool waitFor(const std::function<bool()>& done, int limitMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// Another program on the server: one window with a WM_CLASS, which it maps, focuses and names
// as the active window the way a window manager would.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& display) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(conn_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    active_ = atom("_NET_ACTIVE_WINDOW");
  }
  ~OtherProgram() { xcb_disconnect(conn_); }
  bool ok() const { return !xcb_connection_has_error(conn_) && active_ != XCB_NONE; }

  xcb_window_t window(const std::string& wmClass) {
    xcb_window_t w = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 20, 20, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    xcb_map_window(conn_, w);
    sync();
    return w;
  }
  void activate(xcb_window_t w) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, root_, active_, XCB_ATOM_WINDOW, 32, 1, &w);
    sync();
  }
  void focus(xcb_window_t w) {
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    sync();
  }
  xcb_window_t focused() {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr);
    xcb_window_t w = r ? r->focus : XCB_NONE;
    std::free(r);
    return w;
  }
  bool viewable(xcb_window_t w) {
    xcb_get_window_attributes_reply_t* r =
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr);
    bool out = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return out;
  }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (!r) return XCB_NONE;
    xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  }
  void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t active_ = XCB_NONE;
};

class PanelX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    X11World& w = world();
    if (!w.server) {
      w.server = std::make_unique<VirtualServer>();
      if (w.server->valid()) {
        setenv("DISPLAY", w.server->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "test_panel_x11";
        static char* argv[] = {name, nullptr};
        w.app = std::make_unique<QApplication>(argc, argv);
        w.loop = std::make_unique<QtMainLoop>();
      }
    }
    if (!w.app) GTEST_SKIP() << "no Xvfb";
    tree.dir("home");
    tree.file("docs/report.pdf", 10, 1000);
    kit = std::make_unique<ModelKit>(std::vector<std::string>{tree.path("docs")}, tree.path("home"));
    kit->start();
    // The model keeps the manual loop; the panel, the activation watcher and the thumbnails
    // work on Qt's loop.
    MainLoop::setMain(w.loop.get());
    controller = std::make_unique<PanelController>(*kit->actions, nullptr, &thumbs);
    controller->setUp();
  }
  void TearDown() override {
    FrontApp::stop();
    controller.reset();
    kit.reset();
  }

  TreeFixture tree;
  Thumbs thumbs{Thumbs::Options{{}, 1, {}, {}}};
  std::unique_ptr<ModelKit> kit;
  std::unique_ptr<PanelController> controller;
};

TEST_F(PanelX11Test, MapsAndTakesTheKeyboard) {
  OtherProgram x(world().server->display());
  ASSERT_TRUE(x.ok());
  controller->show();
  ASSERT_TRUE(waitFor([&] { return controller->visibleAndKey(); }));
  xcb_window_t panel = static_cast<xcb_window_t>(controller->panel()->winId());
  EXPECT_TRUE(x.viewable(panel));
  EXPECT_EQ(x.focused(), panel);
  controller->hide();
  ASSERT_TRUE(waitFor([&] { return !x.viewable(panel); }));
}

TEST_F(PanelX11Test, FollowsOtherProgramsAndHidesWhenOneTakesTheKeyboard) {
  OtherProgram x(world().server->display());
  ASSERT_TRUE(x.ok());
  controller->show();
  ASSERT_TRUE(waitFor([&] { return controller->visibleAndKey(); }));
  xcb_window_t panel = static_cast<xcb_window_t>(controller->panel()->winId());

  // The panel named as the active window is this program: not another one.
  std::string before = controller->lastOtherApp();
  x.activate(panel);
  auto ownInFront = [] {
    std::optional<FrontApp::WmClass> front = FrontApp::frontmostClass();
    return front && PanelController::isOwnClass(*front);
  };
  ASSERT_TRUE(waitFor(ownInFront));
  QCoreApplication::processEvents();
  EXPECT_EQ(controller->lastOtherApp(), before);
  EXPECT_TRUE(controller->visible());

  xcb_window_t files = x.window(std::string("nautilus\0Nautilus\0", 18));
  x.activate(files);
  x.focus(files);
  ASSERT_TRUE(waitFor([&] { return !controller->visible(); }));
  ASSERT_TRUE(waitFor([&] { return controller->lastOtherApp() == "nautilus"; }));

  // Opened again over the file manager, the model is told so.
  controller->show();
  EXPECT_TRUE(kit->model->fileManagerWasFront());
  ASSERT_TRUE(waitFor([&] { return controller->visibleAndKey(); }));
  x.activate(panel);
  ASSERT_TRUE(waitFor(ownInFront));
  QCoreApplication::processEvents();
  EXPECT_EQ(controller->lastOtherApp(), "nautilus");
}

}  // namespace
}  // namespace qvn

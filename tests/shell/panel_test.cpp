// The search panel on the offscreen platform, with the search model on the manual main loop:
// the panel's size from the user defaults and its store after a resize, its placement on one
// and two screens, showing and hiding, the last other application, hiding when it loses the
// keyboard, and the item preview with pictures that are cut short, huge or no pictures at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QScreen>

#include <chrono>
#include <fstream>
#include <thread>

#include "engine/ByteCount.h"
#include "engine/DateText.h"
#include "engine/Lang.h"
#include "platform/Defaults.h"
#include "shell/PanelController.h"
#include "shell/PanelPlacement.h"
#include "shell/PreviewWindow.h"
#include "shell/SearchPanel.h"
#include "shell/ShownName.h"
#include "shell/Thumbs.h"
#include "tests/support/DisplayVar.h"
#include "tests/support/ModelKit.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TreeFixture.h"
#include "views/Appearance.h"

namespace qvn {
namespace {

using test::ModelKit;
using test::TreeFixture;
using Screen = PanelPlacement::Screen;

// Built on the first call and not deleted, so one application serves all tests of the process.
// QApplication keeps references to argc and argv, which is why they are static. The platform has
// to be chosen before the constructor runs; a value set from outside wins, so the tests can also
// run on another platform.
QApplication& app() {
  static QApplication* instance = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_panel";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *instance;
}

// Lets Qt deliver what the window system queued (activation, geometry).
void flushQt() {
  // Handling one event can queue others, hence several passes. This does not turn the manual main
  // loop: what was posted there waits for runPending or advance.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// ---- Size from the user defaults ----------------------------------------------------------

struct SizeCase {
  const char* name;
  // A function rather than values, because the table is built before the tests run and SetUp
  // clears both keys first; the test body calls it after that.
  std::function<void()> store;
  QSize expected;
};

class StoredSizeTest : public ::testing::TestWithParam<SizeCase> {
 protected:
  void SetUp() override {
    Defaults::reload();
    Defaults::remove("panelW");
    Defaults::remove("panelH");
  }
};

TEST_P(StoredSizeTest, AnyStoredValueGivesASizeThePanelCanTake) {
  GetParam().store();
  EXPECT_EQ(PanelPlacement::storedSize(), GetParam().expected);
}

// Each side is judged alone. A missing value, text or data gives the default, 980 or 620, and so
// does text that looks like a number, such as "640". Numbers are rounded and then held between 760
// and 16384 for the width, 440 and 16384 for the height: 1000.6 gives 1001, -5 gives 760. A bool
// counts as 1 or 0 and so ends at the minimum.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredSizeTest,
    ::testing::Values(
        SizeCase{"Absent", [] {}, QSize(980, 620)},
        SizeCase{"Stored", [] { Defaults::set("panelW", 1200.0); Defaults::set("panelH", 700.0); }, QSize(1200, 700)},
        SizeCase{"Fractions", [] { Defaults::set("panelW", 1000.6); Defaults::set("panelH", 500.4); }, QSize(1001, 500)},
        SizeCase{"Text", [] { Defaults::set("panelW", "abc"); Defaults::set("panelH", "640"); }, QSize(980, 620)},
        SizeCase{"Negative", [] { Defaults::set("panelW", -5.0); Defaults::set("panelH", 0.0); }, QSize(760, 440)},
        SizeCase{"Huge", [] { Defaults::set("panelW", 1e12); Defaults::set("panelH", 1e300); }, QSize(16384, 16384)},
        SizeCase{"OnlyWidth", [] { Defaults::set("panelW", 2000.0); }, QSize(2000, 620)},
        SizeCase{"Bool", [] { Defaults::set("panelW", true); Defaults::set("panelH", false); }, QSize(760, 440)},
        SizeCase{"Data", [] { Defaults::setData("panelW", {1, 2}); }, QSize(980, 620)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Placement -----------------------------------------------------------------------------

struct PlaceCase {
  const char* name;
  std::vector<Screen> screens;
  // An index into screens that may lie outside it; it matters only when the pointer is on none of
  // them.
  int primary;
  QPoint pointer;
  QSize size;
  // Empty only when there is no screen at all.
  std::optional<QRect> expected;
};

class PlacementTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlacementTest, OnTheScreenUnderThePointerAboveTheMiddle) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(PanelPlacement::frame(c.screens, c.primary, c.pointer, c.size), c.expected);
}

// A 1440 × 900 screen whose top 25 pixels hold a bar: the available area is 1440 × 875.
const Screen kLaptop{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875)};
// A second screen to the right, 2560 × 1440, with a bar of 30 at its bottom.
const Screen kWide{QRect(1440, 0, 2560, 1440), QRect(1440, 0, 2560, 1410)};

// The size is first held to the available area less 40 on each axis. The panel is then centred
// across, and 0.38 of the free height goes above it. On the second screen x is 1440 + (2560 - 980)
// / 2 = 2230 and y is 0.38 × 790 = 300. On the 30 × 30 screen 30 - 40 is below zero, so the size
// becomes 0, x is 30 / 2 = 15 and y is 0.38 × 30 = 11.
INSTANTIATE_TEST_SUITE_P(
    Table, PlacementTest,
    ::testing::Values(
        // 875 - 620 = 255 free: 97 above (25 + 96.9), 158 below.
        PlaceCase{"FirstLaunch", {kLaptop}, 0, QPoint(700, 400), QSize(980, 620), QRect(230, 122, 980, 620)},
        // 2000 × 1400 stored: clamped to 1400 × 835; 40 free, 15 above.
        PlaceCase{"LargerThanTheScreen", {kLaptop}, 0, QPoint(10, 10), QSize(2000, 1400), QRect(20, 40, 1400, 835)},
        PlaceCase{"PointerOnTheSecondScreen", {kLaptop, kWide}, 0, QPoint(3000, 700), QSize(980, 620),
                  QRect(2230, 300, 980, 620)},
        PlaceCase{"PointerOnTheFirstScreen", {kLaptop, kWide}, 1, QPoint(5, 5), QSize(980, 620),
                  QRect(230, 122, 980, 620)},
        PlaceCase{"PointerOffEveryScreenTakesThePrimary", {kLaptop, kWide}, 1, QPoint(-500, -500), QSize(980, 620),
                  QRect(2230, 300, 980, 620)},
        PlaceCase{"PrimaryOutOfRangeTakesTheFirst", {kLaptop, kWide}, 7, QPoint(-500, -500), QSize(980, 620),
                  QRect(230, 122, 980, 620)},
        PlaceCase{"NoScreen", {}, 0, QPoint(0, 0), QSize(980, 620), std::nullopt},
        PlaceCase{"ScreenSmallerThanTheMargin", {Screen{QRect(0, 0, 30, 30), QRect(0, 0, 30, 30)}}, 0, QPoint(1, 1),
                  QSize(980, 620), QRect(15, 11, 0, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The panel -----------------------------------------------------------------------------

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first: no widget may be built before the application exists.
    app();
    Defaults::reload();
    // Values left by an earlier test would change the size and the search of this one.
    for (const char* key : {"panelW", "panelH", "sort", "scope"}) Defaults::remove(key);
    tree.dir("home");
    // Names run from report-10 to report-21, all with two digits, and sizes and dates differ, so
    // no two files tie in a sort by name, size or date. With the folder below, everything in docs
    // matches the search "report".
    for (int i = 0; i < 12; ++i) tree.file("docs/report-" + std::to_string(10 + i) + ".pdf", 100 + i, 1000 + i);
    tree.dir("docs/reports", 1100);
  }
  void TearDown() override {
    // The thumbnails' workers post their answers to the kit's main loop: wait for them first.
    PreviewWindow* preview = controller ? controller->preview() : nullptr;
    // The limit turns an answer that does not come into an end of the wait instead of a test that
    // hangs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (preview && preview->waiting() && std::chrono::steady_clock::now() < deadline) {
      if (kit->loop().runPending() == 0) std::this_thread::yield();
    }
    // The controller works on the kit's actions, so it goes before the kit.
    controller.reset();
    kit.reset();
  }

  // The order matters: the controller needs the actions of a started kit, and the panel exists
  // only after setUp. The panel takes its size from the defaults there, so a test that stores a
  // size does it before calling start.
  void start() {
    kit = std::make_unique<ModelKit>(std::vector<std::string>{tree.path("docs")}, tree.path("home"));
    kit->start();
    controller = std::make_unique<PanelController>(*kit->actions, nullptr, &thumbs);
    controller->setUp();
  }
  // The panel with a search, and the preview of its selected file open.
  void startWithPreview() {
    start();
    kit->type("report");
    controller->show();
    flushQt();
    controller->togglePreview();
    flushQt();
    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_TRUE(controller->preview()->isVisible());
  }
  SearchModel& model() { return *kit->model; }
  // Valid only after setUp: before it the controller's panel is null.
  SearchPanel& panel() { return *controller->panel(); }

  // Declared first, so it is in force before the other members are built and until they are gone.
  test::DisplayVar noDisplay{nullptr};
  TreeFixture tree;
  // Stands above the controller, which gets a pointer to it: members are destroyed in reverse
  // order, so the thumbnails outlive it even without TearDown.
  Thumbs thumbs{Thumbs::Options{{}, 1, {}, {}}};
  std::unique_ptr<ModelKit> kit;
  std::unique_ptr<PanelController> controller;
};

TEST_F(PanelTest, IsAFramelessToolWindowOnTopSizedFromTheDefaults) {
  Defaults::set("panelW", 800.0);
  Defaults::set("panelH", "tall");
  start();
  Qt::WindowFlags flags = panel().windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  // Qt::Tool is made of the bits of Qt::Popup and Qt::Dialog, so the type is compared as a whole
  // under the mask; testing single flags could not tell them apart.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(panel().testAttribute(Qt::WA_TranslucentBackground));
  // The stored width is taken, while the text stored as height falls back to 620.
  EXPECT_EQ(panel().size(), QSize(800, 620));
  EXPECT_EQ(panel().minimumSize(), QSize(760, 440));
  EXPECT_FALSE(controller->visible());
  ASSERT_NE(controller->contentHost(), nullptr);
  EXPECT_TRUE(panel().isAncestorOf(controller->contentHost()));
}

TEST_F(PanelTest, ShowPlacesOnTheScreenPreparesAndTakesTheKeyboard) {
  start();
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // Gives the preparation something to clear.
  model().flash("old notice");
  std::int64_t token = model().focusToken();
  controller->show();
  flushQt();
  EXPECT_TRUE(controller->visible());
  EXPECT_EQ(model().notice(), std::nullopt);  // prepared
  EXPECT_EQ(model().focusToken(), token + 2);  // by the preparation and by the showing
  // Works out the expected place with the same function and the present pointer position. Only the
  // primary screen is passed, so the check expects the panel there.
  std::optional<QRect> expected = PanelPlacement::frame(
      {Screen{screen->geometry(), screen->availableGeometry()}}, 0, QCursor::pos(), QSize(980, 620));
  ASSERT_TRUE(expected);
  // The window's minimum size wins over the frame: on a screen 700 wide the frame would be 660
  // wide, but the panel stays at 760.
  EXPECT_EQ(panel().geometry(), QRect(expected->topLeft(), expected->size().expandedTo(QSize(760, 440))));
  EXPECT_TRUE(controller->visibleAndKey());
  // Placing never stores a size.
  kit->advance(PanelController::kResizeSettle * 2);
  EXPECT_EQ(Defaults::number("panelW"), std::nullopt);
}

TEST_F(PanelTest, ShowingAVisiblePanelDoesNotMoveIt) {
  start();
  controller->show();
  flushQt();
  // Moves the panel off the place that show chose, so a second placement would be noticed.
  panel().move(panel().pos() + QPoint(-7, 9));
  QPoint moved = panel().pos();
  controller->show();
  flushQt();
  EXPECT_EQ(panel().pos(), moved);
  controller->showForFileManager();
  flushQt();
  EXPECT_EQ(panel().pos(), moved);
}

TEST_F(PanelTest, ShowForFileManagerOnAVisiblePanelDoesNotPrepareAgain) {
  start();
  // Makes the file manager the last other application, which the full show below picks up.
  controller->noteActivation(FrontApp::WmClass{"org.gnome.Nautilus", "Org.gnome.Nautilus"});
  controller->showForFileManager();  // hidden: a full show
  flushQt();
  EXPECT_TRUE(model().fileManagerWasFront());
  // The full show asked the file manager for its folder; the answer is given by hand on the next
  // line.
  ASSERT_EQ(kit->files.pendingAnswers.size(), 1u);
  kit->files.pendingAnswers.front()(std::string(tree.path("docs")));
  kit->settle();
  model().flash("kept");
  std::int64_t token = model().focusToken();
  // A second preparation would now see xterm in front, clear the notice and ask again. The checks
  // below rule out each of these.
  controller->noteActivation(FrontApp::WmClass{"xterm", "XTerm"});
  controller->showForFileManager();
  EXPECT_EQ(model().notice(), "kept");
  EXPECT_EQ(model().fileManagerFolder(), tree.path("docs"));
  EXPECT_TRUE(model().fileManagerWasFront());
  // Answered requests stay in this list, so a count of one means that no new question was asked.
  EXPECT_EQ(kit->files.pendingAnswers.size(), 1u);
  // Only the showing raises the token; a full show raises it by two.
  EXPECT_EQ(model().focusToken(), token + 1);
  // The panel is still visible: show does not move it then, but does prepare it.
  controller->show();  // a full show prepares again
  EXPECT_EQ(model().notice(), std::nullopt);
  EXPECT_FALSE(model().fileManagerWasFront());
}

TEST_F(PanelTest, AResizeIsStoredOnceItSettles) {
  start();
  controller->show();
  flushQt();
  panel().resize(900, 500);
  flushQt();
  kit->advance(PanelController::kResizeSettle / 2);
  panel().resize(910, 510);
  flushQt();
  // A whole settle time has passed since the first resize but only half since the second. Nothing
  // is stored yet, so each resize starts the wait afresh.
  kit->advance(PanelController::kResizeSettle / 2);
  EXPECT_EQ(Defaults::number("panelW"), std::nullopt);  // still resizing
  kit->advance(PanelController::kResizeSettle);
  EXPECT_EQ(Defaults::number("panelW"), 910.0);
  EXPECT_EQ(Defaults::number("panelH"), 510.0);
  // The next launch starts at the stored size.
  controller.reset();
  // The kit stays and only the controller is new, so the size can come from nowhere but the
  // defaults.
  controller = std::make_unique<PanelController>(*kit->actions, nullptr, &thumbs);
  controller->setUp();
  EXPECT_EQ(panel().size(), QSize(910, 510));
}

TEST_F(PanelTest, AStoredSizeLargerThanTheScreenIsKept) {
  Defaults::set("panelW", 1e12);
  Defaults::set("panelH", 1400.0);
  start();
  controller->show();
  flushQt();
  QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  // The panel is cut to the screen less 40, but not below its minimum width of 760.
  EXPECT_LE(panel().width(), std::max(avail.width() - 40, 760));
  EXPECT_LE(panel().height(), std::max(avail.height() - 40, 440));
  // Goes well past the settle time: if the cut made by placing counted as a resize, it would have
  // replaced the stored values by now.
  kit->advance(PanelController::kResizeSettle * 2);
  EXPECT_EQ(Defaults::number("panelW"), 1e12);
  EXPECT_EQ(Defaults::number("panelH"), 1400.0);
}

TEST_F(PanelTest, LastOtherAppFollowsOtherProgramsOnly) {
  start();
  EXPECT_EQ(controller->lastOtherApp(), "");
  const FrontApp::WmClass own{"test_panel", QCoreApplication::applicationName().toStdString()};
  // Without this the step with the own class below would prove nothing. The first name matches the
  // program name given in app().
  ASSERT_TRUE(PanelController::isOwnClass(own));
  struct Step {
    std::optional<FrontApp::WmClass> activated;
    std::string expected;
  };
  // The steps run in order on one controller, so a row that is ignored expects the name of the row
  // before it. In most rows the first name is taken, as with mail. The dolphin row takes the
  // second name, and so does the row whose first name is empty. The own class and no class at all
  // change nothing.
  const std::vector<Step> steps = {
      {FrontApp::WmClass{"org.gnome.Nautilus", "Org.gnome.Nautilus"}, "org.gnome.Nautilus"},
      {FrontApp::WmClass{"mail", "Thunderbird"}, "mail"},
      {FrontApp::WmClass{"Navigator", "dolphin"}, "dolphin"},
      {own, "dolphin"},
      {std::nullopt, "dolphin"},
      {FrontApp::WmClass{"", "XTerm"}, "XTerm"},
      {FrontApp::WmClass{"nautilus", "Nautilus"}, "nautilus"},
  };
  for (const Step& s : steps) {
    controller->noteActivation(s.activated);
    EXPECT_EQ(controller->lastOtherApp(), s.expected);
  }
  // Over the file manager, then the mail program, then the file manager again.
  controller->show();
  // The table ended with nautilus, so this show counts as opened over the file manager.
  EXPECT_TRUE(model().fileManagerWasFront());
  controller->hide();
  controller->noteActivation(FrontApp::WmClass{"mail", "Thunderbird"});
  controller->show();
  EXPECT_FALSE(model().fileManagerWasFront());
}

TEST_F(PanelTest, HidesOneTurnAfterAnotherWindowTakesTheKeyboard) {
  start();
  QWidget other;
  other.resize(100, 100);
  controller->show();
  flushQt();
  ASSERT_TRUE(controller->visibleAndKey());
  other.show();
  other.activateWindow();
  flushQt();
  EXPECT_TRUE(controller->visible());  // not before the next turn of the main loop
  // Losing the keyboard only posts the check to the manual loop. flushQt does not turn that loop,
  // so the panel hides here and not earlier.
  kit->loop().runPending();
  EXPECT_FALSE(controller->visible());
}

TEST_F(PanelTest, APanelThatGetsTheKeyboardBackStays) {
  start();
  QWidget other;
  other.resize(100, 100);
  controller->show();
  flushQt();
  other.show();
  other.activateWindow();
  flushQt();
  // Takes the keyboard back while the check for the loss is still waiting in the loop.
  controller->show();
  flushQt();
  // The check now runs, finds the panel active and leaves it on screen.
  kit->loop().runPending();
  EXPECT_TRUE(controller->visibleAndKey());
}

TEST_F(PanelTest, TheSettingsWindowHidesThePanelAtOnce) {
  start();
  QWidget settings;
  settings.resize(100, 100);
  // Makes this window known to the controller; for any other window the panel would wait for the
  // next turn.
  controller->setSettingsWindow(&settings);
  controller->show();
  flushQt();
  settings.show();
  settings.activateWindow();
  flushQt();
  // The manual loop was not turned, so the hiding happened while Qt delivered the activation.
  EXPECT_FALSE(controller->visible());
}

TEST_F(PanelTest, HideClosesThePreviewAndKeepsThePanel) {
  ASSERT_NO_FATAL_FAILURE(startWithPreview());
  // The preview having the keyboard keeps the panel on screen.
  kit->loop().runPending();
  EXPECT_TRUE(controller->visible());
  SearchPanel* before = controller->panel();
  controller->hide();
  EXPECT_FALSE(controller->preview()->isVisible());
  EXPECT_FALSE(controller->visible());
  // The same object as before: hiding does not destroy the panel.
  EXPECT_EQ(controller->panel(), before);
}

// Closing the preview hands the keyboard back to the panel, but the window manager gives it
// later, after some turns of the main loop: the panel waits for it.
TEST_F(PanelTest, ClosingThePreviewWaitsForTheKeyboardToComeBack) {
  ASSERT_NO_FATAL_FAILURE(startWithPreview());
  kit->loop().runPending();
  // The window manager gives the keyboard to a window of another program for a moment.
  QWidget between;
  between.resize(50, 50);
  between.show();
  // Closing starts the wait for the keyboard; the other window takes it only after that.
  controller->closePreview();
  between.activateWindow();
  flushQt();
  // Needed for the test to mean anything: a panel that was still active would stay visible anyway.
  ASSERT_FALSE(controller->panel()->isActiveWindow());
  kit->loop().runPending();
  // Half the limit is still inside the wait, so losing the keyboard does not hide the panel as it
  // would without a preview.
  kit->advance(PanelController::kHandoverLimit / 2);
  EXPECT_TRUE(controller->visible());
  EXPECT_FALSE(controller->preview()->isVisible());
  // Then to the panel: it stays.
  controller->panel()->activateWindow();
  flushQt();
  // In all one and a half limits have passed since the closing. The end of the wait finds the
  // panel active and does not hide it.
  kit->advance(PanelController::kHandoverLimit);
  EXPECT_TRUE(controller->visibleAndKey());
}

TEST_F(PanelTest, AKeyboardThatNeverComesBackHidesThePanelOnceTheHandoverEnds) {
  ASSERT_NO_FATAL_FAILURE(startWithPreview());
  QWidget other;
  other.resize(50, 50);
  other.show();
  controller->closePreview();
  other.activateWindow();
  flushQt();
  kit->loop().runPending();
  // One turn would hide the panel in the plain case; here the handover holds it.
  EXPECT_TRUE(controller->visible());
  // Slightly more than the whole limit, so the end of the wait lies clearly behind and not on the
  // edge.
  kit->advance(PanelController::kHandoverLimit * 1.1);
  EXPECT_FALSE(controller->visible());
}

// Typing always reaches the search field: a click anywhere else in the panel leaves it the
// keyboard, also inside a scroll area (which takes a click's focus for its children).
TEST_F(PanelTest, OnlyTheSearchFieldOfThePanelTakesTheKeyboard) {
  start();
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  auto* field = new QLineEdit;
  layout->addWidget(field);
  auto* scroller = new QScrollArea;
  auto* button = new QPushButton("chip");
  scroller->setWidget(button);
  layout->addWidget(scroller);
  auto* list = new QListWidget;
  list->addItem("row");
  layout->addWidget(list);
  controller->setContent(content);
  controller->show();
  flushQt();
  field->setFocus();
  flushQt();
  // The clicks below only show something if the field has the keyboard to begin with.
  ASSERT_EQ(QApplication::focusWidget(), field);
  // Three kinds of target: a button inside a scroll area, the viewport of a list, which receives
  // the list's clicks, and the scroll area itself.
  for (QWidget* target : {static_cast<QWidget*>(button), list->viewport(), static_cast<QWidget*>(scroller)}) {
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    flushQt();
    EXPECT_EQ(QApplication::focusWidget(), field)
        << target->metaObject()->className() << " gave the keyboard to "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
  }
  // A widget added to the shown panel later does not keep it either.
  auto* late = new QPushButton("late");
  // Added after setContent, so a pass over the children made only at that time would miss it.
  layout->addWidget(late);
  late->show();
  flushQt();
  QTest::mouseClick(late, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  flushQt();
  EXPECT_EQ(QApplication::focusWidget(), field);
  // Taking the focus away from the others must spare the field, which keeps the policy a QLineEdit
  // starts with.
  EXPECT_EQ(field->focusPolicy(), Qt::StrongFocus);
}

TEST_F(PanelTest, NothingHappensBeforeSetUp) {
  kit = std::make_unique<ModelKit>(std::vector<std::string>{tree.path("docs")}, tree.path("home"));
  kit->start();
  // The same steps as in start, but without setUp, so the calls below run with no panel and no
  // preview.
  controller = std::make_unique<PanelController>(*kit->actions, nullptr, &thumbs);
  controller->show();
  controller->showForFileManager();
  controller->togglePreview();
  controller->place();
  controller->hide();
  EXPECT_EQ(controller->panel(), nullptr);
  EXPECT_FALSE(controller->visible());
}

TEST_F(PanelTest, ContentIsHostedAndReplaced) {
  start();
  auto* first = new QLineEdit;
  controller->setContent(first);
  EXPECT_TRUE(panel().isAncestorOf(first));
  QPointer<QLineEdit> watch(first);
  auto* second = new QLineEdit;
  controller->setContent(second);
  // The QPointer is null as soon as its object is destroyed. Qt's events were not processed in
  // between, so setContent deletes the old content at once and a caller must not use it
  // afterwards.
  EXPECT_TRUE(watch.isNull());
  EXPECT_EQ(panel().content(), second);
}

// ---- The item preview ----------------------------------------------------------------------

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    window = std::make_unique<PreviewWindow>(nullptr, thumbs);
  }
  void TearDown() override {
    // Waits for a running request, as a worker may still post an answer for this window; after 60
    // seconds it gives up.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (window->waiting() && std::chrono::steady_clock::now() < deadline) {
      if (loop.runPending() == 0) std::this_thread::yield();
    }
    // The window uses the thumbnails and goes before them.
    window.reset();
  }

  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = tree.path(name);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Shows `path` and runs the main loop until the picture is in (or none came).
  void showAndWait(const std::string& path) {
    window->showItem(path);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (window->waiting() && std::chrono::steady_clock::now() < deadline) {
      if (loop.runPending() == 0) std::this_thread::yield();
    }
    // Tells a picture that is in from a wait that ran out of time. It ends only this helper; the
    // caller goes on.
    ASSERT_FALSE(window->waiting());
  }

  // The main loop of the test, set while the fixture lives (the thumbnails' workers post to it
  // until Thumbs is gone).
  struct Loop {
    Loop() { MainLoop::setMain(&loop); }
    ~Loop() { MainLoop::setMain(nullptr); }
    ManualLoop loop;
  };
  TreeFixture tree;
  // Has to stay above thumbs: members are destroyed in reverse order, so the thumbnails are gone
  // before the main loop is unset.
  Loop main;
  ManualLoop& loop = main.loop;
  Thumbs thumbs{Thumbs::Options{{}, 1, {}, {}}};
  std::unique_ptr<PreviewWindow> window;
};

std::string pngBytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  // The buffer writes straight into bytes, so the array holds the finished PNG once save returns.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

TEST_F(PreviewTest, ATextFileShowsItsStartRepaired) {
  std::string body = "line one\nbad \xff\xfe bytes\n";
  std::string path = write("notes.txt", body);
  window->showItem(path);
  EXPECT_EQ(window->kind(), PreviewWindow::Kind::text);
  // Each byte that is not valid UTF-8 becomes one replacement character of three bytes: \xff\xfe
  // turns into two of them, and the line breaks stay. The text is there right after showItem,
  // without a turn of the loop.
  EXPECT_EQ(window->text().toStdString(), "line one\nbad \xEF\xBF\xBD\xEF\xBF\xBD bytes\n");
  EXPECT_TRUE(window->facts().startsWith(shownName("notes.txt")));
}

TEST_F(PreviewTest, ALongTextShowsOnlyItsStartCutAtACharacter) {
  // "é" is two bytes; the limit falls between them.
  std::string body = std::string(PreviewWindow::kTextBytes - 1, 'a') + "\xC3\xA9" + std::string(5000, 'b');
  std::string path = write("long.txt", body);
  std::optional<std::string> start = PreviewWindow::readTextStart(path);
  ASSERT_TRUE(start);
  // The first half of the character would be the last byte within the limit. It is dropped rather
  // than replaced, so the result is one byte shorter than the limit.
  EXPECT_EQ(*start, std::string(PreviewWindow::kTextBytes - 1, 'a'));
}

TEST_F(PreviewTest, SpecialFilesAreNeverRead) {
  std::string fifo = tree.path("pipe.txt");
  // Opening a pipe for reading blocks until somebody writes to it, so code that simply opened the
  // file would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(PreviewWindow::readTextStart(fifo), std::nullopt);
  EXPECT_EQ(PreviewWindow::readTextStart(tree.path("missing.txt")), std::nullopt);
  window->showItem(fifo);  // returns at once with an icon
  // The name ends in .txt, but the type of the file decides.
  EXPECT_NE(window->kind(), PreviewWindow::Kind::text);
}

TEST_F(PreviewTest, AnImageShowsScaledToFit) {
  std::string path = write("photo.png", pngBytes(3000, 1500));
  showAndWait(path);
  ASSERT_EQ(window->kind(), PreviewWindow::Kind::picture);
  // An upper bound, not the exact size; the line below checks that 3000 × 1500 keeps its ratio of
  // two to one.
  EXPECT_LE(window->picture().width(), 4 * PreviewWindow::kPictureSide);
  EXPECT_EQ(window->picture().width(), 2 * window->picture().height());
}

struct BadPictureCase {
  const char* name;
  const char* file;
  // Called in the test body, so the pictures are made only when their case runs.
  std::function<std::string()> bytes;
};

// PreviewTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class BadPictureTest : public PreviewTest, public ::testing::WithParamInterface<BadPictureCase> {};

TEST_P(BadPictureTest, ShowsTheIconOfItsKind) {
  std::string path = write(GetParam().file, GetParam().bytes());
  showAndWait(path);
  EXPECT_EQ(window->kind(), PreviewWindow::Kind::icon);
  // The icon is delivered through picture() as well, so kind() is what tells it from a real
  // picture.
  EXPECT_FALSE(window->picture().isNull());
  EXPECT_LE(window->picture().width(), 1024);
}

// A third of a PNG still begins with a proper header and lacks the rest of its data. The two large
// ones declare 3.6 thousand million pixels, at three bytes each in P6 and one in P5, and bring 64
// bytes, so the declared size must not lead to a picture of that size.
INSTANTIATE_TEST_SUITE_P(
    Table, BadPictureTest,
    ::testing::Values(
        BadPictureCase{"CutShort", "item.png", [] { std::string b = pngBytes(400, 400); return b.substr(0, b.size() / 3); }},
        BadPictureCase{"NotAnImage", "item.png", [] { return std::string("this is no picture at all"); }},
        BadPictureCase{"Empty", "item.png", [] { return std::string(); }},
        // Headers that declare 60000 × 60000 pixels (10 GB decoded) with almost nothing behind.
        BadPictureCase{"HugePixmap", "item.ppm", [] { return std::string("P6\n60000 60000\n255\n") + std::string(64, 'x'); }},
        BadPictureCase{"HugeBitmap", "item.pgm", [] { return std::string("P5\n60000 60000\n255\n") + std::string(64, 'x'); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct FactsCase {
  const char* name;
  bool arabic;
};

class PreviewFacts : public PreviewTest, public ::testing::WithParamInterface<FactsCase> {
 protected:
  void TearDown() override {
    // The language object is shared by the whole process, so it goes back for the tests that
    // follow. The base TearDown is not called by itself once overridden.
    Lang::shared().setAr(false);
    PreviewTest::TearDown();
  }
  test::ScopedEnv env{"LC_ALL"};
};

// The window shows an item's size and date with the panel's own texts (decimal units, the long
// date), in the program's language and writing direction; a folder shows no size.
TEST_P(PreviewFacts, SizeAndDateAsThePanelShowsThem) {
  env.set("LC_ALL", "en_US.UTF-8");
  Lang::setNoSave(true);
  Lang::shared().setAr(GetParam().arabic);
  constexpr std::time_t kModified = 1797527846;  // 17 Dec 2026
  // Not a real picture in spite of its name: only name, size and date count for this check.
  const std::string photo = write("logo.png", std::string(12700, 'x'));
  // Set after the writing, which would change the date again.
  tree.setMtime("logo.png", kModified);
  tree.dir("Projects", kModified);
  const std::string folder = tree.path("Projects");

  // Made after the language is set, so the expected text is in the same language as the window's.
  const std::string date = DateText::longText(double(kModified));
  window->showItem(photo);
  EXPECT_EQ(window->facts().toStdString(),
            shownName("logo.png").toStdString() + "  ·  " + ByteCount::fileText(12700) + "  ·  " + date);
  // The same window goes from a file to a folder, so a size left over from the file would show up
  // here.
  window->showItem(folder);
  EXPECT_EQ(window->facts().toStdString(), shownName("Projects").toStdString() + "  ·  " + date);
  EXPECT_EQ(window->layoutDirection(), GetParam().arabic ? Qt::RightToLeft : Qt::LeftToRight);
  if (!GetParam().arabic) {
    window->showItem(photo);
    // 12700 bytes are 12.7 kB in decimal units, shown as 13 kB; in binary units they would be 12.4
    // KiB.
    EXPECT_TRUE(window->facts().contains(QStringLiteral("13 kB"))) << window->facts().toStdString();
    EXPECT_FALSE(window->facts().contains(QStringLiteral("KiB")));
  }
  // With QVN_RENDER_DIR set, the window showing a picture is written there to be looked at.
  if (const char* dir = std::getenv("QVN_RENDER_DIR")) {
    // A real picture this time, which arrives through the main loop, so the window is grabbed only
    // after the wait.
    showAndWait(write("company logo.png", pngBytes(800, 600)));
    window->resize(720, 560);
    for (bool dark : {false, true}) {
      window->setPalette(Appearance::palette(dark ? Appearance::Scheme::dark : Appearance::Scheme::light));
      // Language and scheme are part of the name, as in quicklook-English-dark.png, so the four
      // pictures do not overwrite each other.
      window->grab().save(QString::fromUtf8(dir) + "/quicklook-" + GetParam().name + (dark ? "-dark" : "-light") +
                          ".png");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, PreviewFacts,
                         ::testing::Values(FactsCase{"English", false}, FactsCase{"Arabic", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewTest, AFolderShowsItsIconAndName) {
  tree.dir("Projects");
  window->showItem(tree.path("Projects"));
  EXPECT_EQ(window->kind(), PreviewWindow::Kind::icon);
  // The icon of a folder is there at once, with no request left open and no turn of the loop.
  EXPECT_FALSE(window->waiting());
  EXPECT_TRUE(window->facts().startsWith(shownName("Projects")));
}

TEST_F(PreviewTest, ALateAnswerForAnEarlierItemIsDropped) {
  std::string photo = write("photo.png", pngBytes(64, 64));
  std::string notes = write("notes.txt", "text");
  window->showItem(photo);
  // The loop is not turned between the two calls, so the answer for the photo cannot have arrived
  // before the notes replace it.
  window->showItem(notes);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (window->waiting() && std::chrono::steady_clock::now() < deadline) {
    if (loop.runPending() == 0) std::this_thread::yield();
  }
  EXPECT_FALSE(window->waiting());
  // An answer for the photo that was taken in would have changed the kind to picture.
  EXPECT_EQ(window->kind(), PreviewWindow::Kind::text);
  EXPECT_EQ(window->path(), notes);
}

}  // namespace
}  // namespace qvn

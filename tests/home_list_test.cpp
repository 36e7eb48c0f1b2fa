// The home list over a real search model, index store and folder history: which sections, the
// welcome and the banner show; the rows' texts, menus and what each entry does; selection by
// click and by keyboard; dragging out; missing folders; long histories and long names; Arabic
// and mirroring.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <QPointer>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/DateText.h"
#include "history/FinderBridge.h"
#include "history/FoldersFile.h"
#include "shell/HotKeys.h"
#include "tests/support/HomeViewsKit.h"
#include "tests/support/ModelKit.h"
#include "views/AutomationHint.h"
#include "views/FolderRow.h"
#include "views/HomeHeader.h"
#include "views/HomeList.h"
#include "views/Welcome.h"

namespace qvn {
namespace {

using test::HomeFolder;
using test::ModelKit;
using Strings = std::vector<std::string>;
using Kind = HomeList::Kind;

// Seconds in a day, the unit that now() and the tracker's visit times are counted in.
constexpr double kDay = 86400;

// Holds a temporary folder tree, the kit with its model and tracker, and the list drawn over them.
// A test calls start() first, then usually fills the history with pins and visits, then calls
// show(). visit, now, follow and show go through kit, so they need start() to have run.
class HomeListTest : public ::testing::Test {
 protected:
  // The refusal flag is static and the stored settings are shared by the process, so both are put
  // back to a known state before a test builds anything. Without this, a test that turned
  // following off or set the flag could change which banner the next one sees.
  void SetUp() override {
    test::widgetApp();
    Defaults::reload();
    Defaults::remove("trackFinder");
    FinderBridge::automationDenied = false;
    places = folders.dir("places");
  }
  // The list was built on the kit's model, tracker, status and hub, so it has to be destroyed
  // before the kit.
  void TearDown() override {
    list.reset();
    kit.reset();
    FinderBridge::automationDenied = false;
  }

  void start() {
    kit = std::make_unique<ModelKit>(Strings{places}, folders.root());
    kit->start();
  }
  // The list, shown at this size.
  HomeList& show(int width = 560, int height = 420) {
    // Pins and visits made before show() have to get past the history's debounce first, or the
    // list could be built on rows that do not have them yet.
    follow();
    list = std::make_unique<HomeList>(*kit->model, *kit->tracker, kit->status, *kit->hub);
    list->resize(width, height);
    list->show();
    // Lets the pending show and layout events run, so that geometry and built rows can be read as
    // soon as show() returns.
    QApplication::processEvents();
    return *list;
  }
  // The kit's own clock rather than the system's: visits dated with it agree with what the tracker
  // and the relative dates count from.
  double now() { return kit->loop().wallNow(); }
  // `count` visits of `path`, a day apart, the last an hour ago.
  void visit(const std::string& path, int count = 1) {
    // Counts down so that the oldest visit is recorded first. With count 3 the times are two days
    // and an hour ago, a day and an hour ago, and an hour ago. The day between them keeps them
    // separate visits, where a visit repeated within moments would merge.
    for (int i = count - 1; i >= 0; --i) kit->tracker->record(path, now() - 3600 - i * kDay);
  }
  // Lets the model's rows follow the history.
  void follow() { kit->advance(SearchModel::kHistoryDebounce); }

  std::vector<QString> headerTitles() {
    std::vector<QString> titles;
    for (HomeHeader* h : list->headers()) titles.push_back(h->title());
    return titles;
  }
  // Builds the row's menu afresh and copies its texts, since the menu is deleted on return. A
  // separator comes back as "-", so comparing the result also checks where the separator stands.
  std::vector<QString> menuTexts(FolderRow& row) {
    std::vector<QString> texts;
    std::unique_ptr<QMenu> menu = row.makeMenu();
    for (QAction* a : menu->actions()) texts.push_back(a->isSeparator() ? "-" : a->text());
    return texts;
  }
  // Runs the first entry with this text. It returns straight after the trigger because the action
  // may already have taken the row out of the list, so callers should not count on the row
  // afterwards. An unknown text is reported as a failure without stopping the test.
  void trigger(FolderRow& row, const QString& text) {
    std::unique_ptr<QMenu> menu = row.makeMenu();
    for (QAction* a : menu->actions())
      if (a->text() == text) {
        a->trigger();
        return;
      }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
  }
  // The built row; a missing one fails the test.
  FolderRow& row(const std::string& id) {
    // Rows exist as widgets just for the part of the list on screen, so an id found in rowIDs()
    // may still have none here. A reference cannot be null, hence the exception, which GoogleTest
    // reports as a failure of the running test.
    FolderRow* r = list->row(id);
    if (!r) throw std::runtime_error("no row " + id);
    return *r;
  }

  // Members are destroyed in reverse order, so the folder tree declared first outlasts the kit and
  // the list that use it.
  HomeFolder folders;
  std::string places;
  std::unique_ptr<ModelKit> kit;
  std::unique_ptr<HomeList> list;
};

// ---- Sections, welcome and banner ---------------------------------------------------------------

struct ListsCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and made of
  // letters and digits.
  const char* name;
  bool pinned, frequent, recent;
};

class WhichLists : public HomeListTest, public ::testing::WithParamInterface<ListsCase> {};

// Three visits make a folder frequent, and a single one leaves it recent. The expected titles and
// ids are built in the order the sections stand in: pinned, frequent, recent.
TEST_P(WhichLists, TheWelcomeOnlyWhileAllThreeListsAreEmpty) {
  start();
  const ListsCase& c = GetParam();
  std::string a = folders.dir("a"), b = folders.dir("b"), r = folders.dir("r");
  if (c.pinned) kit->tracker->pin(a);
  if (c.frequent) visit(b, 3);
  if (c.recent) visit(r, 1);
  show();
  std::vector<QString> titles;
  Strings ids;
  // The comma operator keeps both additions under the one condition, so a title and its row are
  // expected together or not at all.
  if (c.pinned) titles.push_back("Pinned"), ids.push_back("pin:" + a);
  if (c.frequent) titles.push_back("Frequent folders"), ids.push_back("freq:" + b);
  if (c.recent) titles.push_back("Recent folders"), ids.push_back("rec:" + r);
  EXPECT_EQ(headerTitles(), titles);
  // An exact comparison also shows that a folder stands in one list at a time: b, with its three
  // visits, must not turn up again as "rec:" in the recent list.
  EXPECT_EQ(list->rowIDs(), ids);
  EXPECT_EQ(list->welcome() != nullptr, !c.pinned && !c.frequent && !c.recent);
}

INSTANTIATE_TEST_SUITE_P(Cases, WhichLists,
                         ::testing::Values(ListsCase{"None", false, false, false},
                                           ListsCase{"PinnedOnly", true, false, false},
                                           ListsCase{"FrequentOnly", false, true, false},
                                           ListsCase{"RecentOnly", false, false, true},
                                           ListsCase{"All", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pinning and unpinning take effect at once: follow() is not called between the steps, yet the
// rows and the welcome have already changed when the tracker's call returns.
TEST_F(HomeListTest, TheWelcomeGoesWithTheFirstFolderAndComesBackWithTheLast) {
  start();
  show();
  ASSERT_NE(list->welcome(), nullptr);
  EXPECT_TRUE(list->welcome()->isVisible());
  std::string a = folders.dir("a");
  kit->tracker->pin(a);
  EXPECT_EQ(list->welcome(), nullptr);
  EXPECT_EQ(list->rowIDs(), Strings{"pin:" + a});
  kit->tracker->unpin(a);
  ASSERT_NE(list->welcome(), nullptr);
  EXPECT_TRUE(list->welcome()->isVisible());
  EXPECT_TRUE(list->rowIDs().empty());
}

// The count comes from the locations in the status, not from files on disk, so a made-up location
// with 7 items is enough. An empty set of locations must bring the headline back to 0 instead of
// leaving the old number.
TEST_F(HomeListTest, TheWelcomeCountsTheIndexedItemsAndNamesTheHotKey) {
  start();
  show();
  LocationInfo place;
  place.path = places;
  place.name = "places";
  place.enabled = true;
  place.items = 7;
  kit->status.setLocations({place});
  EXPECT_EQ(list->welcome()->headline().toStdString(), "Type to search 7 files and folders");
  std::vector<QString> tips = list->welcome()->tips();
  // Stops the test on a wrong count, because the next line reads the second tip by index.
  ASSERT_EQ(tips.size(), 6u);
  EXPECT_EQ(tips[1].toStdString(), "Ctrl+F in the file manager, or " + HotKeys::current().title + " anywhere, opens this window.");
  kit->status.setLocations({});
  EXPECT_EQ(list->welcome()->headline().toStdString(), "Type to search 0 files and folders");
}

struct BannerCase {
  const char* name;
  // The banner needs both conditions: shown is true just where denied and trackFinder are both
  // true.
  bool denied, trackFinder, shown;
};

class Banner : public HomeListTest, public ::testing::WithParamInterface<BannerCase> {};

TEST_P(Banner, ShowsOnlyWhileRefusedAndFollowingTheFileManager) {
  start();
  // Set before the list is built, since changing the flag later does not tell the list to redraw.
  FinderBridge::automationDenied = GetParam().denied;
  kit->tracker->setTrackFinder(GetParam().trackFinder);
  show();
  EXPECT_EQ(list->automationHint() != nullptr, GetParam().shown);
  // It stands above the welcome, which still shows.
  EXPECT_NE(list->welcome(), nullptr);
  // The banner is null in the other cases, so its place can be compared just when it is expected.
  if (GetParam().shown) {
    EXPECT_LE(list->automationHint()->geometry().bottom(), list->welcome()->geometry().top());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Banner,
                         ::testing::Values(BannerCase{"RefusedAndFollowing", true, true, true},
                                           BannerCase{"RefusedNotFollowing", true, false, false},
                                           BannerCase{"AnsweredAndFollowing", false, true, false},
                                           BannerCase{"Neither", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomeListTest, WithoutTheScriptToolTheBannerOffersNoButton) {
  // A condition on the machine running the test: where the script tool is installed the banner
  // could offer a button, so the test stops here.
  ASSERT_FALSE(FinderBridge::toolAvailable());
  start();
  FinderBridge::automationDenied = true;
  show();
  ASSERT_NE(list->automationHint(), nullptr);
  EXPECT_EQ(list->automationHint()->button(), nullptr);
  EXPECT_EQ(list->automationHint()->title().toStdString(), "Quarvelin can't see which folder the file manager is showing");
  // The flag has no signal: the banner goes the next time the list is drawn.
  FinderBridge::automationDenied = false;
  list->hide();
  list->show();
  EXPECT_EQ(list->automationHint(), nullptr);
}

// ---- Rows ---------------------------------------------------------------------------------------

TEST_F(HomeListTest, RightHandTextPerList) {
  start();
  // One folder for each kind of text: pinned without a visit (empty), pinned with visits (a
  // relative date), and visited often enough to be frequent (a count).
  std::string never = folders.dir("never"), twice = folders.dir("twice"), often = folders.dir("often");
  kit->tracker->pin(never);
  kit->tracker->pin(twice);
  visit(twice, 2);
  visit(often, 3);
  show();
  EXPECT_EQ(row("pin:" + never).trailingText(), "");
  // A pinned folder shows when it was last visited, not how often.
  EXPECT_EQ(row("pin:" + twice).trailingText().toStdString(), DateText::relative(now() - 3600, now()));
  EXPECT_EQ(row("freq:" + often).trailingText(), "3 visits");
}

// Whole menus are compared, so an extra, missing or misplaced entry fails. The single pinned
// folder still offers Move Up and Move Down although it has nowhere to move.
TEST_F(HomeListTest, MenusPerList) {
  start();
  std::string p = folders.dir("p"), f = folders.dir("f"), r = folders.dir("r");
  kit->tracker->pin(p);
  visit(f, 3);
  visit(r, 1);
  show();
  const std::vector<QString> shared = {"Go to Folder", "Open in New Window", "Copy Path", "-"};
  auto with = [&](std::vector<QString> more) {
    std::vector<QString> all = shared;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  EXPECT_EQ(menuTexts(row("pin:" + p)), with({"Move Up", "Move Down", "Unpin"}));
  EXPECT_EQ(menuTexts(row("freq:" + f)), with({"Pin to Top", "Remove from List"}));
  EXPECT_EQ(menuTexts(row("rec:" + r)), with({"Pin to Top", "Remove from List"}));
}

TEST_F(HomeListTest, GoingAndCopyingFromTheMenu) {
  start();
  std::string r = folders.dir("r");
  // Visited a moment ago: going there again merges into that visit, the row stays recent.
  kit->tracker->record(r, now());
  kit->model->prepare(true);  // the file manager was in front
  show();
  trigger(row("rec:" + r), "Go to Folder");
  trigger(row("rec:" + r), "Open in New Window");
  // The kit logs what the file manager is asked to do. Going to the folder uses the window in
  // front, because of prepare(true) above, while the second entry asks for a new window.
  EXPECT_EQ(kit->files.calls, (Strings{"go " + r + " front", "go " + r + " window"}));
  trigger(row("rec:" + r), "Copy Path");
  EXPECT_EQ(kit->clipboard.texts, Strings{r});
  EXPECT_EQ(kit->model->notice(), "Path copied");
}

struct PinMoveCase {
  const char* name;
  const char* entry;
  int which;  // the row the entry is used on
  // Indexes into the pins one, two, three, from the top of the list after the entry has run. {1,
  // 0, 2} reads two, one, three, and a shorter list means that a pin is gone.
  std::vector<int> order;
};

class PinMoves : public HomeListTest, public ::testing::WithParamInterface<PinMoveCase> {};

TEST_P(PinMoves, MovesAndUnpinsPinnedFolders) {
  start();
  Strings pins = {folders.dir("one"), folders.dir("two"), folders.dir("three")};
  // A new pin goes below the earlier ones, so the list starts in the order one, two, three and the
  // indexes of the case match the rows.
  for (const std::string& p : pins) kit->tracker->pin(p);
  show();
  trigger(row("pin:" + pins[static_cast<std::size_t>(GetParam().which)]), GetParam().entry);
  Strings expected;
  for (int i : GetParam().order) expected.push_back("pin:" + pins[static_cast<std::size_t>(i)]);
  EXPECT_EQ(list->rowIDs(), expected);
}

// The first and last rows are the edges: moving past them must neither wrap round nor drop the
// pin.
INSTANTIATE_TEST_SUITE_P(
    Cases, PinMoves,
    ::testing::Values(PinMoveCase{"UpFromTheMiddle", "Move Up", 1, {1, 0, 2}},
                      PinMoveCase{"UpOnTheFirstChangesNothing", "Move Up", 0, {0, 1, 2}},
                      PinMoveCase{"DownFromTheMiddle", "Move Down", 1, {0, 2, 1}},
                      PinMoveCase{"DownOnTheLastChangesNothing", "Move Down", 2, {0, 1, 2}},
                      PinMoveCase{"Unpin", "Unpin", 1, {0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes two recent folders through the menu: one moves to the pins, the other is hidden until it
// is visited again. The ids are read straight after each step, so the list has to update without
// waiting for the debounce.
TEST_F(HomeListTest, PinToTopAndRemoveFromList) {
  start();
  std::string r = folders.dir("r"), s = folders.dir("s");
  visit(r, 1);
  kit->tracker->record(s, now() - 60);
  show();
  // A pinned folder leaves the other lists.
  trigger(row("rec:" + r), "Pin to Top");
  EXPECT_EQ(list->rowIDs(), (Strings{"pin:" + r, "rec:" + s}));
  trigger(row("rec:" + s), "Remove from List");
  EXPECT_EQ(list->rowIDs(), Strings{"pin:" + r});
  // The next visit brings it back.
  kit->tracker->record(s, now());
  EXPECT_EQ(list->rowIDs(), (Strings{"pin:" + r, "rec:" + s}));
}

TEST_F(HomeListTest, RemovingTheRowWhoseMenuRanKeepsTheRowAliveUntilLater) {
  start();
  std::string r = folders.dir("r");
  visit(r, 1);
  show();
  // A QPointer turns null when its object is destroyed, which lets the test tell a row that has
  // left the list from one that has been deleted.
  QPointer<FolderRow> gone = list->row("rec:" + r);
  // The entry's action is still running when the list drops the row. Deleting the row on the spot
  // would pull it away from under code that has yet to return through it.
  trigger(*gone, "Remove from List");
  EXPECT_FALSE(gone.isNull());
  EXPECT_EQ(list->row("rec:" + r), nullptr);
  // Carries out the pending deleteLater calls by hand. The test is not inside a running event
  // loop, and processEvents() would leave these deletions waiting.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
}

TEST_F(HomeListTest, AMenuOutlivesItsRowAndStillActs) {
  start();
  std::string r = folders.dir("r");
  visit(r, 1);
  show();
  // The caller owns the menu through the unique_ptr. It must not be a child of the row, or it
  // would be deleted along with it.
  std::unique_ptr<QMenu> menu = row("rec:" + r).makeMenu();
  // The whole list goes while the menu is open (a language switch rebuilds the panel).
  list.reset();
  // Makes sure that rows merely scheduled for deletion are gone too, so the action below really
  // runs without its row.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (QAction* a : menu->actions())
    if (a->text() == "Pin to Top") a->trigger();
  // With the list gone, the tracker itself is asked: the entry has to reach it without going
  // through the row or the list.
  EXPECT_EQ(kit->tracker->pinned(), Strings{r});
  menu.reset();
}

// ---- Selection, activation, dragging --------------------------------------------------------------

TEST_F(HomeListTest, ClickSelectsWithoutScrollingKeyboardScrollsTheRowIntoView) {
  start();
  Strings pins;
  for (int i = 0; i < 40; ++i) pins.push_back(folders.dir("pin" + std::to_string(100 + i)));
  for (const std::string& p : pins) kit->tracker->pin(p);
  follow();
  show(400, 300);
  QScrollBar* bar = list->verticalScrollBar();
  // A click on a row partly under the bottom edge selects it and leaves the list where it is.
  bar->setValue(10);
  // The rows are built for the current scroll position, so they are fetched after the bar has
  // moved. The last of them is the one at the bottom edge.
  std::vector<FolderRow*> rows = list->builtRows();
  ASSERT_GE(rows.size(), 3u);
  FolderRow* last = rows.back();
  // Clicks near the row's top left corner, as its lower part may lie below the visible area.
  QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(kit->model->selectedID(), last->rowID());
  EXPECT_EQ(bar->value(), 10);
  EXPECT_TRUE(last->selected());

  // The arrow keys move the selection and the list follows it.
  for (int i = 0; i < 25; ++i) kit->model->move(1);
  const std::string id = *kit->model->selectedID();
  const QRect r = list->rowRect(id);
  // rowRect is measured in the list's content, so the scroll value is the top of what is visible.
  // The row has to clear a header's height below that, not just the viewport's edge, and its
  // bottom must be inside as well.
  const int header = list->headers().front()->height();
  EXPECT_GE(r.top(), bar->value() + header) << id;
  EXPECT_LE(r.bottom(), bar->value() + list->viewport()->height());
  ASSERT_NE(list->row(id), nullptr);
  EXPECT_TRUE(list->row(id)->selected());
  // Back up to the first row: the list scrolls back to its top.
  kit->model->move(-100);
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(HomeListTest, ATargetNamingNoRowOfTheListDoesNothing) {
  start();
  for (int i = 0; i < 30; ++i) kit->tracker->pin(folders.dir("p" + std::to_string(i)));
  follow();
  show(400, 300);
  // A position away from the top, so that a jump back to the start would be noticed. The typed
  // text then matches no folder, and the list must stay where it is.
  list->verticalScrollBar()->setValue(50);
  kit->type("zzz-nothing");
  EXPECT_EQ(list->verticalScrollBar()->value(), 50);
}

TEST_F(HomeListTest, DoubleClickGoesToTheFolder) {
  start();
  std::string r = folders.dir("r");
  visit(r, 1);
  show();
  QTest::mouseDClick(&row("rec:" + r), Qt::LeftButton, {}, QPoint(100, 20));
  // prepare(true) was not called here, and the folder is asked for in a window instead of the one
  // in front.
  EXPECT_EQ(kit->files.calls, Strings{"go " + r + " window"});
  EXPECT_EQ(kit->model->selectedID(), "rec:" + r);
}

TEST_F(HomeListTest, AMissingFolderStaysFadedAndReportsGoingToIt) {
  start();
  // path() just names a place in the tree, where dir() would create it, so this pin points at a
  // folder that does not exist.
  std::string gone = folders.path("gone");
  kit->tracker->pin(gone);
  show();
  FolderRow& r = row("pin:" + gone);
  EXPECT_FALSE(r.stat().exists);
  QTest::mouseDClick(&r, Qt::LeftButton, {}, QPoint(100, 20));
  // The missing folder is caught before the file manager is asked for anything, and the user gets
  // a notice instead.
  EXPECT_TRUE(kit->files.calls.empty());
  EXPECT_EQ(kit->model->notice(), "That folder isn't available - its drive may not be connected.");
  // Its menu still works.
  trigger(r, "Unpin");
  EXPECT_TRUE(list->rowIDs().empty());
}

TEST_F(HomeListTest, DraggingCarriesTheFileUrl) {
  // A space, a letter outside ASCII and a "#", which would begin a fragment in a URL if it were
  // not encoded. The path must come back from the URL unchanged.
  const std::string path = "/srv/a folder/ü#x";
  std::unique_ptr<QMimeData> data = FolderRow::dragData(path);
  ASSERT_EQ(data->urls().size(), 1);
  EXPECT_EQ(data->urls().front().toLocalFile().toStdString(), path);
  // An empty path yields no URL at all, so nothing is offered to the place it is dropped on.
  EXPECT_TRUE(FolderRow::dragData("")->urls().isEmpty());
}

// ---- Size -----------------------------------------------------------------------------------------

TEST_F(HomeListTest, AHistoryOfFiveThousandVisitsBuildsOnlyTheRowsOnScreen) {
  start();
  // The history as the program finds it on start: 5000 visits and a long list of pins.
  FolderTracker::Saved saved;
  // The visits cycle through 700 folders, so v0 to v99 get 8 each and the others 7. They are 400
  // seconds apart from 30 days ago, which spreads them over about 23 days and puts the last one
  // nearly 7 days back.
  for (int i = 0; i < 5000; ++i)
    saved.visits.push_back({folders.path("v" + std::to_string(i % 700)), now() - 86400.0 * 30 + i * 400.0});
  // The pins are names without folders on disk, so the list also has to cope with 2000 missing
  // folders.
  for (int i = 0; i < 2000; ++i) saved.pinned.push_back(folders.path("pinned" + std::to_string(i)));
  saved.seeded = true;
  ASSERT_TRUE(FoldersFile::store(FoldersFile::path(), saved));
  // The list is shown before the tracker loads the stored history, so start() has to refresh a
  // list that is already on screen.
  show(400, 300);
  kit->tracker->start();
  // The file has been read by now. Removing it keeps later tests from starting with this history.
  std::filesystem::remove(FoldersFile::path());
  // Visits keep coming while the list is there.
  for (int i = 0; i < 20; ++i) kit->tracker->record(folders.path("v" + std::to_string(i)), now() + i * 400.0);
  follow();
  // The rows that fit whole, and two more for rows cut off at the top and bottom. If a row were 50
  // high, this would be 300 / 50 + 2 = 8.
  const std::size_t fits = 300 / FolderRow::kHeight + 2;
  // The pins are listed in full, while the other two lists stop at their limits. The ids cover the
  // whole list even though few rows have widgets.
  ASSERT_EQ(list->rowIDs().size(), 2000u + FolderTracker::maxFrequent + FolderTracker::maxRecent);
  EXPECT_LE(list->builtRows().size(), fits);
  QScrollBar* bar = list->verticalScrollBar();
  bar->setValue(bar->maximum());
  EXPECT_LE(list->builtRows().size(), fits);
  EXPECT_EQ(list->builtRows().back()->rowID(), list->rowIDs().back());
  // Rows that scrolled out may be waiting for deletion. Once these are flushed, counting the real
  // child widgets shows that they were destroyed and not just left out of builtRows().
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_LE(list->widget()->findChildren<FolderRow*>().size(), static_cast<qsizetype>(fits));
  // The keyboard reaches the last row, and the list follows it there.
  bar->setValue(0);
  // More steps than there are rows, so the selection ends on the last one.
  kit->model->move(100000);
  ASSERT_EQ(kit->model->selectedID(), list->rowIDs().back());
  // As little scrolling as shows the row whole: its bottom on the bottom edge.
  EXPECT_EQ(bar->value() + list->viewport()->height(), list->rowRect(list->rowIDs().back()).bottom() + 1);
  // Scrolling there must also have built the row, not just moved the bar.
  ASSERT_NE(list->row(list->rowIDs().back()), nullptr);
}

TEST_F(HomeListTest, FolderNamesOf255Bytes) {
  start();
  std::string ascii(255, 'a');
  std::string twoByte;
  // The limit counts bytes, not characters: 127 letters of two bytes make 254, and the "x" brings
  // it to 255, the longest name common Linux file systems take.
  for (int i = 0; i < 127; ++i) twoByte += "é";
  twoByte += "x";
  ASSERT_EQ(twoByte.size(), 255u);
  std::string deep = folders.dir(ascii + "/" + twoByte);
  visit(folders.path(ascii), 1);
  visit(deep, 1);
  show(360, 300);
  for (FolderRow* r : list->builtRows()) {
    // A name far wider than the list must not wrap and make the row taller, since the list's
    // layout counts on one height. grab() makes the row paint itself with that name.
    EXPECT_EQ(r->height(), FolderRow::kHeight);
    EXPECT_FALSE(r->grab().isNull());
  }
  // The row may shorten what it draws, but the name it holds stays whole.
  EXPECT_EQ(row("rec:" + deep).stat().name, twoByte);
}

TEST_F(HomeListTest, TheWelcomesTipsFollowAChangeOfPalette) {
  start();
  show();
  // The palette belongs to the whole application, so it is kept here and put back at the end for
  // the tests that follow.
  const QPalette before = QApplication::palette();
  QPalette dark = before;
  dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  QApplication::setPalette(dark);
  QApplication::processEvents();
  QLabel* tip = nullptr;
  for (QLabel* label : list->welcome()->findChildren<QLabel*>())
    if (label->text() == list->welcome()->tips().front()) tip = label;
  ASSERT_NE(tip, nullptr);
  // The colour's name is "#f0f0f0", as 240 is f0 in hexadecimal. The "#" is cut off, so the digits
  // alone are looked for in the style sheet.
  EXPECT_TRUE(tip->styleSheet().contains(QColor(240, 240, 240).name().mid(1))) << tip->styleSheet().toStdString();
  QApplication::setPalette(before);
}

// ---- Arabic -------------------------------------------------------------------------------------

TEST_F(HomeListTest, ArabicLeavesNoEnglishOfItsOwnTextsAndMirrors) {
  start();
  // Chosen so that the rows show different texts: a date for the visited pin, a count for the
  // frequent folder, and a pin whose folder is missing.
  std::string p = folders.dir("p"), f = folders.dir("f"), r = folders.dir("r"), gone = folders.path("gone");
  kit->tracker->pin(p);
  kit->tracker->pin(gone);
  visit(p, 2);
  visit(f, 3);
  visit(r, 1);
  FinderBridge::automationDenied = true;
  show();
  // Taken before the language changes, to be compared with the mirrored row below.
  const QImage english = row("rec:" + r).grab().toImage();
  test::ArabicOn arabic;
  EXPECT_EQ(list->layoutDirection(), Qt::RightToLeft);

  std::vector<QString> texts;
  for (HomeHeader* h : list->headers()) texts.push_back(h->title());
  // The loop variable hides the fixture's row() helper inside the loop. Separators in the menus
  // add empty texts, which hold no English.
  for (FolderRow* row : list->builtRows()) {
    texts.push_back(row->trailingText());
    std::unique_ptr<QMenu> menu = row->makeMenu();
    for (QAction* a : menu->actions()) texts.push_back(a->text());
  }
  ASSERT_NE(list->automationHint(), nullptr);
  texts.push_back(list->automationHint()->title());
  texts.push_back(list->automationHint()->explanation());
  for (const QString& t : texts) EXPECT_TRUE(test::englishLeftIn(t).empty()) << t.toStdString();

  // The folder icon moves to the other side.
  const QImage arabicRow = row("rec:" + r).grab().toImage();
  const int w = english.width();
  const qreal dpr = english.devicePixelRatio();
  // The strip from 14 to 44 in the row's own units holds the icon. An image is measured in device
  // pixels, so at a ratio of 2 it runs from 28 to 88.
  const int a = int(14 * dpr), b = int(44 * dpr);
  const QImage icon = english.copy(a, 0, b - a, english.height());
  // First shows that the two sides differ in the English row, or the next check would prove
  // nothing. The strip from a to b lies at w - b to w - a once mirrored. The pixels are compared
  // unflipped: the icon changes sides but is not itself reversed.
  EXPECT_NE(icon, english.copy(w - b, 0, b - a, english.height()));
  EXPECT_EQ(icon, arabicRow.copy(w - b, 0, b - a, arabicRow.height()));
}

TEST_F(HomeListTest, ArabicWelcome) {
  start();
  show();
  test::ArabicOn arabic;
  // The language changed while the list was on screen, so the welcome must still be there, now
  // with Arabic texts.
  ASSERT_NE(list->welcome(), nullptr);
  std::vector<QString> texts = list->welcome()->tips();
  texts.push_back(list->welcome()->headline());
  for (const QString& t : texts) {
    // The hot key's title is the user's choice of keys, not a text of the interface.
    QString shown = t;
    shown.remove(QString::fromStdString(HotKeys::current().title));
    EXPECT_TRUE(test::englishLeftIn(shown).empty()) << t.toStdString();
  }
}

}  // namespace
}  // namespace qvn

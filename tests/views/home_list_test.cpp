// The home list (its item model, its view and the delegate that paints its rows) over a real
// search model, index store and folder history: the model under Qt's model tester; which
// sections, the welcome and the banner show; the rows' texts, menus and what each entry does;
// selection by click and by keyboard; dragging out; missing folders; long histories and long
// names; Arabic and mirroring.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>


#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/DateText.h"
#include "history/FileManagerBridge.h"
#include "history/FoldersFile.h"
#include "shell/HotKeys.h"
#include "shell/ShownName.h"
#include "tests/support/HomeViewsKit.h"
#include "tests/support/ModelKit.h"
#include "tests/support/RowImage.h"
#include "views/AutomationHint.h"
#include "views/FileDrag.h"
#include "views/HomeList.h"
#include "views/RowDelegate.h"
#include "views/Style.h"
#include "views/Welcome.h"

namespace qvn {
namespace {

using test::HomeFolder;
using test::ModelKit;
using Strings = std::vector<std::string>;
using Kind = HomeList::Kind;

constexpr double kDay = 86400;

class HomeListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::widgetApp();
    Defaults::reload();
    Defaults::remove("trackFinder");
    FileManagerBridge::automationDenied = false;
    places = folders.dir("places");
  }
  void TearDown() override {
    list.reset();
    kit.reset();
    FileManagerBridge::automationDenied = false;
  }

  void start() {
    kit = std::make_unique<ModelKit>(Strings{places}, folders.root());
    kit->start();
  }
  // The list, shown at this size.
  HomeList& show(int width = 560, int height = 420) {
    follow();
    list = std::make_unique<HomeList>(*kit->model, *kit->actions, *kit->tracker, kit->status, *kit->hub);
    list->resize(width, height);
    list->show();
    QApplication::processEvents();
    return *list;
  }
  double now() { return kit->loop().wallNow(); }
  // `count` visits of `path`, a day apart, the last an hour ago.
  void visit(const std::string& path, int count = 1) {
    for (int i = count - 1; i >= 0; --i) kit->tracker->record(path, now() - 3600 - i * kDay);
  }
  // Lets the model's rows follow the history.
  void follow() { kit->advance(SearchModel::kHistoryDebounce); }

  std::vector<int> headerRows() {
    std::vector<int> rows;
    for (int r = 0; r < list->rows().rowCount(); ++r)
      if (list->rows().kind(r) == RowKind::header) rows.push_back(r);
    return rows;
  }
  std::vector<QString> headerTitles() {
    std::vector<QString> titles;
    for (int r : headerRows()) titles.push_back(list->rows().index(r).data(RowRole::title).toString());
    return titles;
  }
  std::vector<QString> menuTexts(int row) {
    std::vector<QString> texts;
    std::unique_ptr<QMenu> menu = list->makeMenu(row);
    for (QAction* a : menu->actions()) texts.push_back(a->isSeparator() ? "-" : a->text());
    return texts;
  }
  void trigger(int row, const QString& text) {
    std::unique_ptr<QMenu> menu = list->makeMenu(row);
    for (QAction* a : menu->actions())
      if (a->text() == text) {
        a->trigger();
        return;
      }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
  }
  // The row of an identifier; a missing one fails the test.
  int row(const std::string& id) {
    const int r = list->rows().rowOf(id);
    if (r < 0) throw std::runtime_error("no row " + id);
    return r;
  }
  QModelIndex index(const std::string& id) { return list->rows().index(row(id)); }
  QString trailing(const std::string& id) { return index(id).data(RowRole::trailing).toString(); }
  RowDelegate::Layout layoutOf(const std::string& id) {
    return list->rowDelegate().layout(list->optionFor(row(id)), index(id));
  }
  // The row as the list paints it now.
  QImage paint(const std::string& id) { return test::rowImage(*list, row(id)); }
  QPoint pointOf(const std::string& id) { return list->visualRect(index(id)).center(); }
  QWidget* viewport() { return list->viewport(); }

  HomeFolder folders;
  std::string places;
  std::unique_ptr<ModelKit> kit;
  std::unique_ptr<HomeList> list;
};

// ---- Sections, welcome and banner ---------------------------------------------------------------

struct ListsCase {
  const char* name;
  bool pinned, frequent, recent;
};

class WhichLists : public HomeListTest, public ::testing::WithParamInterface<ListsCase> {};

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
  if (c.pinned) titles.push_back("Pinned"), ids.push_back("pin:" + a);
  if (c.frequent) titles.push_back("Frequent folders"), ids.push_back("freq:" + b);
  if (c.recent) titles.push_back("Recent folders"), ids.push_back("rec:" + r);
  EXPECT_EQ(headerTitles(), titles);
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
  EXPECT_EQ(list->rows().rowCount(), 0);
  EXPECT_TRUE(list->welcome()->isVisible());
  EXPECT_TRUE(list->rowIDs().empty());
}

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
  ASSERT_EQ(tips.size(), 6u);
  EXPECT_EQ(tips[1].toStdString(), "Ctrl+F in the file manager, or " + HotKeys::current().title + " anywhere, opens this window.");
  kit->status.setLocations({});
  EXPECT_EQ(list->welcome()->headline().toStdString(), "Type to search 0 files and folders");
}

struct BannerCase {
  const char* name;
  bool denied, trackFileManager, shown;
};

class Banner : public HomeListTest, public ::testing::WithParamInterface<BannerCase> {};

TEST_P(Banner, ShowsOnlyWhileRefusedAndFollowingTheFileManager) {
  start();
  FileManagerBridge::automationDenied = GetParam().denied;
  kit->tracker->setTrackFileManager(GetParam().trackFileManager);
  show();
  EXPECT_EQ(list->automationHint() != nullptr, GetParam().shown);
  // It stands above the welcome, which still shows.
  EXPECT_NE(list->welcome(), nullptr);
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
  ASSERT_FALSE(FileManagerBridge::toolAvailable());
  start();
  FileManagerBridge::automationDenied = true;
  show();
  ASSERT_NE(list->automationHint(), nullptr);
  EXPECT_EQ(list->automationHint()->button(), nullptr);
  EXPECT_EQ(list->automationHint()->title().toStdString(), "Quarvelin can't see which folder the file manager is showing");
  // The flag has no signal: the banner goes the next time the list is drawn.
  FileManagerBridge::automationDenied = false;
  list->hide();
  list->show();
  EXPECT_EQ(list->automationHint(), nullptr);
}

// ---- Rows ---------------------------------------------------------------------------------------

TEST_F(HomeListTest, RightHandTextPerList) {
  start();
  std::string never = folders.dir("never"), twice = folders.dir("twice"), often = folders.dir("often");
  kit->tracker->pin(never);
  kit->tracker->pin(twice);
  visit(twice, 2);
  visit(often, 3);
  show();
  EXPECT_EQ(trailing("pin:" + never), "");
  EXPECT_TRUE(layoutOf("pin:" + never).trailing.isEmpty());
  // A pinned folder shows when it was last visited, not how often.
  EXPECT_EQ(trailing("pin:" + twice).toStdString(), DateText::relative(now() - 3600, now()));
  EXPECT_EQ(trailing("freq:" + often), "3 visits");
  // The text ends at the row's padding, and the name leaves it room.
  const RowDelegate::Layout l = layoutOf("freq:" + often);
  EXPECT_EQ(l.trailing.right(), viewport()->width() - 1 - 14);
  EXPECT_LT(l.name.right(), l.trailing.left());
}

TEST_F(HomeListTest, TheModelPassesQtsModelTesterThroughTheHistorysChanges) {
  start();
  show();
  QAbstractItemModelTester tester(&list->rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  std::string p = folders.dir("p"), f = folders.dir("f"), r = folders.dir("r");
  kit->tracker->pin(p);
  visit(f, 3);
  visit(r, 1);
  follow();
  kit->model->move(2);
  kit->tracker->hide(r);
  kit->tracker->unpin(p);
  EXPECT_EQ(list->rowIDs(), Strings{"freq:" + f});
  // A header and its folder.
  EXPECT_EQ(list->rows().rowCount(), 2);
}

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
  // Headers offer none.
  EXPECT_EQ(list->makeMenu(headerRows().front()), nullptr);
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
  EXPECT_EQ(kit->files.calls, (Strings{"go " + r + " front", "go " + r + " window"}));
  trigger(row("rec:" + r), "Copy Path");
  EXPECT_EQ(kit->clipboard.texts, Strings{r});
  EXPECT_EQ(kit->model->notice(), "Path copied");
}

struct PinMoveCase {
  const char* name;
  const char* entry;
  int which;  // the row the entry is used on
  std::vector<int> order;
};

class PinMoves : public HomeListTest, public ::testing::WithParamInterface<PinMoveCase> {};

TEST_P(PinMoves, MovesAndUnpinsPinnedFolders) {
  start();
  Strings pins = {folders.dir("one"), folders.dir("two"), folders.dir("three")};
  for (const std::string& p : pins) kit->tracker->pin(p);
  show();
  trigger(row("pin:" + pins[static_cast<std::size_t>(GetParam().which)]), GetParam().entry);
  Strings expected;
  for (int i : GetParam().order) expected.push_back("pin:" + pins[static_cast<std::size_t>(i)]);
  EXPECT_EQ(list->rowIDs(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PinMoves,
    ::testing::Values(PinMoveCase{"UpFromTheMiddle", "Move Up", 1, {1, 0, 2}},
                      PinMoveCase{"UpOnTheFirstChangesNothing", "Move Up", 0, {0, 1, 2}},
                      PinMoveCase{"DownFromTheMiddle", "Move Down", 1, {0, 2, 1}},
                      PinMoveCase{"DownOnTheLastChangesNothing", "Move Down", 2, {0, 1, 2}},
                      PinMoveCase{"Unpin", "Unpin", 1, {0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomeListTest, PinToTopAndRemoveFromList) {
  start();
  std::string r = folders.dir("r"), s = folders.dir("s");
  visit(r, 1);
  kit->tracker->record(s, now() - 60);
  show();
  // A pinned folder leaves the other lists.
  trigger(row("rec:" + r), "Pin to Top");
  EXPECT_EQ(list->rowIDs(), (Strings{"pin:" + r, "rec:" + s}));
  // The row moves to the pinned list in front of the user: no notice.
  EXPECT_EQ(kit->model->notice(), std::nullopt);
  trigger(row("rec:" + s), "Remove from List");
  EXPECT_EQ(list->rowIDs(), Strings{"pin:" + r});
  // The next visit brings it back.
  kit->tracker->record(s, now());
  EXPECT_EQ(list->rowIDs(), (Strings{"pin:" + r, "rec:" + s}));
}

TEST_F(HomeListTest, AMenuWhoseRowWasRemovedStillActsOnItsFolder) {
  start();
  std::string r = folders.dir("r"), s = folders.dir("s");
  visit(r, 1);
  kit->tracker->record(s, now() - 60);
  show();
  std::unique_ptr<QMenu> menu = list->makeMenu(row("rec:" + r));
  trigger(row("rec:" + r), "Remove from List");
  EXPECT_EQ(list->rows().rowOf("rec:" + r), -1);
  // The row that took its place is another folder; the menu still names the first.
  for (QAction* a : menu->actions())
    if (a->text() == "Pin to Top") a->trigger();
  EXPECT_EQ(kit->tracker->pinned(), Strings{r});
}

TEST_F(HomeListTest, AMenuOutlivesItsRowAndStillActs) {
  start();
  std::string r = folders.dir("r");
  visit(r, 1);
  show();
  std::unique_ptr<QMenu> menu = list->makeMenu(row("rec:" + r));
  // The whole list goes while the menu is open (a language switch rebuilds the panel).
  list.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (QAction* a : menu->actions())
    if (a->text() == "Pin to Top") a->trigger();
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
  const QPoint bottom(5, viewport()->height() - 3);
  const int last = list->rowAt(bottom);
  ASSERT_GE(last, 0);
  ASSERT_GT(list->visualRect(list->rows().index(last)).bottom(), viewport()->height());
  QTest::mouseClick(viewport(), Qt::LeftButton, {}, bottom);
  EXPECT_EQ(kit->model->selectedID(), list->rows().rowID(last));
  EXPECT_EQ(bar->value(), 10);
  EXPECT_TRUE(list->rows().index(last).data(RowRole::selected).toBool());

  // The arrow keys move the selection and the list follows it.
  for (int i = 0; i < 25; ++i) kit->model->move(1);
  const std::string id = *kit->model->selectedID();
  const QRect r = list->rowRect(id);
  const int header = list->headerHeight();
  EXPECT_GE(r.top(), bar->value() + header) << id;
  EXPECT_LE(r.bottom(), bar->value() + list->viewport()->height());
  EXPECT_TRUE(index(id).data(RowRole::selected).toBool());
  // Back up to the first row: the list scrolls back to its top.
  kit->model->move(-100);
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(HomeListTest, ATargetNamingNoRowOfTheListDoesNothing) {
  start();
  for (int i = 0; i < 30; ++i) kit->tracker->pin(folders.dir("p" + std::to_string(i)));
  follow();
  show(400, 300);
  list->verticalScrollBar()->setValue(50);
  kit->type("zzz-nothing");
  EXPECT_EQ(list->verticalScrollBar()->value(), 50);
}

TEST_F(HomeListTest, DoubleClickGoesToTheFolder) {
  start();
  std::string r = folders.dir("r");
  visit(r, 1);
  show();
  QTest::mouseDClick(viewport(), Qt::LeftButton, {}, pointOf("rec:" + r));
  EXPECT_EQ(kit->files.calls, Strings{"go " + r + " window"});
  EXPECT_EQ(kit->model->selectedID(), "rec:" + r);
}

TEST_F(HomeListTest, AMissingFolderStaysFadedAndReportsGoingToIt) {
  start();
  std::string gone = folders.path("gone");
  kit->tracker->pin(gone);
  show();
  EXPECT_FALSE(index("pin:" + gone).data(RowRole::connected).toBool());
  // The mark, and its tool tip.
  const QRect mark = layoutOf("pin:" + gone).missingMark;
  ASSERT_FALSE(mark.isEmpty());
  QHelpEvent help(QEvent::ToolTip, mark.center(), viewport()->mapToGlobal(mark.center()));
  QApplication::sendEvent(viewport(), &help);
  EXPECT_EQ(QToolTip::text(), "Not connected");
  QToolTip::hideText();
  QTest::mouseDClick(viewport(), Qt::LeftButton, {}, pointOf("pin:" + gone));
  EXPECT_TRUE(kit->files.calls.empty());
  EXPECT_EQ(kit->model->notice(), "That folder isn't available - its drive may not be connected.");
  // Its menu still works.
  trigger(row("pin:" + gone), "Unpin");
  EXPECT_TRUE(list->rowIDs().empty());
}

TEST_F(HomeListTest, DraggingCarriesTheFileUrl) {
  start();
  const std::string path = folders.dir("a folder/ü#x");
  visit(path, 1);
  show();
  // The row carries its folder's path bytes; the drag makes the URL of them.
  const QByteArray bytes = index("rec:" + path).data(RowRole::path).toByteArray();
  std::unique_ptr<QMimeData> data = FileDrag::data(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  ASSERT_EQ(data->urls().size(), 1);
  EXPECT_EQ(data->urls().front().toLocalFile().toStdString(), path);
  EXPECT_TRUE(FileDrag::data("")->urls().isEmpty());
}

// ---- Size -----------------------------------------------------------------------------------------

TEST_F(HomeListTest, AHistoryOfFiveThousandVisitsBuildsOnlyTheRowsOnScreen) {
  start();
  // The history as the program finds it on start: 5000 visits and a long list of pins.
  FolderTracker::Saved saved;
  for (int i = 0; i < 5000; ++i)
    saved.visits.push_back({folders.path("v" + std::to_string(i % 700)), now() - 86400.0 * 30 + i * 400.0});
  for (int i = 0; i < 2000; ++i) saved.pinned.push_back(folders.path("pinned" + std::to_string(i)));
  saved.seeded = true;
  ASSERT_TRUE(FoldersFile::store(FoldersFile::path(), saved));
  show(400, 300);
  kit->tracker->start();
  std::filesystem::remove(FoldersFile::path());
  // Visits keep coming while the list is there.
  for (int i = 0; i < 20; ++i) kit->tracker->record(folders.path("v" + std::to_string(i)), now() + i * 400.0);
  follow();
  const std::size_t fits = 300 / RowDelegate::kFolderHeight + 2;
  ASSERT_EQ(list->rowIDs().size(), 2000u + FolderTracker::maxFrequent + FolderTracker::maxRecent);
  QApplication::processEvents();
  viewport()->repaint();
  EXPECT_LE(list->paintedRows().size(), fits);
  EXPECT_FALSE(list->paintedRows().empty());
  QScrollBar* bar = list->verticalScrollBar();
  bar->setValue(bar->maximum());
  viewport()->repaint();
  EXPECT_LE(list->paintedRows().size(), fits);
  EXPECT_EQ(list->rows().rowID(list->paintedRows().back()), list->rowIDs().back());
  EXPECT_LE(list->rowDelegate().keptRows(), fits);
  // Nothing is built per row: the viewport holds only the banner and the welcome.
  EXPECT_EQ(viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 2);
  // The keyboard reaches the last row, and the list follows it there.
  bar->setValue(0);
  kit->model->move(100000);
  ASSERT_EQ(kit->model->selectedID(), list->rowIDs().back());
  // As little scrolling as shows the row whole: its bottom on the bottom edge.
  EXPECT_EQ(bar->value() + list->viewport()->height(), list->rowRect(list->rowIDs().back()).bottom() + 1);
  EXPECT_TRUE(index(list->rowIDs().back()).data(RowRole::selected).toBool());
}

TEST_F(HomeListTest, FolderNamesOf255BytesRightToLeftAndInvalid) {
  start();
  std::string ascii(255, 'a');
  std::string twoByte;
  for (int i = 0; i < 127; ++i) twoByte += "é";
  twoByte += "x";
  ASSERT_EQ(twoByte.size(), 255u);
  std::string deep = folders.dir(ascii + "/" + twoByte);
  const std::string arabic = folders.dir("تقارير المبيعات السنوية للشركة " + std::string(60, 'x'));
  const std::string invalid = folders.dir("bad\xff\xfe\xc3name");
  visit(folders.path(ascii), 1);
  visit(deep, 1);
  visit(arabic, 1);
  visit(invalid, 1);
  show(360, 300);
  for (const std::string& id : list->rowIDs()) {
    EXPECT_EQ(list->rowRect(id).height(), RowDelegate::kFolderHeight);
    EXPECT_FALSE(paint(id).isNull());
    // Cut to the row, the end of the crumbs kept, whatever the direction of the name.
    const RowDelegate::Layout l = layoutOf(id);
    EXPECT_LE(QFontMetrics(style::font(13, QFont::Medium)).horizontalAdvance(l.shownName.text()), l.name.width());
    EXPECT_TRUE(l.shownCrumbs.text().chopped(1).endsWith(index(id).data(RowRole::crumbs).toString().right(3)));
  }
  EXPECT_EQ(list->rows().folder(row("rec:" + deep))->name, twoByte);
  EXPECT_EQ(index("rec:" + deep).data(RowRole::name).toString(), shownName(twoByte));
  EXPECT_EQ(index("rec:" + arabic).data(RowRole::name).toString(),
            shownName("تقارير المبيعات السنوية للشركة " + std::string(60, 'x')));
  // A path that is no UTF-8 is never kept in the history, so it has no row; the others draw.
  for (const std::string& id : list->rowIDs()) EXPECT_EQ(id.find("bad"), std::string::npos) << id;
}

TEST_F(HomeListTest, TheWelcomesTipsFollowAChangeOfPalette) {
  start();
  show();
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
  EXPECT_TRUE(tip->styleSheet().contains(QColor(240, 240, 240).name().mid(1))) << tip->styleSheet().toStdString();
  QApplication::setPalette(before);
}

// ---- Arabic -------------------------------------------------------------------------------------

TEST_F(HomeListTest, ArabicLeavesNoEnglishOfItsOwnTextsAndMirrors) {
  start();
  std::string p = folders.dir("p"), f = folders.dir("f"), r = folders.dir("r"), gone = folders.path("gone");
  kit->tracker->pin(p);
  kit->tracker->pin(gone);
  visit(p, 2);
  visit(f, 3);
  visit(r, 1);
  FileManagerBridge::automationDenied = true;
  show();
  const QImage english = paint("rec:" + r);
  test::ArabicOn arabic;
  EXPECT_EQ(list->layoutDirection(), Qt::RightToLeft);

  std::vector<QString> texts = headerTitles();
  for (const std::string& id : list->rowIDs()) {
    texts.push_back(trailing(id));
    texts.push_back(index(id).data(RowRole::missingHelp).toString());
    std::unique_ptr<QMenu> menu = list->makeMenu(row(id));
    for (QAction* a : menu->actions()) texts.push_back(a->text());
  }
  ASSERT_NE(list->automationHint(), nullptr);
  texts.push_back(list->automationHint()->title());
  texts.push_back(list->automationHint()->explanation());
  for (const QString& t : texts) EXPECT_TRUE(test::englishLeftIn(t).empty()) << t.toStdString();

  // The folder icon moves to the other side.
  const QImage arabicRow = paint("rec:" + r);
  const int w = english.width();
  const qreal dpr = english.devicePixelRatio();
  const int a = int(14 * dpr), b = int(44 * dpr);
  const QImage icon = english.copy(a, 0, b - a, english.height());
  EXPECT_NE(icon, english.copy(w - b, 0, b - a, english.height()));
  EXPECT_EQ(icon, arabicRow.copy(w - b, 0, b - a, arabicRow.height()));
}

TEST_F(HomeListTest, ArabicWelcome) {
  start();
  show();
  test::ArabicOn arabic;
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

/*
 * Checks the status menu at two levels. The first tests hand a built-up Content to
 * StatusMenu::entries or statusLine and compare the plain data that comes back, without creating a
 * QApplication. OpenedMenu then builds a real menu that reads a Content member through a callback,
 * so a test edits that member, calls rebuild or emits aboutToShow, and looks items up by their
 * text. Both levels rest on StatusMenuTest, which sets the locale, the main loop and the language
 * before a test and resets the language after it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>

#include <string>
#include <vector>

#include "engine/Lang.h"
#include "platform/ManualLoop.h"
#include "platform/MainLoop.h"
#include "shell/StatusMenu.h"
#include "tests/support/ScopedEnv.h"

namespace qvn {
namespace {

using Entry = StatusMenu::Entry;
using Kind = StatusMenu::Entry::Kind;

// The platform has to be chosen before QApplication is constructed, because Qt reads the variable
// then. argc and argv are static since QApplication keeps referring to them, and the object is
// left on the heap so that no static destructor tears Qt down at exit.
QApplication& app() {
  static QApplication* instance = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_status_menu";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *instance;
}

// The name is what follows the last slash: "/home/me/R&D" gives "R&D". Without a slash, npos + 1
// wraps to 0 and the whole path becomes the name.
FolderStat folder(const std::string& path, bool exists = true) {
  FolderStat s;
  s.path = path;
  s.name = path.substr(path.rfind('/') + 1);
  s.exists = exists;
  return s;
}

// Numbers the paths from 0, so folders("/home/me/f", 3) ends in f0, f1 and f2 and a test can read
// order and cut-off from the last digits.
std::vector<FolderStat> folders(const std::string& prefix, int n) {
  std::vector<FolderStat> out;
  for (int i = 0; i < n; ++i) out.push_back(folder(prefix + std::to_string(i)));
  return out;
}

std::vector<Kind> kinds(const std::vector<Entry>& entries) {
  std::vector<Kind> out;
  for (const Entry& e : entries) out.push_back(e.kind);
  return out;
}

// The texts of one section: the folders after its header, up to the next separator.
std::vector<std::string> section(const std::vector<Entry>& entries, const std::string& header) {
  std::vector<std::string> out;
  bool in = false;
  for (const Entry& e : entries) {
    // A header closes the section before it and opens its own only when the text matches, so a
    // header that is absent and one with no folders both give an empty result.
    if (e.kind == Kind::header) in = e.text == header;
    else if (e.kind != Kind::folder) in = false;
    else if (in) out.push_back(e.path);
  }
  return out;
}

class StatusMenuTest : public ::testing::Test {
 protected:
  // The expected texts are English, so the language must not come from the machine. setAr is
  // called only between setNoSave(true) here and setNoSave(false) in TearDown.
  void SetUp() override {
    env_.set("LC_ALL", "en_US.UTF-8");
    env_.unset("LANGUAGE");
    MainLoop::setMain(&loop_);
    Lang::setNoSave(true);
    Lang::shared().setAr(false);
  }
  // Lang is shared by the whole process: a test that stops after setAr(true) would otherwise hand
  // its language to the next one.
  void TearDown() override {
    Lang::shared().setAr(false);
    Lang::setNoSave(false);
  }
  test::ScopedEnv env_;
  ManualLoop loop_;
};

TEST_F(StatusMenuTest, TwelveRecentAndThreeFrequentShowThreeAndEight) {
  StatusMenu::Content c;
  c.frequent = folders("/home/me/f", 3);
  c.recent = folders("/home/me/r", 12);
  std::vector<Entry> e = StatusMenu::entries(c);
  // Adds up to 22 entries: search, five for Frequent, a separator and a header for Recent, eight
  // folders, then the six fixed ones at the end.
  std::vector<Kind> expected = {Kind::search,
                                Kind::separator, Kind::header, Kind::folder, Kind::folder, Kind::folder,
                                Kind::separator, Kind::header};
  for (int i = 0; i < 8; ++i) expected.push_back(Kind::folder);
  for (Kind k : {Kind::separator, Kind::status, Kind::rebuild, Kind::settings, Kind::separator, Kind::quit})
    expected.push_back(k);
  EXPECT_EQ(kinds(e), expected);
  EXPECT_TRUE(section(e, "Pinned").empty());
  EXPECT_EQ(section(e, "Frequent"), (std::vector<std::string>{"/home/me/f0", "/home/me/f1", "/home/me/f2"}));
  std::vector<std::string> recent = section(e, "Recent");
  // An assertion that stops the test, since front and back on an empty vector are undefined.
  ASSERT_EQ(recent.size(), 8u);
  EXPECT_EQ(recent.front(), "/home/me/r0");
  EXPECT_EQ(recent.back(), "/home/me/r7");
}

TEST_F(StatusMenuTest, EveryPinIsShownAndAGonePinIsGreyed) {
  StatusMenu::Content c;
  // Eleven is more than the eight that Recent is cut to, which shows that pins have no such limit.
  c.pinned = folders("/home/me/p", 11);
  c.pinned[4].exists = false;
  std::vector<Entry> e = StatusMenu::entries(c);
  EXPECT_EQ(section(e, "Pinned").size(), 11u);
  for (const Entry& x : e) {
    if (x.kind != Kind::folder) continue;
    EXPECT_EQ(x.enabled, x.path != "/home/me/p4") << x.path;
    EXPECT_EQ(x.text, x.path.substr(x.path.rfind('/') + 1));
  }
}

TEST_F(StatusMenuTest, FixedItemsTextsAndKeys) {
  // With empty lists no header appears and only two separators remain. Whole entries are compared,
  // so a changed key or enabled flag fails as well.
  std::vector<Entry> e = StatusMenu::entries({});
  std::vector<Entry> expected = {
      {Kind::search, "Search Files and Folders…", "", true, 0},
      {Kind::separator, "", "", true, 0},
      {Kind::status, "0 items indexed", "", false, 0},
      {Kind::rebuild, "Rebuild Index", "", true, 0},
      {Kind::settings, "Settings…", "", true, ','},
      {Kind::separator, "", "", true, 0},
      {Kind::quit, "Quit Quarvelin", "", true, 'q'},
  };
  EXPECT_EQ(e, expected);
}

struct StatusCase {
  const char* name;
  std::vector<LocationInfo> scanning;
  std::int64_t total;
  std::string line;
};

LocationInfo scanningPlace(const std::string& name, std::int64_t scanned) {
  LocationInfo l;
  l.path = "/x/" + name;
  l.name = name;
  l.enabled = true;
  l.scanning = true;
  l.scanned = scanned;
  return l;
}

// StatusMenuTest already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StatusLine : public StatusMenuTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLine, ScanningPlaceElseTheTotal) {
  StatusMenu::Content c;
  c.scanning = GetParam().scanning;
  c.totalItems = GetParam().total;
  EXPECT_EQ(StatusMenu::statusLine(c), GetParam().line);
}

// A place being scanned wins over the total: the first case has a total of 5, yet shows the
// 123,456 of its first place and ignores the second. The names become test names, so they hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLine,
    ::testing::Values(
        StatusCase{"first_scanning_place_with_grouping",
                   {scanningPlace("Home", 123456), scanningPlace("Backup", 9)}, 5, "Indexing Home… 123,456"},
        StatusCase{"scan_just_started", {scanningPlace("Data", 0)}, 1000, "Indexing Data… 0"},
        StatusCase{"after_the_scans", {}, 1234567, "1,234,567 items indexed"},
        StatusCase{"nothing_indexed", {}, 0, "0 items indexed"},
        StatusCase{"one_indexed", {}, 1, "1 item indexed"}),
    [](const auto& info) { return std::string(info.param.name); });

// The menu as it opens, with its actions recorded.
class OpenedMenu : public StatusMenuTest {
 protected:
  // The application must exist before the menu and its pixmap icon are made. The content callback
  // returns the member as it is at that moment, so tests can change it after construction.
  void SetUp() override {
    StatusMenuTest::SetUp();
    app();
    StatusMenu::Actions a;
    a.showSearch = [this] { calls.push_back("search"); };
    a.openFolder = [this](const std::string& p) { calls.push_back("open " + p); };
    a.rebuildIndex = [this] { calls.push_back("rebuild"); };
    a.openSettings = [this] { calls.push_back("settings"); };
    a.quit = [this] { calls.push_back("quit"); };
    menu = std::make_unique<StatusMenu>(
        a, [this] { return content; }, [] { return QIcon(QPixmap(16, 16)); }, false);
  }
  QAction* find(const QString& text) {
    for (QAction* a : menu->menu()->actions())
      if (a->text() == text) return a;
    return nullptr;
  }

  StatusMenu::Content content;
  std::vector<std::string> calls;
  // Declared last so that it is destroyed first, while the content and calls its callbacks reach
  // through this are still alive.
  std::unique_ptr<StatusMenu> menu;
};

TEST_F(OpenedMenu, ItemsReachTheirActionsAndAGoneFolderCannotBeChosen) {
  content.pinned = {folder("/home/me/Gone", false), folder("/home/me/R&D")};
  menu->rebuild();
  QAction* gone = find("Gone");
  ASSERT_NE(gone, nullptr);
  EXPECT_FALSE(gone->isEnabled());
  EXPECT_EQ(gone->toolTip(), "/home/me/Gone");
  EXPECT_FALSE(gone->icon().isNull());
  // Qt takes a single ampersand in an action's text as a shortcut mark, so the name shows up
  // doubled, while the path given to openFolder keeps one.
  QAction* rd = find("R&&D");
  ASSERT_NE(rd, nullptr);
  EXPECT_TRUE(rd->isEnabled());
  rd->trigger();
  QAction* header = find("Pinned");
  ASSERT_NE(header, nullptr);
  EXPECT_FALSE(header->isEnabled());
  find("Search Files and Folders…")->trigger();
  find("Rebuild Index")->trigger();
  QAction* settings = find("Settings…");
  EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  settings->trigger();
  QAction* quit = find("Quit Quarvelin");
  EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->trigger();
  EXPECT_EQ(calls, (std::vector<std::string>{"open /home/me/R&D", "search", "rebuild", "settings", "quit"}));
}

TEST_F(OpenedMenu, EachOpeningFollowsTheListsAndTheLanguage) {
  menu->rebuild();
  EXPECT_EQ(menu->menu()->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(find("Recent"), nullptr);

  content.recent = folders("/home/me/r", 2);
  content.totalItems = 42;
  Lang::shared().setAr(true);
  // Stands in for the user opening the menu, without showing a window; the menu has to refresh
  // itself here, as rebuild is not called again.
  emit menu->menu()->aboutToShow();
  EXPECT_EQ(menu->menu()->layoutDirection(), Qt::RightToLeft);
  // The expected text comes from the translation table itself, and at throws if the key is
  // missing, which fails the test.
  EXPECT_NE(find(QString::fromStdString(Lang::map().at("Recent"))), nullptr);
  EXPECT_NE(find(QString::fromStdString(Lang::map().at("Quit Quarvelin"))), nullptr);
  // The old text must be gone, so a refresh replaces the items and does not append to them.
  EXPECT_EQ(find("Quit Quarvelin"), nullptr);

  Lang::shared().setAr(false);
  emit menu->menu()->aboutToShow();
  EXPECT_EQ(menu->menu()->layoutDirection(), Qt::LeftToRight);
  EXPECT_NE(find("Recent"), nullptr);
  EXPECT_NE(find("42 items indexed"), nullptr);
}

}  // namespace
}  // namespace qvn

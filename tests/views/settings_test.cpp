// The settings window over a real index store, folder history and hot keys (a key backend in
// memory, and X11 key grabs on a private X server, at the platform's edge): the place rows
// with their symbols, details, switches, spinners and remove buttons; adding folders through an
// injected chooser and the store's answers; the hot-key picker and its conflict label; ⌘F over
// the file manager; the folder history; opening at login; the language switch; bad input.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/DateText.h"
#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "engine/Lang.h"
#include "engine/PlatformWords.h"
#include "engine/RootConfig.h"
#include "history/FolderTracker.h"
#include "platform/Defaults.h"
#include "platform/FrontApp.h"
#include "platform/KeyGrab.h"
#include "shell/AppDelegate.h"
#include "shell/AppServices.h"
#include "shell/HotKeys.h"
#include "shell/LoginItem.h"
#include "shell/SettingsState.h"
#include "shell/Signals.h"
#include "tests/support/DisplayVar.h"
#include "tests/support/HomeViewsKit.h"
#include "tests/support/ModelKit.h"
#include "tests/support/ParamName.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TreeFixture.h"
#include "tests/support/ViewKit.h"
#include "tests/support/VirtualServer.h"
#include "tests/support/WidgetApp.h"
#include "views/LangRoot.h"
#include "views/LocationRow.h"
#include "views/ScopeBar.h"
#include "views/ScopePill.h"
#include "views/SettingsContent.h"
#include "views/Appearance.h"
#include "views/Button.h"
#include "views/SettingsView.h"
#include "views/Spinner.h"
#include "views/Style.h"
#include "views/Switch.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using test::ModelKit;
using test::TreeFixture;

// ---- The place row's symbol and detail ------------------------------------------------------

LocationInfo loc(std::string path, bool enabled = true, bool connected = true) {
  // Fills in only what a place needs to be shown; the other fields keep their defaults, and each
  // case sets the ones it is about. The name is the same for each place, so a detail text that
  // held it would show up at once.
  LocationInfo l;
  l.path = std::move(path);
  l.name = "Place";
  l.enabled = enabled;
  l.connected = connected;
  return l;
}

// One line of the symbol table: the path and the network flag go in, the symbol's name is expected
// out. The home folder is not part of a case, since the test fixes it to /home/ann.
struct IconCase {
  const char* path;
  bool network;
  const char* symbol;
};

class RowIcon : public ::testing::TestWithParam<IconCase> {};

TEST_P(RowIcon, FirstRuleThatHoldsDecides) {
  // The home folder is passed as an argument, so the answer does not depend on the HOME of the
  // machine that runs the test.
  LocationInfo l = loc(GetParam().path);
  l.network = GetParam().network;
  EXPECT_EQ(LocationRow::iconName(l, "/home/ann").toStdString(), GetParam().symbol);
}

// The lines also pin the order of the rules. /home/ann with the network flag gives "house" and not
// "server.rack"; /mnt/nas with the flag gives "server.rack", although /mnt/Backup without it gives
// "externaldrive". The index goes into the test names because the first two lines share path and
// symbol, and the test library wants names that differ.
INSTANTIATE_TEST_SUITE_P(
    Table, RowIcon,
    ::testing::Values(IconCase{"/home/ann", false, "house"},
                      // The home folder wins even when it is a network folder.
                      IconCase{"/home/ann", true, "house"},
                      IconCase{"/Applications", false, "app.badge"},
                      IconCase{"/System/Applications", false, "app.badge"},
                      // The end of the text, not a whole component.
                      IconCase{"/srv/MyApplications", false, "app.badge"},
                      // Where Linux keeps the desktop entries of its applications.
                      IconCase{"/usr/share/applications", false, "app.badge"},
                      IconCase{"/var/lib/flatpak/exports/share/applications", false, "app.badge"},
                      IconCase{"/usr/share/applications/kde", false, "folder"},
                      IconCase{"/mnt/nas", true, "server.rack"},
                      IconCase{"/run/user/1000/gvfs/smb-share:server=nas,share=photos", true, "server.rack"},
                      IconCase{"/mnt/Backup", false, "externaldrive"},
                      IconCase{"/media/ann/USB", false, "externaldrive"},
                      IconCase{"/Volumes/Old", false, "externaldrive"},
                      IconCase{"/home/ann/Library/CloudStorage/Dropbox", false, "icloud"},
                      IconCase{"/home/ann/Work", false, "folder"},
                      // The container itself is no volume.
                      IconCase{"/mnt", false, "folder"}),
    [](const auto& info) { return test::paramName(info.index, {info.param.path, info.param.symbol}); });

// A case carries a whole place, so it can combine flags that compete for the first part of the
// text, such as a running scan and a place that is off.
struct DetailCase {
  const char* name;
  LocationInfo loc;
  std::string detail;  // "%scan" stands for the relative text of the last scan
};

// A fixed present, handed to the detail text as an argument: the wall clock plays no part, and the
// last scan is exactly 3600 seconds old.
constexpr double kNow = 1.7e9;
constexpr double kHourAgo = kNow - 3600;

// Takes the place by value, changes that copy and returns it, so a case can be written as one
// expression inside the table.
LocationInfo with(LocationInfo l, std::function<void(LocationInfo&)> change) {
  change(l);
  return l;
}

class RowDetail : public ::testing::TestWithParam<DetailCase> {};

// The language is one object shared by the whole test program, so it is set here and not taken
// from whichever test ran before. Not saving keeps the choice out of the stored settings.
TEST_P(RowDetail, PartsInOrderJoinedByDots) {
  Lang::setNoSave(true);
  Lang::shared().setAr(false);
  std::string expected = GetParam().detail;
  // The table is built before a test body runs, so the relative time is put in here, once the
  // language is set. The 5 is the length of "%scan"; a case without it is compared as written.
  if (auto at = expected.find("%scan"); at != std::string::npos)
    expected.replace(at, 5, DateText::relative(kHourAgo, kNow));
  EXPECT_EQ(LocationRow::detail(GetParam().loc, kNow), expected);
}

// The expected texts show the order: the state or the count, then what is wrong with the place,
// then the last scan, then the path. "Off" takes the place of the count, and of the running count
// too: the share with 9 items shows no 9, and a scan in a place that is off leaves just "Off ·
// /w".
INSTANTIATE_TEST_SUITE_P(
    Table, RowDetail,
    ::testing::Values(
        DetailCase{"HomeScannedAnHourAgo", with(loc("/home/ann"), [](auto& l) {
                     l.items = 120;
                     l.lastScan = kHourAgo;
                   }),
                   "120 items · scanned %scan · /home/ann"},
        DetailCase{"NeverScanned", with(loc("/w"), [](auto& l) { l.items = 0; }), "0 items · /w"},
        DetailCase{"OneItem", with(loc("/w"), [](auto& l) { l.items = 1; }), "1 item · /w"},
        DetailCase{"ScanningShowsTheRunningCountAndNoLastScan", with(loc("/w"), [](auto& l) {
                     // Both counts and a last scan are set, so the text has to choose: the running
                     // 42 is shown, while the 7 items of the earlier scan and its time are left
                     // out.
                     l.scanning = true;
                     l.scanned = 42;
                     l.items = 7;
                     l.lastScan = kHourAgo;
                   }),
                   "Indexing… 42 · /w"},
        DetailCase{"SwitchedOffShareNotMounted", with(loc("/mnt/nas", false, false), [](auto& l) {
                     l.network = true;
                     l.items = 9;
                     l.lastScan = kHourAgo;
                   }),
                   "Off · not connected · scanned %scan · /mnt/nas"},
        DetailCase{"OffWhileScanningStillSaysOff", with(loc("/w", false), [](auto& l) { l.scanning = true; }),
                   "Off · /w"},
        DetailCase{"FolderThatCannotBeReadSaysSo", with(loc("/root"), [](auto& l) {
                     // The item count is not set here and still reads "0 items": the note about
                     // reading is added after the count and does not replace it.
                     l.unreadable = true;
                     l.lastScan = kHourAgo;
                   }),
                   "0 items · can't be read · scanned %scan · /root"}),
    [](const auto& info) { return std::string(info.param.name); });

// The count takes the Arabic plural forms: one, two, a few, many.
TEST(RowDetailArabic, TheCountTakesThePluralForms) {
  Lang::setNoSave(true);
  Lang::shared().setAr(true);
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {1, "عنصر واحد"}, {2, "عنصران"}, {7, "7 عناصر"}, {120, "120 عنصر"}};
  // 7 takes the plural for a few and 120 the form for many, both with the digits, while 1 and 2
  // are words without a digit. The expected path stands between U+2066 and U+2069, which keep it
  // left to right inside the Arabic line.
  for (const auto& [items, count] : cases) {
    LocationInfo l = with(loc("/w"), [items](auto& info) { info.items = items; });
    EXPECT_EQ(LocationRow::detail(l, kNow, true), count + " · \u2066/w\u2069") << items;
  }
  // Put back because later tests in the same process read the same language object.
  Lang::shared().setAr(false);
}

TEST(RowDetailRightToLeft, ThePathIsSetApartAsLeftToRightText) {
  // The language is English here and only the third argument asks for right to left, so the marks
  // around the path follow from the argument and not from the language.
  LocationInfo l = loc("/mnt/nas", true, false);
  EXPECT_EQ(LocationRow::detail(l, kNow, true), "0 items · not connected · \u2066/mnt/nas\u2069");
}

// ---- Switches and buttons in a right-to-left form ---------------------------------------------

enum class Control { switchBox, button };

class DirectedControls : public ::testing::TestWithParam<Control> {};

// The words of a switch or a button in a right-to-left form, mixing Arabic and Latin words, are
// laid out right to left whatever the application's own direction: the control draws exactly
// what a plain one draws in a right-to-left application, and not what it draws in a
// left-to-right one.
TEST_P(DirectedControls, LayTheirWordsOutInTheirOwnDirection) {
  // Qt needs its application object before the first widget is made.
  test::widgetApp();
  // Arabic and Latin words are mixed on purpose: the base direction decides the order of such
  // runs, so a wrong direction changes the picture.
  const QString text = QStringLiteral("الاختصار Ctrl+F في Files يفتح Quarvelin");
  // Makes this program's control when `ours` is true and the plain Qt one otherwise, with the same
  // text, direction and size. The pictures can then differ only through how the words are drawn.
  auto make = [&](bool ours) -> std::unique_ptr<QAbstractButton> {
    std::unique_ptr<QAbstractButton> b;
    if (GetParam() == Control::switchBox)
      b.reset(ours ? static_cast<QAbstractButton*>(new Switch(text)) : new QCheckBox(text));
    else
      b.reset(ours ? static_cast<QAbstractButton*>(new Button(text)) : new QPushButton(text));
    b->setLayoutDirection(Qt::RightToLeft);
    b->setFixedSize(420, 30);
    return b;
  };
  auto picture = [](QAbstractButton& b) { return b.grab().toImage(); };
  // The direction of the application is global, so the order counts: the reference is drawn under
  // right to left, then left to right is set again before the plain control and this program's own
  // are made. It is back before the first check that can end the test.
  QApplication::setLayoutDirection(Qt::RightToLeft);
  const QImage reference = picture(*make(false));
  QApplication::setLayoutDirection(Qt::LeftToRight);
  const QImage plain = picture(*make(false));
  // If both plain pictures were equal, the comparison after this one would pass for a control that
  // ignores its own direction.
  ASSERT_NE(plain, reference) << "the words read the same in both directions";
  EXPECT_EQ(picture(*make(true)), reference);
}

INSTANTIATE_TEST_SUITE_P(Controls, DirectedControls, ::testing::Values(Control::switchBox, Control::button),
                         [](const auto& info) { return info.param == Control::switchBox ? "Switch" : "Button"; });

// ---- The window over the real services ------------------------------------------------------

// A key backend in memory that refuses the chords it is told to, at once or later.
class KeyBackend final : public HotKeyBackend {
 public:
  // No test here presses a key, so the callback is dropped.
  void setPressed(Pressed) override {}
  void setRefused(Refused refused) override { refusedLater_ = std::move(refused); }
  // A refused registration leaves nothing behind: `active` and the next reference change only on
  // success. References count up from 1 and are not given out twice, so an old one cannot hit a
  // newer registration.
  std::optional<Ref> registerKey(std::uint32_t id, const KeyChord& chord) override {
    if (!offers) return std::nullopt;
    for (const KeyChord& c : refused)
      if (c == chord) return std::nullopt;
    active[next_] = {id, chord};
    return next_++;
  }
  void unregisterKey(Ref ref) override { active.erase(ref); }
  // Takes back the registration under `id`, as a desktop that asks the user does.
  void refuseLater(std::uint32_t id) {
    // The reference is copied first, because erasing the entry destroys the key that `ref` names.
    // The entry is gone before the callback runs, so holds() already says false inside it. The
    // return is needed as well: the loop must not go on over a map that has lost its current
    // entry.
    for (auto& [ref, r] : active)
      if (r.first == id) {
        Ref gone = ref;
        active.erase(gone);
        if (refusedLater_) refusedLater_(gone);
        return;
      }
  }
  // Looks for the id the program chose, not for the reference the backend gave out, so a test need
  // not know the reference.
  bool holds(std::uint32_t id) const {
    for (const auto& [ref, r] : active)
      if (r.first == id) return true;
    return false;
  }

  bool offersGlobalKeys() const override { return offers; }

  // Read at each registration, so a test can fill it before or after the services start.
  std::vector<KeyChord> refused;
  // What is registered now: from the backend's reference to the id and the chord.
  std::map<Ref, std::pair<std::uint32_t, KeyChord>> active;
  // False: a desktop that lets no program take a global key.
  bool offers = true;

 private:
  // Kept from setRefused() and called only by refuseLater(). It is empty until someone sets it,
  // hence the check before the call.
  Refused refusedLater_;
  Ref next_ = 1;
};

// The chord behind the picker's second choice: index 1 stores "opt-space" and is shown as
// Alt+Space.
constexpr KeyChord kOptSpace{0x20, kModAlt};

// The home folder of the tree holds a cloud folder (a pill of its own in the scope bar); the
// user default "roots" lists a folder the user added. Discovery adds the home and the cloud
// folder after it.
class SettingsTest : public ::testing::Test {
 protected:
  // Puts back what outlives a single test: the stored settings, the language and the login entry.
  // HOME must point into the tree before start() runs, because the home and the cloud folder are
  // discovered, not listed by the test.
  SettingsTest() {
    test::widgetApp();
    Defaults::reload();
    for (const char* key : {"hotkey", "finderCommandF", "roots", "loginItemDecided", "trackFinder", "scope", "sort"})
      Defaults::remove(key);
    Lang::setNoSave(true);
    Lang::shared().setAr(false);
    std::error_code ec;
    // The form with an error code, so that an entry that is not there is no exception.
    fs::remove(LoginItem::entryPath(), ec);
    // docs ends up with three entries, report.pdf, inner and inner/notes.txt, and later tests
    // count on that number. The word "report" is in files of docs, the cloud folder and extra, so
    // one query tells which places are searched.
    tree.file("docs/report.pdf", 10, 1000);
    tree.file("docs/inner/notes.txt", 10, 1000);
    tree.file("home/Library/CloudStorage/Dropbox/report-cloud.pdf", 10, 1000);
    tree.file("home/plain.txt", 10, 1000);
    tree.file("loose.txt", 10, 1000);
    tree.dir("extra");
    tree.file("extra/report-extra.pdf", 10, 1000);
    env.set("HOME", home.c_str());
  }
  // The view goes first, so no open form reacts when the language changes back. Saving is allowed
  // again only after that change, which therefore is not stored.
  ~SettingsTest() override {
    view.reset();
    Lang::shared().setAr(false);
    Lang::setNoSave(false);
  }

  // Starts the services with `roots` as the stored place list.
  void start(const std::vector<RootConfig>& roots) {
    // The place list has to be stored before the kit starts, because the store takes its places
    // from there. The kit gets an empty list of its own, and fixRoots is off so that the stored
    // list and discovery decide.
    Defaults::set("roots", RootConfig::encodeList(roots));
    kit = std::make_unique<ModelKit>(std::vector<std::string>{}, home);
    kit->fixRoots = false;
    kit->start();
    // The hot keys refer to the fixture's backend and read the flag through `this`, so a test can
    // change the flag later. Nothing is registered by this line; tests that need a key held ask
    // for it.
    keys = std::make_unique<HotKeys>(backend, [this] { return fileManagerInFront; });
  }
  void start() { start({{docs, true, true}}); }

  // Call it after start(): the pointers come from the kit and the hot keys, and the view does not
  // own them. The two options are read at this moment, so a test sets fileManagerKey or executable
  // before show().
  SettingsState::Services services() {
    SettingsState::Services s;
    s.store = kit->store.get();
    s.hotKeys = keys.get();
    s.observed = kit->hub.get();
    s.fileManagerKey = fileManagerKey;
    s.executable = executable;
    s.home = home;
    return s;
  }
  // Plays the user at the folder dialog. Each run takes the next queued answer; an empty queue
  // answers with no value, just as a cancelled dialog does.
  SettingsView::FolderChooser chooser() {
    return [this](QWidget*) {
      ++chooserRuns;
      // The answer is copied out before pop_front() destroys the one in the queue.
      std::optional<std::string> answer = answers.empty() ? std::nullopt : answers.front();
      if (!answers.empty()) answers.pop_front();
      return answer;
    };
  }
  // Each call builds a new view and then drops the one before, so rows and buttons fetched earlier
  // must not be used afterwards. Events are processed so that the layout is done when a test looks
  // at positions.
  SettingsView& show() {
    view = std::make_unique<SettingsView>(services(), Lang::shared(), chooser());
    view->resize(620, 640);
    view->show();
    QCoreApplication::processEvents();
    return *view;
  }

  // Searches the current rows each time and gives null when the place has no row. Tests ask again
  // after a change and keep no pointer, since rows can go away.
  LocationRow* rowOf(const std::string& path) {
    for (LocationRow* r : view->rows())
      if (r->loc().path == path) return r;
    return nullptr;
  }
  std::vector<std::string> rowPaths() {
    std::vector<std::string> out;
    for (LocationRow* r : view->rows()) out.push_back(r->loc().path);
    return out;
  }
  // Adds `path` through the chooser and lets the store settle.
  void choose(std::optional<std::string> path) {
    // The answer is queued before the click, because the click is what makes the view ask the
    // chooser. Settling afterwards lets the store finish its work, so callers can check rows and
    // counts right away.
    answers.push_back(std::move(path));
    QTest::mouseClick(view->addFolderButton(), Qt::LeftButton);
    kit->settle();
  }
  // Gives "" for a hidden label even if it still holds an old text. isVisibleTo() asks whether the
  // label would show with the view, so the answer does not depend on the window being on a screen.
  std::string message() { return view->messageLabel()->isVisibleTo(view.get()) ? view->messageLabel()->text().toStdString() : ""; }

  // The order of the members matters. The paths below are made from the tree, so it comes first;
  // members are destroyed in reverse, so the view goes before the hot keys, these before their
  // backend, and the tree last.
  TreeFixture tree;
  const std::string home = tree.path("home");
  const std::string docs = tree.path("docs");
  const std::string cloud = tree.path("home/Library/CloudStorage/Dropbox");
  test::ScopedEnv env;
  std::unique_ptr<ModelKit> kit;
  KeyBackend backend;
  // Read by the hot keys through their callback. Changing it does nothing by itself:
  // updateFileManagerKey() has to be called for the key to follow.
  bool fileManagerInFront = false;
  std::unique_ptr<HotKeys> keys;
  // A path that counts as an installed copy, so the login switch can be used unless a test says
  // otherwise.
  std::optional<std::string> executable = std::string("/usr/bin/quarvelin");
  bool fileManagerKey = true;
  std::deque<std::optional<std::string>> answers;
  int chooserRuns = 0;
  std::unique_ptr<SettingsView> view;
};

// The page scrolls over the window's own ground, as the panel's areas do, without a fill of its
// own.
TEST_F(SettingsTest, ThePageLiesOnTheWindowsGround) {
  start();
  show();
  const QList<QScrollArea*> areas = view->findChildren<QScrollArea*>();
  // Without this the loop could run over nothing and pass.
  ASSERT_FALSE(areas.empty());
  for (QScrollArea* area : areas) {
    if (!area->widget()) continue;
    EXPECT_FALSE(area->widget()->autoFillBackground());
  }
}

TEST_F(SettingsTest, OneRowPerPlaceInListOrderAndOnlyAddedFoldersCanBeRemoved) {
  start();
  show();
  // docs comes first because it is in the stored list; the home and the cloud folder follow from
  // discovery, and those two have no remove button.
  EXPECT_EQ(rowPaths(), (std::vector<std::string>{docs, home, cloud}));
  EXPECT_EQ(rowOf(docs)->iconName(), "folder");
  EXPECT_EQ(rowOf(home)->iconName(), "house");
  EXPECT_EQ(rowOf(cloud)->iconName(), "icloud");
  EXPECT_NE(rowOf(docs)->removeButton(), nullptr);
  EXPECT_EQ(rowOf(docs)->removeButton()->toolTip(), "Remove this folder");
  EXPECT_EQ(rowOf(home)->removeButton(), nullptr);
  EXPECT_EQ(rowOf(cloud)->removeButton(), nullptr);
  for (LocationRow* r : view->rows()) {
    EXPECT_TRUE(r->toggle()->isChecked());
    EXPECT_FALSE(r->spinner()->isVisibleTo(r));
  }
  // docs: report.pdf, inner, inner/notes.txt; the total counts every enabled place.
  EXPECT_EQ(rowOf(docs)->loc().items, 3);
  // Compared with the status and not with a fixed number, as the home and the cloud folder count
  // too.
  EXPECT_EQ(view->totalLabel()->text().toStdString(), std::to_string(kit->status.totalItems()) + " items");
  EXPECT_EQ(view->versionLabel()->text(), "Quarvelin 0.1");
}

TEST_F(SettingsTest, APlaceSwitchedOffLeavesTheSearchAndTheScopeBarAndComesBack) {
  start();
  show();
  // A second observer on the same hub as the settings view: the pills must follow a switch clicked
  // in the other window.
  ScopeBar bar(*kit->model, *kit->hub, Lang::shared());
  auto hasPill = [&bar](const SearchScope& scope) {
    for (ScopePill* p : bar.pills())
      if (p->scope() == scope) return true;
    return false;
  };
  const std::string cloudFile = cloud + "/report-cloud.pdf";
  kit->type("report");
  auto found = [this](const std::string& path) {
    std::vector<std::string> ids = kit->rowIds();
    return std::find(ids.begin(), ids.end(), path) != ids.end();
  };
  // The file and its pill have to be there first, or their absence after the click would prove
  // nothing.
  ASSERT_TRUE(found(cloudFile));
  ASSERT_TRUE(hasPill(SearchScope::cloud("Dropbox")));

  QTest::mouseClick(rowOf(cloud)->toggle(), Qt::LeftButton);
  kit->settle();
  // Moves the kit's time on by the store's change delay, so a change held back that long has
  // arrived before the checks.
  kit->advance(IndexStore::kChangeDelay);
  EXPECT_FALSE(rowOf(cloud)->toggle()->isChecked());
  EXPECT_FALSE(rowOf(cloud)->loc().enabled);
  EXPECT_EQ(rowOf(cloud)->detailText().toStdString().substr(0, 3), "Off");
  EXPECT_FALSE(hasPill(SearchScope::cloud("Dropbox")));
  // The trailing space makes the text differ from the one typed before while the word searched
  // stays the same.
  kit->type("report ");
  EXPECT_FALSE(found(cloudFile));
  EXPECT_TRUE(found(docs + "/report.pdf"));
  std::optional<std::vector<RootConfig>> stored = RootConfig::decodeList(*Defaults::string("roots"));
  ASSERT_TRUE(stored);
  // The fields are path, switched on, added by the user. The cloud folder was only discovered, yet
  // switching it off puts it into the stored list, with the last field false, so the choice can
  // outlast the session.
  EXPECT_EQ(stored->back(), (RootConfig{cloud, false, false}));

  QTest::mouseClick(rowOf(cloud)->toggle(), Qt::LeftButton);
  kit->settle();
  EXPECT_TRUE(hasPill(SearchScope::cloud("Dropbox")));
  kit->type("report");
  EXPECT_TRUE(found(cloudFile));
}

TEST_F(SettingsTest, AddingFoldersShowsTheStoresAnswersInOrange) {
  // The second place is switched off, and its folder does not exist yet: it is made below, after
  // the services have started.
  start({{docs, true, true}, {tree.path("off"), false, true}});
  show();
  EXPECT_FALSE(view->messageLabel()->isVisibleTo(view.get()));
  tree.dir("off/inside");
  tree.dir("docs/inner/deeper");
  struct Case {
    std::string path;
    std::string message;  // "" for none
  } cases[] = {
      {docs + "/inner", "It is already searched as part of docs."},
      {docs + "/inner/deeper", "It is already searched as part of docs."},
      {home + "/Library", "It is already searched as part of Home."},
      {docs, "That folder is already in the list."},
      {tree.path("off"), "That folder is already in the list."},
      {tree.path("gone"), "That folder is no longer there."},
      {tree.path("loose.txt"), "That is a file, not a folder."},
      // Inside a place that is switched off: added, and the earlier message goes.
      {tree.path("off/inside"), ""},
      {tree.path("extra"), ""},
  };
  // A running count over the cases, which build on each other: a case with an empty message adds
  // exactly one row, the others leave the number as it is. Their order matters too, since the
  // first empty message must clear the one left by loose.txt.
  std::size_t rows = view->rows().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    choose(c.path);
    EXPECT_EQ(message(), c.message);
    if (c.message.empty()) {
      ++rows;
      ASSERT_NE(rowOf(c.path), nullptr);
      EXPECT_TRUE(rowOf(c.path)->loc().manual);
      EXPECT_NE(rowOf(c.path)->removeButton(), nullptr);
    }
    EXPECT_EQ(view->rows().size(), rows);
  }
  // The last case has hidden the label, but its palette holds the colour either way.
  EXPECT_EQ(view->messageLabel()->palette().color(QPalette::WindowText), style::orange());
  // The added folder is searched.
  kit->type("report-extra");
  std::vector<std::string> ids = kit->rowIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), tree.path("extra/report-extra.pdf")), ids.end());

  // Cancelling the chooser changes nothing, the message included.
  choose(tree.path("loose.txt"));
  // The case before put a message up, so cancelling has something it could wrongly clear.
  choose(std::nullopt);
  EXPECT_EQ(message(), "That is a file, not a folder.");
  EXPECT_EQ(view->rows().size(), rows);
}

TEST_F(SettingsTest, RemovingAnAddedFolderDeletesItsRowAndItsIndexFile) {
  start();
  show();
  choose(tree.path("extra"));
  ASSERT_NE(rowOf(tree.path("extra")), nullptr);
  // Writes the index files now, without waiting for a save at some later time. The check below
  // then makes sure that a missing file after the click means it was deleted.
  kit->store->saveNow();
  const std::string file = kit->store->supportDir() + "/Index/" + IndexStore::indexFileName(tree.path("extra"));
  ASSERT_TRUE(fs::exists(file));

  QTest::mouseClick(rowOf(tree.path("extra"))->removeButton(), Qt::LeftButton);
  kit->settle();
  // A widget given up with deleteLater() goes only when its deferred delete is delivered. No event
  // loop runs here, so the test delivers it by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(rowOf(tree.path("extra")), nullptr);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(rowPaths(), (std::vector<std::string>{docs, home, cloud}));
  // The other places keep theirs.
  EXPECT_TRUE(fs::exists(kit->store->supportDir() + "/Index/" + IndexStore::indexFileName(docs)));
}

TEST_F(SettingsTest, TheSpinnerTurnsWhileAPlaceIsScannedAndTheDetailCountsThenSettles) {
  start();
  show();
  int seenScanning = 0;
  bool spinnerMatched = true;
  const std::string extra = tree.path("extra");
  // Checks happen inside each change report, because a scan of such a small tree is over by the
  // time choose() returns. The callback holds references to local variables, so it has to be
  // unsubscribed before the test ends.
  std::uint64_t token = kit->status.subscribe([&](IndexStatus::Change) {
    // The view has drawn the new rows by now: it observed first.
    for (const LocationInfo& l : kit->status.locations()) {
      LocationRow* row = rowOf(l.path);
      if (!row) continue;
      // Joined with the earlier result, so one report where spinner and scan disagree keeps it
      // false to the end.
      spinnerMatched = spinnerMatched && row->spinner()->isVisibleTo(row) == l.scanning;
      if (l.path == extra && l.scanning) {
        ++seenScanning;
        EXPECT_EQ(row->detailText().toStdString(), "Indexing… " + std::to_string(l.scanned) + " · " + extra);
        EXPECT_TRUE(row->spinner()->spinning());
      }
    }
  });
  choose(extra);
  // How often a running scan reports is not fixed; at least one report must have been seen, or the
  // checks inside the callback never ran.
  EXPECT_GE(seenScanning, 1);
  EXPECT_TRUE(spinnerMatched);
  EXPECT_FALSE(rowOf(extra)->spinner()->isVisibleTo(rowOf(extra)));
  EXPECT_EQ(rowOf(extra)->loc().items, 1);

  // Rebuild Index scans every place again, each with its spinner.
  seenScanning = 0;
  // `spinnerMatched` is not reset, so it covers the first scan and the rebuild together.
  QTest::mouseClick(view->rebuildButton(), Qt::LeftButton);
  kit->settle();
  EXPECT_GE(seenScanning, 1);
  EXPECT_TRUE(spinnerMatched);
  for (LocationRow* r : view->rows()) EXPECT_FALSE(r->spinner()->isVisibleTo(r)) << r->loc().path;
  // From here on no report may reach the callback, whose variables end with the test.
  kit->status.unsubscribe(token);
}

TEST_F(SettingsTest, APresetAnotherProgramHoldsShowsTheConflictLabelAndAFreeOneHidesIt) {
  backend.refused = {kOptSpace};
  start();
  show();
  EXPECT_FALSE(view->conflictRow()->isVisibleTo(view.get()));
  // The stored choice was removed when the fixture was made, so this is the default.
  EXPECT_EQ(view->hotkeyPicker()->currentText(), "Shift+Ctrl+Space");
  ASSERT_EQ(view->hotkeyPicker()->count(), 5);

  QComboBox* picker = view->hotkeyPicker();
  // Setting the index from code does not send activated(), which Qt keeps for a choice made by the
  // user. The test sends it itself, here and for the other pickers.
  picker->setCurrentIndex(1);
  emit picker->activated(1);
  // The choice is stored although the key was refused: the picker keeps what the user picked, and
  // the conflict label tells that it does not work.
  EXPECT_EQ(Defaults::string("hotkey"), "opt-space");
  EXPECT_FALSE(view->state().hotkeyOK());
  EXPECT_TRUE(view->conflictRow()->isVisibleTo(view.get()));
  EXPECT_EQ(view->conflictLabel()->text(), "Another app already uses Alt+Space. Pick a different one.");
  EXPECT_FALSE(backend.holds(HotKeys::kMainKeyId));

  picker->setCurrentIndex(2);
  emit picker->activated(2);
  EXPECT_EQ(Defaults::string("hotkey"), "shift-opt-space");
  EXPECT_TRUE(view->state().hotkeyOK());
  EXPECT_FALSE(view->conflictRow()->isVisibleTo(view.get()));
  EXPECT_TRUE(backend.holds(HotKeys::kMainKeyId));

  // The desktop refuses the key after it was asked (the backend's refusals are taken from
  // start()): the label shows at once.
  test::DisplayVar noDisplay(nullptr);
  // The key is accepted at first, which the next line checks. The refusal then comes through the
  // callback, with no click in the window and no events processed before the label is checked.
  keys->start();
  ASSERT_TRUE(view->state().hotkeyOK());
  backend.refuseLater(HotKeys::kMainKeyId);
  FrontApp::stop();
  EXPECT_TRUE(view->conflictRow()->isVisibleTo(view.get()));
  EXPECT_EQ(view->conflictLabel()->text(), "Another app already uses Shift+Alt+Space. Pick a different one.");
}

TEST_F(SettingsTest, AKeyAnotherXClientGrabbedShowsTheConflictLabel) {
  test::VirtualServer server;
  if (!server.valid()) GTEST_SKIP() << "Xvfb is missing or did not start";
  // Set before the grabs are made, so they go to the private server and not to the desktop of
  // whoever runs the tests.
  test::DisplayVar display(server.display().c_str());
  start();
  // Another program on the display holds ⌥Space: this program's grab of it fails.
  KeyGrab other;
  // X gives a key with the same modifiers to one client at a time, so whoever grabs first keeps
  // it. This has to succeed, or the picker below would meet no conflict.
  ASSERT_TRUE(other.registerKey(9, kOptSpace));
  KeyGrab grab;
  // Replaces the hot keys made by start(), which use the backend in memory. It must happen before
  // show(), because the view is given the pointer held at that moment.
  keys = std::make_unique<HotKeys>(grab, [] { return false; });
  ASSERT_TRUE(keys->registerMain());
  show();
  EXPECT_FALSE(view->conflictRow()->isVisibleTo(view.get()));
  view->hotkeyPicker()->setCurrentIndex(1);
  emit view->hotkeyPicker()->activated(1);
  EXPECT_TRUE(view->conflictRow()->isVisibleTo(view.get()));
  EXPECT_EQ(view->conflictLabel()->text(), "Another app already uses Alt+Space. Pick a different one.");
  other.disconnect();
  // Picking the same entry again tries the key once more: with the other client gone it succeeds
  // and the label goes away.
  view->hotkeyPicker()->setCurrentIndex(1);
  emit view->hotkeyPicker()->activated(1);
  EXPECT_FALSE(view->conflictRow()->isVisibleTo(view.get()));
  // The grab is local to this test and would be gone before the fixture's members. The view uses
  // the hot keys and these use the grab, so they are dropped in that order while it still exists.
  view.reset();
  keys.reset();
  grab.disconnect();
}

TEST_F(SettingsTest, TheCommandFSwitchStoresTheOptionAndSetsTheKeyOverTheFileManager) {
  start();
  fileManagerInFront = true;
  // The flag alone registers nothing. After this call the key is held, which also shows that the
  // option counts as on while nothing is stored.
  keys->updateFileManagerKey();
  ASSERT_TRUE(backend.holds(HotKeys::kFileManagerKeyId));
  show();
  EXPECT_TRUE(view->commandFSwitch()->isChecked());
  // The file manager stays in front throughout, so the key has to be released and taken again by
  // the click itself.
  QTest::mouseClick(view->commandFSwitch(), Qt::LeftButton);
  EXPECT_EQ(Defaults::boolean("finderCommandF"), false);
  EXPECT_FALSE(backend.holds(HotKeys::kFileManagerKeyId));
  QTest::mouseClick(view->commandFSwitch(), Qt::LeftButton);
  EXPECT_EQ(Defaults::boolean("finderCommandF"), true);
  EXPECT_TRUE(backend.holds(HotKeys::kFileManagerKeyId));
  // Showing the window wrote nothing: a new view reads what is stored.
  Defaults::set("finderCommandF", false);
  // The old view is replaced by one built after the stored value changed. The value is checked
  // again afterwards, since building the form must not write its own default over it.
  show();
  EXPECT_FALSE(view->commandFSwitch()->isChecked());
  EXPECT_EQ(Defaults::boolean("finderCommandF"), false);
}

TEST_F(SettingsTest, ClearHistoryKeepsThePinsAndTheHistorySwitchIsStored) {
  start();
  FolderTracker& tracker = *kit->tracker;
  // Folders of the home folder: those are kept in the history.
  const std::string projects = tree.path("home/projects"), music = tree.path("home/music");
  tree.dir("home/projects");
  tree.dir("home/music");
  tracker.record(projects, 1.7e9 - 100);
  tracker.record(music, 1.7e9 - 50);
  tracker.pin(projects);
  kit->settle();
  // There has to be a history before the click, or the empty lists after it would mean nothing.
  ASSERT_FALSE(tracker.recent().empty());
  show();
  EXPECT_EQ(view->automationButton(), nullptr);  // no automation settings on this desktop
  QTest::mouseClick(view->clearHistoryButton(), Qt::LeftButton);
  kit->settle();
  EXPECT_TRUE(tracker.recent().empty());
  EXPECT_TRUE(tracker.frequent().empty());
  // The pinned folder stays in the list of pins, and its record stays with it, while the recent
  // and the frequent lists are both empty.
  EXPECT_EQ(tracker.pinned(), (std::vector<std::string>{projects}));
  ASSERT_EQ(tracker.pinnedStats().size(), 1u);

  EXPECT_TRUE(view->historySwitch()->isChecked());
  QTest::mouseClick(view->historySwitch(), Qt::LeftButton);
  EXPECT_FALSE(tracker.trackFileManager());
  EXPECT_EQ(Defaults::boolean("trackFinder"), false);
  // The other way round: the tracker is changed directly and the open switch must follow it.
  tracker.setTrackFileManager(true);
  EXPECT_TRUE(view->historySwitch()->isChecked());
}

// What every label, button, switch and picker of the form says.
QStringList formTexts(QWidget& form) {
  QStringList texts;
  // Looks through the whole tree of widgets below the form. Hidden ones are skipped, so a text
  // counts only if the user could see it; a picker gives each of its choices, not just the current
  // one.
  for (QWidget* w : form.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&form)) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
    if (auto* picker = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < picker->count(); ++i) texts << picker->itemText(i);
  }
  return texts;
}

// No Linux file manager takes a program into its toolbar: the form has no section about one.
TEST_F(SettingsTest, TheFormHasNoToolbarSectionInEitherLanguage) {
  start();
  for (bool arabic : {false, true}) {
    // Arabic lasts for one round of the loop: the object is made before the form is built, and
    // leaving the round ends it.
    std::optional<test::ArabicOn> ar;
    if (arabic) ar.emplace();
    show();
    const QStringList texts = formTexts(*view);
    // A form that could not be read would have none of the unwanted texts either, so one known
    // heading must be found first.
    EXPECT_TRUE(texts.contains(QString::fromStdString(tr("Shortcuts")))) << "the form was read";
    for (const char* key : PlatformWords::leftOut()) {
      const QString shown = QString::fromStdString(tr(key));
      EXPECT_FALSE(texts.contains(shown)) << shown.toStdString();
    }
  }
}

// In a Wayland session the frontmost program is never known: the switch for the key over the
// file manager and its caption are not offered; everything else is.
TEST_F(SettingsTest, TheKeyOverTheFileManagerIsNotOfferedWhereItCannotWork) {
  start();
  // Has to be set before show(), which hands the option to the view.
  fileManagerKey = false;
  show();
  EXPECT_FALSE(view->commandFSwitch()->isVisibleTo(view.get()));
  const QStringList texts = formTexts(*view);
  for (const char* key : {"⌘F in Finder opens Quarvelin instead of Finder's search",
                          "Only while Finder is the app in front - Find keeps working in PowerPoint, Word and every "
                          "other app."})
    EXPECT_FALSE(texts.contains(QString::fromStdString(tr(key)))) << key;
  EXPECT_TRUE(view->hotkeyPicker()->isVisibleTo(view.get()));

  // The same form with the option on shows the switch, so its absence above comes from the option.
  fileManagerKey = true;
  show();
  EXPECT_TRUE(view->commandFSwitch()->isVisibleTo(view.get()));
}

// A desktop without global shortcuts refuses every key: the label says so and how to bind the
// program to a key in the desktop's own settings, in place of naming another program.
TEST_F(SettingsTest, ADesktopWithoutGlobalKeysSaysHowToBindTheProgramInstead) {
  backend.offers = false;
  start();
  // Tried before the form opens, so the form has to show the refusal from the start and not after
  // a choice.
  ASSERT_FALSE(keys->registerMain());
  for (bool arabic : {false, true}) {
    std::optional<test::ArabicOn> ar;
    if (arabic) ar.emplace();
    show();
    EXPECT_TRUE(view->conflictRow()->isVisibleTo(view.get()));
    const std::string text = view->conflictLabel()->text().toStdString();
    EXPECT_EQ(text, tr("This desktop lets no program take a global key. To open Quarvelin from anywhere, bind the "
                       "command quarvelin to a key in the desktop's keyboard settings: starting it again opens the "
                       "panel."));
    // The first 12 bytes are the part before the placeholder, "Another app " in English. Searching
    // for that part finds the other message whatever key it would name.
    EXPECT_EQ(text.find(tr("Another app already uses %@. Pick a different one.").substr(0, 12)), std::string::npos);
    EXPECT_NE(text.find("quarvelin"), std::string::npos);
    // Pictures are written only when the variable names a folder; a normal run leaves no files.
    if (const char* dir = std::getenv("QVN_RENDER_DIR"))
      view->grab().save(QString::fromUtf8(dir) + (arabic ? "/settings-no-global-keys-ar.png" : "/settings-no-global-keys-en.png"));
  }
  // Another choice is refused as well, with the same advice.
  QComboBox* picker = view->hotkeyPicker();
  picker->setCurrentIndex(1);
  emit picker->activated(1);
  EXPECT_FALSE(view->state().hotkeyOK());
  EXPECT_NE(view->conflictLabel()->text().toStdString().find("keyboard settings"), std::string::npos);
}

// `executable` is the program's own path, `entryBefore` whether a login entry exists when the form
// opens, and `enabled` whether the switch can be used.
struct LoginCase {
  const char* name;
  const char* executable;
  bool entryBefore;
  bool enabled;
};

class SettingsLogin : public SettingsTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(SettingsLogin, TheSwitchShowsTheEntryAndOnlyAnInstalledCopyChangesIt) {
  const LoginCase& c = GetParam();
  executable = std::string(c.executable);
  // The entry is always made for /usr/bin/quarvelin, whatever path the case uses: the switch shows
  // that an entry exists, even to a copy that may not change it.
  if (c.entryBefore) LoginItem::set(true, std::string("/usr/bin/quarvelin"));
  // Cleared once more after the entry is made, so a value found later can only come from the
  // click.
  Defaults::remove("loginItemDecided");
  start();
  show();
  QCheckBox* login = view->loginSwitch();
  EXPECT_EQ(login->isEnabled(), c.enabled);
  EXPECT_EQ(login->isChecked(), c.entryBefore);
  QTest::mouseClick(login, Qt::LeftButton);
  // A click on a disabled switch does nothing: the entry stays as it was, and no decision is
  // stored in the user's name.
  if (!c.enabled) {
    EXPECT_EQ(fs::exists(LoginItem::entryPath()), c.entryBefore);
    EXPECT_FALSE(Defaults::boolean("loginItemDecided").has_value());
    return;
  }
  EXPECT_EQ(fs::exists(LoginItem::entryPath()), !c.entryBefore);
  // Only a new entry was written by this click, so only then must it start the path of this case.
  if (!c.entryBefore) {
    std::string text = test::readFile(LoginItem::entryPath());
    EXPECT_NE(text.find(LoginItem::execValue(c.executable)), std::string::npos);
  }
  EXPECT_EQ(Defaults::boolean("loginItemDecided"), true);
  // A second click undoes the first, so the entry is back to what the case began with.
  QTest::mouseClick(login, Qt::LeftButton);
  EXPECT_EQ(fs::exists(LoginItem::entryPath()), c.entryBefore);
  EXPECT_TRUE(LoginItem::entryPath().starts_with(std::getenv("XDG_CONFIG_HOME")));
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsLogin,
                         ::testing::Values(LoginCase{"InstalledOff", "/usr/bin/quarvelin", false, true},
                                           LoginCase{"InstalledOn", "/opt/quarvelin/bin/quarvelin", true, true},
                                           LoginCase{"BuildTreeOff", "/work/build/quarvelin", false, false},
                                           LoginCase{"BuildTreeShowsAnEntryThatExists", "/work/build/quarvelin",
                                                     true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window for the delegate's settings: records nothing it is not asked.
class NoServices final : public AppServices {
 public:
  // The delegate needs an object for its services, but this test uses only its settings window. So
  // the actions do nothing and the questions answer no or with an empty text.
  void startIndex() override {}
  void startHistory() override {}
  void setUpPanel() override {}
  void setUpStatusItem(StatusMenu::Actions) override {}
  void setHotKeyActions(Action, Action) override {}
  void startHotKeys() override {}
  void applyLoginDefault() override {}
  void post(Action) override {}
  bool panelVisibleAndKey() override { return false; }
  void showPanel() override {}
  void showPanelForFileManager() override {}
  void hidePanel() override {}
  void setSettingsWindow(QWidget*) override {}
  std::string lastOtherApp() override { return ""; }
  bool fileManagerInFront() override { return false; }
  void saveIndex() override {}
  void saveHistory() override {}
  void rebuildIndex() override {}
  void openFolder(const std::string&, bool) override {}
  void quit() override {}
};

TEST_F(SettingsTest, ChoosingArabicRetitlesTheWindowMirrorsTheFormAndClearsTheMessage) {
  start();
  NoServices none;
  AppDelegate delegate(none);
  // The delegate is given a way to make the form, not a finished one. The function reads the
  // fixture when it runs, so the services must be started by then.
  delegate.setSettingsContent(
      [this] { return SettingsContent::make(Lang::shared(), *kit->hub, services(), chooser()); });
  delegate.openSettings();
  QWidget* window = delegate.settingsWindow();
  ASSERT_NE(window, nullptr);
  auto* root = window->findChild<LangRoot*>();
  ASSERT_NE(root, nullptr);
  auto* form = qobject_cast<SettingsView*>(root->content());
  ASSERT_NE(form, nullptr);
  // docs is already listed, so adding it leaves a message in the form, which the change of
  // language then has to clear.
  answers.push_back(docs);
  form->addFolder();
  ASSERT_TRUE(form->state().message().has_value());
  auto shot = [&](const char* name) {
    const char* dir = std::getenv("QVN_RENDER_DIR");
    if (!dir) return;
    QCoreApplication::processEvents();
    window->grab().save(QString::fromUtf8(dir) + "/" + name + "-light.png");
    // The palette belongs to the whole application, so the light one is set again at the end, for
    // the later checks and tests.
    QApplication::setPalette(Appearance::palette(Appearance::Scheme::dark));
    QCoreApplication::processEvents();
    window->grab().save(QString::fromUtf8(dir) + "/" + name + "-dark.png");
    QApplication::setPalette(Appearance::palette(Appearance::Scheme::light));
    QCoreApplication::processEvents();
  };
  shot("settings-en");

  QComboBox* language = form->languagePicker();
  language->setCurrentIndex(1);
  emit language->activated(1);
  // The old form is replaced and goes with its deferred delete. After this line `form` serves only
  // as an address to compare with, and the new form is fetched from the root.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Lang::shared().ar());
  EXPECT_EQ(window->windowTitle().toStdString(), Lang::map().at("Quarvelin Settings"));
  auto* arabic = qobject_cast<SettingsView*>(root->content());
  ASSERT_NE(arabic, nullptr);
  EXPECT_NE(arabic, form);
  EXPECT_EQ(arabic->layoutDirection(), Qt::RightToLeft);
  // The message was part of the old form's state, and the new form starts with its own.
  EXPECT_FALSE(arabic->state().message().has_value());
  EXPECT_FALSE(arabic->messageLabel()->isVisibleTo(arabic));
  EXPECT_EQ(arabic->languagePicker()->currentIndex(), 1);
  EXPECT_EQ(arabic->rows().size(), 3u);
  shot("settings-ar");
  // Mirrored: the leading controls stand on the right.
  LocationRow* row = arabic->rows().front();
  EXPECT_GT(row->toggle()->x(), row->width() / 2);

  // No English word of the interface's own texts: only proper names and the places' paths.
  // Keys keep their Latin names ("Shift+Ctrl+Space"), as the keyboard shows them.
  std::set<QString> allowed{"Quarvelin", "Shift", "Ctrl", "Alt", "Super", "English", "Space", "Dropbox"};
  // The places lie in a folder of the test's tree, and its path has Latin words that change from
  // run to run, so they are collected from the rows.
  for (LocationRow* r : arabic->rows())
    for (const QString& w : test::latinWords(QString::fromStdString(r->loc().path))) allowed.insert(w);
  for (const QString& text : test::shownTexts(arabic))
    for (const QString& word : test::latinWords(text)) EXPECT_TRUE(allowed.count(word)) << word.toStdString();
  EXPECT_EQ(arabic->versionLabel()->text(), "Quarvelin 0.1");

  // Switches back while the window is open, so the way to English is tested too. The form is built
  // anew once more, and `arabic` must not be used after this.
  Lang::shared().setAr(false);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window->windowTitle(), "Quarvelin Settings");
  EXPECT_EQ(qobject_cast<SettingsView*>(root->content())->layoutDirection(), Qt::LeftToRight);
}

// ---- Bad input ----

TEST_F(SettingsTest, ChooserAnswersThatAreNoPlainFolderHaveAClearOutcome) {
  // "/" is listed and switched off: it must reach the store as it is, not cut to "".
  start({{docs, true, true}, {"/", false, true}});
  show();
  tree.dir("vanishing");
  const std::string vanishing = tree.path("vanishing");
  // The folder existed and is gone by the time the chooser returns it, as when it is deleted while
  // the dialog is open.
  tree.remove("vanishing");
  // A folder whose name is not UTF-8: the chooser of the desktop gives it back with U+FFFD in
  // place of the bad byte, a path that is not there.
  const std::string raw = tree.root() + "/bad\xff" "name";
  fs::create_directory(raw);
  const std::string mangled = tree.root() + "/bad\xef\xbf\xbd" "name";

  struct Case {
    std::string path;
    std::string message;
    bool added;
  } cases[] = {
      {vanishing, "That folder is no longer there.", false},
      {tree.path("loose.txt"), "That is a file, not a folder.", false},
      {mangled, "That folder is no longer there.", false},
      {"/", "That folder is already in the list.", false},
      {"", "That folder is no longer there.", false},
      // Taken as it is, it would be stored as another path: refused.
      {raw, "That folder's name has characters Quarvelin can't store.", false},
      {tree.path("extra"), "", true},
  };
  // Each case counts the rows anew, so a refused path has to leave them alone and extra has to add
  // one. extra can be added although "/" contains it, because that place is switched off and so
  // covers nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::size_t before = view->rows().size();
    choose(c.path);
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(view->rows().size(), before + (c.added ? 1 : 0));
  }
  EXPECT_EQ(rowOf(raw), nullptr);
  EXPECT_EQ(rowOf(mangled), nullptr);
  std::optional<std::vector<RootConfig>> stored = RootConfig::decodeList(*Defaults::string("roots"));
  ASSERT_TRUE(stored);
  // Still in second place, with its path whole and still switched off, although it was chosen
  // again in the list above.
  EXPECT_EQ(stored->at(1), (RootConfig{"/", false, true}));
  EXPECT_EQ(stored->back(), (RootConfig{tree.path("extra"), true, true}));
  EXPECT_FALSE(view->grab().isNull());
}

TEST_F(SettingsTest, FiftyPlacesWithLongNamesKeepTheWindowItsWidth) {
  start();
  show();
  std::vector<LocationInfo> rows;
  // The places go straight into the status and exist on no disk, so only the layout is tested.
  // Letters repeat after 26 rows, and the number at the end keeps the paths apart: rows 0 and 26
  // both use 'a'.
  for (int i = 0; i < 50; ++i) {
    LocationInfo l = loc("/mnt/" + std::string(180, char('a' + i % 26)) + std::to_string(i));
    l.name = std::string(200, char('A' + i % 26));
    l.items = i;
    // Odd rows have a remove button and even rows have none, so both kinds of row have to fit. Row
    // 7 alone is scanning and shows its spinner.
    l.manual = i % 2;
    l.scanning = i == 7;
    rows.push_back(std::move(l));
  }
  kit->status.setLocations(rows);
  QCoreApplication::processEvents();
  ASSERT_EQ(view->rows().size(), 50u);
  // 620 is the width show() gives the window. A name of 200 letters must be shortened in its row
  // and must not widen the form.
  EXPECT_LE(view->minimumSizeHint().width(), 620);
  EXPECT_LE(view->sizeHint().width(), 700);
  for (LocationRow* r : view->rows()) {
    // The right edge of the row is turned into the view's coordinates, since the rows lie inside a
    // scrolled page.
    EXPECT_LE(r->mapTo(view.get(), QPoint(r->width(), 0)).x(), view->width());
    if (r->removeButton()) {
      EXPECT_LE(r->removeButton()->geometry().right(), r->width());
    }
  }
  EXPECT_TRUE(view->rows()[7]->spinner()->isVisibleTo(view->rows()[7]));
  // Fewer places again: the rows of the rest go.
  rows.resize(3);
  kit->status.setLocations(rows);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(view->rows().size(), 3u);
  EXPECT_FALSE(view->grab().isNull());
}

TEST_F(SettingsTest, APlaceWhoseIndexFileIsDamagedIsScannedAgainAndTheWindowStaysUsable) {
  // Does the work of start() by hand, because the damaged file has to be written after the kit has
  // its support folder and before the store starts to read it.
  Defaults::set("roots", RootConfig::encodeList({{docs, true, true}}));
  kit = std::make_unique<ModelKit>(std::vector<std::string>{}, home);
  kit->fixRoots = false;
  // The damaged file is in the support folder before the store starts.
  const std::string file = kit->supportDir() + "/Index/" + IndexStore::indexFileName(docs);
  test::writeFile(file, "not an index at all");
  kit->start();
  keys = std::make_unique<HotKeys>(backend, [] { return false; });
  show();
  ASSERT_NE(rowOf(docs), nullptr);
  // The file held no usable index, so the three entries can only come from a new scan, which the
  // time of the last scan confirms.
  EXPECT_EQ(rowOf(docs)->loc().items, 3);
  EXPECT_TRUE(rowOf(docs)->loc().lastScan.has_value());
  EXPECT_FALSE(rowOf(docs)->loc().scanning);
  // Still answers: a folder added now is taken.
  choose(tree.path("extra"));
  EXPECT_EQ(message(), "");
  ASSERT_NE(rowOf(tree.path("extra")), nullptr);
  kit->store->saveNow();
  // Saving writes a new index over the damaged text, so the next start does not meet it again.
  EXPECT_NE(test::readFile(file), "not an index at all");
}


}  // namespace
}  // namespace qvn

// The snapshot mode in this process: reading its arguments, and its phases on the manual main
// loop over a real index store, folder history and search model (waiting for the index, the
// query, the one move of the selection, the render), the image it makes and the summary line.
// The built program itself is run by the snapshot_run suite.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Lang.h"
#include "platform/Paths.h"
#include "shell/SnapshotDelegate.h"
#include "tests/support/ModelKit.h"
#include "tests/support/TreeFixture.h"
#include "tests/support/WidgetApp.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using Args = SnapshotDelegate::Arguments;
using Strings = std::vector<std::string>;

// ---- Arguments ----------------------------------------------------------------------------------

struct ArgsCase {
  const char* name;
  // The arguments as the reader gets them, without the program's name or the snapshot option
  // itself.
  Strings args;
  Args expected;
};

// Found by GoogleTest through the argument's type; a failing case is then shown by its name and
// not as a dump of bytes.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

// Starts from default Arguments and lets the case change what it cares about. As whole objects are
// compared, a case also proves that the fields it does not mention kept their defaults.
Args with(std::function<void(Args&)> set) {
  Args a;
  set(a);
  return a;
}

class SnapshotArguments : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(SnapshotArguments, AreReadAsTheTableSays) {
  const ArgsCase& c = GetParam();
  EXPECT_EQ(SnapshotDelegate::read(c.args), c.expected);
}

const Chip kPdf = Chip::cat(Category::pdf);

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotArguments,
    ::testing::Values(
        ArgsCase{"Nothing", {}, Args{}},
        ArgsCase{"OutWordPlaceDark", {"o.png", "logo", "/w", "--dark"}, with([](Args& a) {
                   // The first argument that is no option is the output. After it, an argument
                   // beginning with a slash is a place and the first other word is the query.
                   a.out = "o.png";
                   a.query = "logo";
                   a.roots = {"/w"};
                   a.dark = true;
                 })},
        ArgsCase{"PlaceBeforeTheQueryIsStillAPlace", {"o.png", "/a", "word", "/b"}, with([](Args& a) {
                   a.out = "o.png";
                   a.query = "word";
                   a.roots = {"/a", "/b"};
                 })},
        ArgsCase{"OutputMayBeginWithASlash", {"/o.png", "/a"}, with([](Args& a) {
                   // The slash rule starts after the output is taken, so the first "/o.png" is the
                   // file to write and "/a" the place.
                   a.out = "/o.png";
                   a.roots = {"/a"};
                 })},
        ArgsCase{"SecondWordIsAPlace", {"o.png", "one", "two"}, with([](Args& a) {
                   a.out = "o.png";
                   a.query = "one";
                   // The query slot holds one word. Once "one" has it, any further word is a place
                   // even without a slash.
                   a.roots = {"two"};
                 })},
        ArgsCase{"EmptyQueryLeavesTheQueryOpen", {"o.png", "", "word"}, with([](Args& a) {
                   a.out = "o.png";
                   // An empty argument does not use up the query slot, so the word after it still
                   // becomes the query and not a place.
                   a.query = "word";
                 })},
        ArgsCase{"OptionsBeforeTheOutput", {"--dark", "--chip", "p", "o.png"}, with([](Args& a) {
                   // Options and their values are taken out before positions are counted: "p"
                   // belongs to --chip, which leaves "o.png" as the first positional argument.
                   a.out = "o.png";
                   a.dark = true;
                   a.chips = {kPdf};
                 })},
        ArgsCase{"ChipPIsPdf", {"o", "--chip", "p"}, with([](Args& a) {
                   a.out = "o";
                   a.chips = {kPdf};
                 })},
        ArgsCase{"ChipEIsExcel", {"o", "--chip", "e"}, with([](Args& a) {
                   a.out = "o";
                   a.chips = {Chip::cat(Category::excel)};
                 })},
        ArgsCase{"ChipLogosExactly", {"o", "--chip", "logos"}, with([](Args& a) {
                   a.out = "o";
                   a.chips = {Chip::logos()};
                 })},
        ArgsCase{"ChipCapitalLogosNamesNothing", {"o", "--chip", "Logos"}, with([](Args& a) { a.out = "o"; })},
        ArgsCase{"ChipOutIsOutlookInAnyCase", {"o", "--chip", "OUT"}, with([](Args& a) {
                   a.out = "o";
                   // The tag is matched without regard to case, unlike "logos", which in the case
                   // above names a chip in small letters and nothing with a capital.
                   a.chips = {Chip::tag(AppTag::outlook)};
                 })},
        ArgsCase{"ChipNamingNothingIsIgnored", {"o", "--chip", "zzz", "q"}, with([](Args& a) {
                   a.out = "o";
                   a.query = "q";
                 })},
        ArgsCase{"RepeatedChipsAddUp", {"o", "--chip", "p", "--chip", "e", "--chip", "p"}, with([](Args& a) {
                   a.out = "o";
                   // The order p, e, p gives two chips: naming one a second time adds nothing.
                   a.chips = {kPdf, Chip::cat(Category::excel)};
                 })},
        ArgsCase{"SelectThree", {"o", "--select", "3"}, with([](Args& a) {
                   a.out = "o";
                   a.select = 3;
                 })},
        ArgsCase{"SelectWithPlus", {"o", "--select", "+4"}, with([](Args& a) {
                   a.out = "o";
                   // A leading plus is accepted, but the whole text has to be a number. "3x", "
                   // 3", "-" and an empty text all give zero instead of the part that could be
                   // read.
                   a.select = 4;
                 })},
        ArgsCase{"SelectNegative", {"o", "--select", "-2"}, with([](Args& a) {
                   a.out = "o";
                   // The reader keeps a negative number as given. That it causes no move is
                   // decided in the run, see SnapshotNoMove.
                   a.select = -2;
                 })},
        ArgsCase{"SelectLargest", {"o", "--select", "9223372036854775807"}, with([](Args& a) {
                   a.out = "o";
                   // The largest value that fits is read exactly. One more, 9223372036854775808,
                   // gives zero and is not clamped to this value.
                   a.select = std::numeric_limits<std::int64_t>::max();
                 })},
        ArgsCase{"SelectOutOfRangeIsZero", {"o", "--select", "9223372036854775808"}, with([](Args& a) { a.out = "o"; })},
        ArgsCase{"SelectWordIsZero", {"o", "--select", "abc"}, with([](Args& a) { a.out = "o"; })},
        ArgsCase{"SelectTrailingTextIsZero", {"o", "--select", "3x"}, with([](Args& a) { a.out = "o"; })},
        ArgsCase{"SelectSpaceIsZero", {"o", "--select", " 3"}, with([](Args& a) { a.out = "o"; })},
        ArgsCase{"SelectSignAloneIsZero", {"o", "--select", "-"}, with([](Args& a) { a.out = "o"; })},
        ArgsCase{"SelectEmptyIsZero", {"o", "--select", ""}, with([](Args& a) { a.out = "o"; })},
        ArgsCase{"LaterSelectWins", {"o", "--select", "5", "--select", "x"}, with([](Args& a) { a.out = "o"; })},
        ArgsCase{"VisitsInOrder", {"o", "--visit", "/b", "--visit", "/a", "--visit", "/b"}, with([](Args& a) {
                   a.out = "o";
                   // Unlike chips, visits keep their order and their repeats.
                   a.visits = {"/b", "/a", "/b"};
                 })},
        ArgsCase{"LaterScopeWins", {"o", "--scope", "mac", "--scope", "servers"}, with([](Args& a) {
                   a.out = "o";
                   a.scope = "servers";
                 })},
        ArgsCase{"Arabic", {"o", "--ar"}, with([](Args& a) {
                   a.out = "o";
                   a.ar = true;
                 })},
        ArgsCase{"LaterLanguageWins", {"--ar", "o", "--en"}, with([](Args& a) {
                   a.out = "o";
                   // The language options stand on both sides of the output and neither takes its
                   // place; the later one decides.
                   a.ar = false;
                 })},
        ArgsCase{"DarkTwice", {"o", "--dark", "--dark"}, with([](Args& a) {
                   a.out = "o";
                   a.dark = true;
                 })},
        ArgsCase{"LastOptionWithoutValueIsTheQuery", {"o.png", "--select"}, with([](Args& a) {
                   a.out = "o.png";
                   // An option that needs a value but has no argument after it is treated as a
                   // plain word and takes the next open slot: here the query, in the two cases
                   // below the output and a place.
                   a.query = "--select";
                 })},
        ArgsCase{"LastOptionWithoutValueIsTheOutput", {"--chip"}, with([](Args& a) { a.out = "--chip"; })},
        ArgsCase{"LastOptionWithoutValueIsAPlace", {"o", "q", "--visit"}, with([](Args& a) {
                   a.out = "o";
                   a.query = "q";
                   a.roots = {"--visit"};
                 })},
        ArgsCase{"OptionValueMayLookLikeAnOption", {"o", "--visit", "--dark"}, with([](Args& a) {
                   a.out = "o";
                   // The argument after --visit is its value whatever it looks like, so "--dark"
                   // ends up as a folder and the dark look stays off.
                   a.visits = {"--dark"};
                 })},
        ArgsCase{"UnknownDoubleDashIsPositional", {"--bogus", "--snapshot", "q"}, with([](Args& a) {
                   // Unknown options are not rejected. They fill the slots in order like other
                   // words: output, query, then places.
                   a.out = "--bogus";
                   a.query = "--snapshot";
                   a.roots = {"q"};
                 })}),
    [](const ::testing::TestParamInfo<ArgsCase>& info) { return std::string(info.param.name); });

// ---- The run on the manual loop -----------------------------------------------------------------

// A view tree that paints a blue square and leaves the rest of the window to the ground.
class Square final : public QWidget {
 public:
  // Covers x from 100 to 299 and y from 50 to 149. The ground test reads its bare pixels outside
  // this area, so moving the square means checking those points too.
  static constexpr QRect kSquare{100, 50, 200, 100};

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(kSquare, QColor(0, 0, 255));
  }
};

// Runs the delegate on the kit's manual clock: make() builds and launches it, runToEnd() moves the
// time on, and the callbacks given to it record what it asked for and how it ended. No real time
// has to pass for the seconds the tests speak of.
class SnapshotRun : public ::testing::Test {
 protected:
  void SetUp() override {
    test::widgetApp();
    Defaults::reload();
    // Settings stored earlier could change the order, the scope or the places, and with them the
    // rows that the tests count.
    for (const char* key : {"sort", "scope", "roots"}) Defaults::remove(key);
    tree.dir("home");
    // The numbers in the tests come from these names: three files contain "report", of which two
    // are PDFs, and there are three PDFs in all. A new file here can change those counts.
    tree.file("docs/report-a.pdf", 10, 1000);
    tree.file("docs/report-b.pdf", 20, 2000);
    tree.file("docs/sub/report-notes.docx", 30, 1500);
    tree.file("docs/invoice.pdf", 40, 1200);
    tree.file("docs/photo.png", 50, 1300);
    // The folder history keeps folders of the home, not of the temporary folder.
    visited = Paths::home() + "/snapshot-visits";
    for (const char* name : {"alpha", "beta"}) fs::create_directories(visited + "/" + name);
    // Made after the files are in place, so the first scan already finds them.
    kit = std::make_unique<test::ModelKit>(Strings{docs()}, tree.path("home"));
    kit->start();
    output = tree.path("out.png");
  }

  void TearDown() override {
    // The delegate was given the kit's store, tracker, model and loop, so it has to go before the
    // kit does.
    delegate.reset();
    kit.reset();
    std::error_code ec;
    fs::remove_all(visited, ec);
  }

  std::string docs() const { return tree.path("docs"); }

  // A delegate on the kit's services; `status` stands for the kit's index status when given.
  void make(Strings args, IndexStatus* status = nullptr) {
    // The content callback notes whether the dark look was asked for and returns no view when a
    // test clears withContent. The exit callback appends to a list instead of setting a flag, so
    // that ending twice would be noticed.
    SnapshotDelegate::Services s{*kit->store,
                                 status ? *status : kit->status,
                                 *kit->tracker,
                                 *kit->model,
                                 kit->loop(),
                                 [this](bool dark) -> QWidget* {
                                   darkAsked = dark;
                                   return withContent ? new Square : nullptr;
                                 },
                                 [this](int status) {
                                   exits.push_back(status);
                                   exitAt = kit->loop().now();
                                 },
                                 summary};
    delegate = std::make_unique<SnapshotDelegate>(args, s);
    // Taken just before the launch, because the tests measure the settle time from this moment.
    started = kit->loop().now();
    delegate->didFinishLaunching();
  }

  // Ticks until the delegate ends the run (at most `seconds`), noting when the selection
  // first left the first row.
  void runToEnd(double seconds = 20) {
    // Steps of a fifth of a tick place the noted times closely enough to check them against limits
    // of one tick. Running out of time is not reported here; a caller sees it from an empty
    // `exits`.
    for (double t = 0; t < seconds && exits.empty(); t += SnapshotDelegate::kTick / 5) {
      kit->advance(SnapshotDelegate::kTick / 5);
      const NavRows& rows = kit->model->navRows();
      const std::optional<std::string>& selected = kit->model->selectedID();
      // Noted once, when a row other than the first is selected. While there are no rows or no
      // selection, nothing counts as a move.
      if (!movedAt && !rows.empty() && selected && *selected != rows.front().id) movedAt = kit->loop().now();
    }
  }

  // Built from the model's state at the end, for example "rows 3; total 3", so the line is checked
  // against what the model really holds and not against fixed numbers.
  std::string expectedSummary() const {
    return "wrote " + output + "; rows " + std::to_string(kit->model->navRows().size()) + "; total " +
           std::to_string(kit->model->result().total) + "\n";
  }

  test::TreeFixture tree;
  std::string visited;
  std::unique_ptr<test::ModelKit> kit;
  std::unique_ptr<SnapshotDelegate> delegate;
  std::ostringstream summary;
  std::string output;
  // Read when the delegate asks for its view, so a test has to clear it before make().
  bool withContent = true;
  std::optional<bool> darkAsked;
  std::vector<int> exits;
  // Stays at -1 until the run ends; the difference to the query's time gives the wait before the
  // render.
  double exitAt = -1;
  double started = 0;
  std::optional<double> movedAt;
};

TEST_F(SnapshotRun, QueryAfterTheSettleTimeThenRenderFourSecondsLater) {
  make({output, "report", docs()});
  runToEnd();
  ASSERT_TRUE(delegate->queried());
  // The first tick with more than 1.5 s since the start.
  EXPECT_GT(*delegate->queried() - started, SnapshotDelegate::kSettle);
  // The delegate looks at the clock once per tick, so it can be late by up to one tick. The tiny
  // addition allows for rounding in the summed steps.
  EXPECT_LE(*delegate->queried() - started, SnapshotDelegate::kSettle + SnapshotDelegate::kTick + 1e-6);
  // The first tick at least 4 s after the query.
  ASSERT_EQ(exits, (std::vector<int>{0}));
  EXPECT_GE(exitAt - *delegate->queried(), SnapshotDelegate::kRenderAfter - SnapshotDelegate::kSlack);
  EXPECT_LT(exitAt - *delegate->queried(), SnapshotDelegate::kRenderAfter + SnapshotDelegate::kTick);
  EXPECT_EQ(kit->model->query(), "report");
  EXPECT_EQ(kit->model->result().total, 3);
  EXPECT_EQ(summary.str(), expectedSummary());
  EXPECT_FALSE(movedAt);  // no selection asked for
  // No further tick after the end.
  kit->advance(5);
  // The run is over after one exit: a timer left running would append a second status during these
  // further seconds.
  EXPECT_EQ(exits.size(), 1u);
}

// The render waits for the query's result (a busy machine may take longer than its four
// seconds): the model tells a search scheduled or running until its result comes.
TEST_F(SnapshotRun, TheModelTellsASearchPendingUntilItsResultComes) {
  // Lets the work caused by the kit's start come to rest, so that the pending state seen below
  // belongs to the query alone.
  kit->advance(SnapshotDelegate::kSettle * 2);
  EXPECT_FALSE(kit->model->searchPending());
  kit->model->setQuery("report");
  // True as soon as the query is set, before any time has passed. Without that, a render due at
  // this moment could take the old rows for the result.
  EXPECT_TRUE(kit->model->searchPending());
  for (double t = 0; t < 20 && kit->model->searchPending(); t += SnapshotDelegate::kTick / 5)
    kit->advance(SnapshotDelegate::kTick / 5);
  EXPECT_FALSE(kit->model->searchPending());
  EXPECT_EQ(kit->model->result().total, 3);
}

TEST_F(SnapshotRun, WaitsForTheSavedIndexesAndForEveryScan) {
  // A status of the test's own in place of the kit's, which lets the test hold back the loading
  // and the scan one after the other.
  IndexStatus status;
  make({output, "report"}, &status);
  // Far longer than the settle time, so the missing load is the one thing that can hold the query
  // back.
  kit->advance(10);
  EXPECT_FALSE(delegate->queried()) << "not loaded yet";
  status.markLoaded();
  LocationInfo scanning;
  scanning.path = docs();
  scanning.enabled = true;
  scanning.scanning = true;
  status.setLocations({scanning});
  kit->advance(10);
  EXPECT_FALSE(delegate->queried()) << "a place is scanning";
  scanning.scanning = false;
  status.setLocations({scanning});
  const double ready = kit->loop().now();
  kit->advance(SnapshotDelegate::kTick);
  ASSERT_TRUE(delegate->queried());
  // The settle time ran out long ago and is not counted anew: the query comes on the next tick
  // after the last scan ends.
  EXPECT_LE(*delegate->queried() - ready, SnapshotDelegate::kTick + 1e-6);
  EXPECT_TRUE(exits.empty());
}

TEST_F(SnapshotRun, QueryChipsAndScopeGoThroughTheModel) {
  make({output, "report", "--chip", "p", "--scope", "mac"});
  runToEnd();
  EXPECT_EQ(kit->model->query(), "report");
  EXPECT_EQ(kit->model->chips(), (std::set<Chip>{kPdf}));
  EXPECT_EQ(kit->model->scope().saved(), "mac");
  // The total of a query with text counts the hits before the chips; the rows are the PDFs.
  EXPECT_EQ(kit->model->result().total, 3);
  // The chip takes report-notes.docx out of the rows but not out of the total, hence 2 rows beside
  // a total of 3.
  EXPECT_EQ(kit->model->navRows().size(), 2u);
  EXPECT_EQ(summary.str(), expectedSummary());
}

TEST_F(SnapshotRun, SelectionMovesOnceAtLeastOneSecondAfterTheQuery) {
  make({output, "--chip", "p", "--select", "1"});
  runToEnd();
  ASSERT_TRUE(delegate->queried());
  ASSERT_TRUE(movedAt);
  // The move has its own delay, counted from the query like that of the render. The slack lets a
  // tick count that falls short of the limit by a rounding error.
  EXPECT_GE(*movedAt - *delegate->queried(), SnapshotDelegate::kSelectAfter - SnapshotDelegate::kSlack);
  EXPECT_LT(*movedAt - *delegate->queried(), SnapshotDelegate::kSelectAfter + SnapshotDelegate::kTick);
  const NavRows& rows = kit->model->navRows();
  ASSERT_GT(rows.size(), 1u);
  // The number is a distance from the first row, so 1 ends on the second row.
  EXPECT_EQ(kit->model->selectedID(), rows[1].id);
  EXPECT_EQ(exits, (std::vector<int>{0}));
  EXPECT_GE(exitAt - *delegate->queried(), SnapshotDelegate::kRenderAfter - SnapshotDelegate::kSlack);
}

TEST_F(SnapshotRun, SelectionMoveIsClampedToTheRows) {
  make({output, "--chip", "p", "--select", "9223372036854775807"});
  runToEnd();
  const NavRows& rows = kit->model->navRows();
  ASSERT_FALSE(rows.empty());
  // A huge distance stops at the last row and must not overflow on the way or wrap round to the
  // first.
  EXPECT_EQ(kit->model->selectedID(), rows.back().id);
  EXPECT_EQ(exits, (std::vector<int>{0}));
}

struct NoMoveCase {
  const char* name;
  // Without the output, which the test puts in front: its path lies in a folder that exists only
  // once the fixture has been set up.
  Strings args;
};

void PrintTo(const NoMoveCase& c, std::ostream* os) { *os << c.name; }

class SnapshotNoMove : public SnapshotRun, public ::testing::WithParamInterface<NoMoveCase> {};

TEST_P(SnapshotNoMove, RendersFourSecondsAfterTheQueryWithTheFirstRowSelected) {
  Strings args = GetParam().args;
  args.insert(args.begin(), output);
  make(args);
  runToEnd();
  ASSERT_TRUE(delegate->queried());
  // Ending at the usual time shows that a selection that cannot or need not move does not hold up
  // the render.
  EXPECT_EQ(exits, (std::vector<int>{0}));
  EXPECT_GE(exitAt - *delegate->queried(), SnapshotDelegate::kRenderAfter - SnapshotDelegate::kSlack);
  EXPECT_LT(exitAt - *delegate->queried(), SnapshotDelegate::kRenderAfter + SnapshotDelegate::kTick);
  // In the case without matches there is no row to be selected, so there is nothing to compare.
  if (!kit->model->navRows().empty()) {
    EXPECT_EQ(kit->model->selectedID(), kit->model->navRows().front().id);
  }
  EXPECT_EQ(summary.str(), expectedSummary());
}

INSTANTIATE_TEST_SUITE_P(Table, SnapshotNoMove,
                         ::testing::Values(NoMoveCase{"SelectWithoutRows", {"nothing-matches-this", "--select", "3"}},
                                           NoMoveCase{"SelectZero", {"report", "--select", "0"}},
                                           NoMoveCase{"SelectNegative", {"report", "--select", "-2"}},
                                           NoMoveCase{"SelectNoNumber", {"report", "--select", "two"}}),
                         [](const ::testing::TestParamInfo<NoMoveCase>& info) { return std::string(info.param.name); });

TEST_F(SnapshotRun, VisitsAreTwoVisitsAnHourApartTheFirstFolderLatest) {
  const std::string a = visited + "/alpha", b = visited + "/beta";
  // Read before the launch. The manual clock does not move until runToEnd(), so the visit times
  // can be compared with it exactly.
  const double now = kit->loop().wallNow();
  make({output, "--visit", a, "--visit", b, "--visit", "/tmp"});
  FolderTracker::ScoreTable scores = kit->tracker->scoreTable();
  EXPECT_EQ(scores.size(), 2u) << "a system folder is not kept";
  EXPECT_EQ(scores[a].first, 2);
  EXPECT_EQ(scores[b].first, 2);
  std::vector<std::string> frequent;
  for (const FolderStat& f : kit->tracker->frequent()) frequent.push_back(f.path);
  EXPECT_EQ(frequent, (Strings{a, b}));
  ASSERT_FALSE(kit->tracker->frequent().empty());
  // Even the later of the two visits lies in the past, by kSecondVisit, and belongs to the folder
  // named first; this is what puts that folder at the head of the list.
  EXPECT_DOUBLE_EQ(kit->tracker->frequent().front().last, now - SnapshotDelegate::kSecondVisit);
  runToEnd();
  EXPECT_EQ(exits, (std::vector<int>{0}));
  EXPECT_TRUE(kit->model->isHome());
  // With neither query nor chips the model shows its home rows, and the folder visited last is the
  // first of them and so the selected one.
  EXPECT_EQ(kit->model->selectedID(), "freq:" + a);
}

TEST_F(SnapshotRun, WindowIsThePanelsDefaultSizeFarOffScreen) {
  make({output, "--dark"});
  ASSERT_NE(delegate->window(), nullptr);
  EXPECT_EQ(delegate->window()->size(), QSize(980, 620));
  // The right edge is tested because it is the part nearest to the screen: if it lies this far to
  // the left, no part of the window can show. The window still has to count as visible.
  EXPECT_LE(delegate->window()->geometry().right(), -10000);
  EXPECT_TRUE(delegate->window()->isVisible());
  EXPECT_EQ(darkAsked, true);
}

// A missing file or one that is no PNG gives a null image, which the caller has to rule out before
// it reads pixels.
QImage readPng(const std::string& path) {
  QImage image;
  image.load(QString::fromStdString(path), "PNG");
  return image;
}

struct GroundCase {
  const char* name;
  bool dark;
  // Compared as a whole value. qRgb sets the alpha to 255, so a pixel of the right grey that is
  // partly transparent would fail.
  QRgb ground;
};

void PrintTo(const GroundCase& c, std::ostream* os) { *os << c.name; }

class SnapshotGround : public SnapshotRun, public ::testing::WithParamInterface<GroundCase> {};

TEST_P(SnapshotGround, GreyGroundUnderTheViews) {
  Strings args{output, "report"};
  if (GetParam().dark) args.push_back("--dark");
  make(args);
  runToEnd();
  ASSERT_EQ(exits, (std::vector<int>{0}));
  QImage png = readPng(output);
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), QSize(980, 620));
  // The first and the last pixel of a 980 by 620 image and one in the middle of the free area, so
  // a ground that misses an edge is noticed.
  for (QPoint bare : {QPoint(0, 0), QPoint(979, 619), QPoint(500, 300)})
    EXPECT_EQ(png.pixel(bare), GetParam().ground) << bare.x() << "," << bare.y();
  // The centre of the square, at (199, 99), has to keep the view's own colour: the ground belongs
  // under the views and not over them.
  EXPECT_EQ(png.pixel(Square::kSquare.center()), qRgb(0, 0, 255));
}

INSTANTIATE_TEST_SUITE_P(Table, SnapshotGround,
                         ::testing::Values(GroundCase{"Light", false, qRgb(247, 247, 247)},
                                           GroundCase{"Dark", true, qRgb(43, 43, 43)}),
                         [](const ::testing::TestParamInfo<GroundCase>& info) { return std::string(info.param.name); });

TEST_F(SnapshotRun, WithoutAViewTheRunEndsWithStatusOneAndWritesNothing) {
  // Set before make(), as the view is asked for through the callback that reads this flag.
  withContent = false;
  make({output, "report"});
  runToEnd();
  EXPECT_EQ(exits, (std::vector<int>{1}));
  EXPECT_EQ(summary.str(), "");
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(SnapshotRun, AFailedWriteStillSucceedsWithTheSummary) {
  // Neither folder exists, so the image cannot be saved. The run still ends with status 0 and
  // prints its line; a caller has to look for the file itself to learn whether it was written.
  output = tree.path("missing/folder/out.png");
  make({output, "report"});
  runToEnd();
  EXPECT_EQ(exits, (std::vector<int>{0}));
  EXPECT_EQ(summary.str(), expectedSummary());
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(SnapshotRun, ArabicSwitchesTheLanguageWithoutStoringIt) {
  make({output, "--ar"});
  EXPECT_TRUE(Lang::shared().ar());
  EXPECT_FALSE(Defaults::string("lang"));
  // The language object is shared by the whole process, so it is put back for the tests that
  // follow. Switching back comes first, while saving is still off, and only then is saving allowed
  // again.
  Lang::shared().setAr(false);
  Lang::setNoSave(false);
}

TEST_F(SnapshotRun, NothingRunsOnceTheDelegateIsGone) {
  make({output, "report"});
  delegate.reset();
  // Long enough for the settle time of 1.5 s and the render 4 s later, so a timer that outlived
  // the delegate would have set the query or recorded an exit by now.
  kit->advance(10);
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(kit->model->query(), "");
}

}  // namespace
}  // namespace qvn

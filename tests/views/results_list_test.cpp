// The results list (its item model, its view and the delegate that paints its rows) over a
// real search model whose searches the test answers with results of its own making: the model
// under Qt's model tester, the no-results lines, the show-all rows and their clicks, the
// section headers in logo mode and the pinned header, the badges and the date of the rows,
// dimming, hover and selection, the item menu and what each entry does, pictures asked for and
// repainted row by row, laziness and scrolling over an expanded result of 19 sections of 400
// items, results of 0 and 400,000 hits, awkward names, Arabic and mirroring.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/DateText.h"
#include "engine/SearchRequest.h"
#include "platform/ManualLoop.h"
#include "history/FolderTracker.h"
#include "shell/ShownName.h"
#include "tests/support/HomeViewsKit.h"
#include "tests/support/ModelKit.h"
#include "tests/support/PaintCount.h"
#include "tests/support/RowImage.h"
#include "views/Style.h"
#include "views/Appearance.h"
#include "views/FileDrag.h"
#include "views/ItemMenu.h"
#include "views/NoResults.h"
#include "views/PanelContent.h"
#include "views/ResultsList.h"
#include "views/RowDelegate.h"
#include "views/SearchView.h"
#include "views/ThumbView.h"
#include "views/TickPill.h"

namespace qvn {
namespace {

using test::HomeFolder;
using test::ModelKit;
using Strings = std::vector<std::string>;
using Badge = RowDelegate::BadgeKind;

// Three different dates, so that a test can tell from the painted or shown date which of them was
// taken. The nearest two lie 1e8 apart, far enough for their texts to differ.
constexpr double kModified = 1.6e9, kCreated = 1.5e9, kAdded = 1.4e9;

// A separator becomes "-", so one comparison of vectors checks the wording, the order and the
// grouping of a menu together.
std::vector<QString> menuTexts(QMenu& menu) {
  std::vector<QString> texts;
  for (QAction* a : menu.actions()) texts.push_back(a->isSeparator() ? "-" : a->text());
  return texts;
}

// The fixture keeps the model's side in `kit` and the widget in `list`. A test usually calls
// show(), then deliver(), and then reads rows, layouts or painted images through the helpers. What
// the search finds passes through `next`: answer() writes it and the callback given to the kit
// copies it out, both under `mutex`.
class ResultsListTest : public ::testing::Test {
 protected:
  // The order matters: the application object comes first, the stored sort and scope are cleared
  // before the kit is built, so that a value left under these keys does not decide the order of
  // rows or the scope, and `places` is made before the kit is given it as a location. The callback
  // is set before start().
  void SetUp() override {
    test::widgetApp();
    Defaults::reload();
    for (const char* key : {"sort", "scope"}) Defaults::remove(key);
    Lang::setNoSave(true);
    Lang::shared().setAr(false);
    places = folders.dir("places");
    kit = std::make_unique<ModelKit>(Strings{places}, folders.root());
    // The callback copies `next` and does not move it, so a second search without a new answer()
    // gets the same sections again. The lock allows it to run on another thread than the one the
    // test body runs on.
    kit->answer = [this](const SearchRequest& request) {
      std::lock_guard lock(mutex);
      SearchResult r = next;
      // A chip on expands the result, as the search does.
      if (!request.chips.empty()) r.expanded = true;
      return r;
    };
    kit->start();
  }
  // The list was built over the kit's model, actions, status and hub, so it is destroyed before
  // the kit.
  void TearDown() override {
    list.reset();
    kit.reset();
    // A picture the panel's own thumbnail service answers after the test lands here.
    static ManualLoop afterwards;
    // The loop is static, so the pointer handed over here stays valid when the fixture object and
    // its kit are gone.
    MainLoop::setMain(&afterwards);
    Lang::shared().setAr(false);
  }

  // Pictures without the thumbnail service: nothing cached, every request answered at once
  // with nothing, the kind icons as the program has them.
  static ThumbView::Source noPictures() {
    ThumbView::Source s;
    s.cached = [](const std::string&, double) { return std::optional<QImage>(); };
    // The callback runs before this call returns, so a row learns that it has no picture while it
    // is still asking for one.
    s.thumbnail = [](const std::string&, double, std::function<void(std::optional<QImage>)> done) { done({}); };
    s.kindIcon = ThumbView::sharedSource().kindIcon;
    s.appIcon = [](const std::string&) { return std::optional<QIcon>(); };
    return s;
  }

  // An item in places/dir: a file unless `cat` is folder.
  ResultItem item(const std::string& name, Category cat = Category::pdf, const std::string& ext = "pdf") {
    // The id is the full path, and the tests rely on how it is built: item("a.pdf") has the id
    // places + "/dir/a.pdf". Nothing is created on disk here; a test that needs the folder or a
    // present file arranges that itself.
    ResultItem i;
    i.folder = places + "/dir";
    i.id = i.folder + "/" + name;
    i.name = name;
    i.isDir = cat == Category::folder;
    i.cat = cat;
    // A folder drops the `ext` argument, whose default would otherwise give it "pdf".
    i.ext = i.isDir ? "" : ext;
    i.modified = kModified;
    i.created = kCreated;
    i.added = kAdded;
    i.location = "places";
    i.crumbs = "places › dir";
    i.connected = true;
    return i;
  }
  // Without a category the section is the one of recent folders. A total left at -1 becomes the
  // number of items, which means nothing was held back; a greater total is what makes the list add
  // a show-all row in a result that is not expanded.
  static ResultSection section(std::optional<Category> cat, std::vector<ResultItem> items, std::int64_t total = -1) {
    ResultSection s;
    s.cat = cat;
    // The size is read before the next line moves `items` away; after the move it would no longer
    // be the number given.
    s.total = total < 0 ? static_cast<std::int64_t>(items.size()) : total;
    s.items = std::move(items);
    return s;
  }
  // The next search answers with these sections.
  void answer(std::vector<ResultSection> sections, bool expanded = false) {
    std::lock_guard lock(mutex);
    // Starting from an empty result keeps a flag or section of the previous answer from leaking
    // into this one. Nothing shows yet: the new value is seen when a search next runs.
    next = SearchResult{};
    next.sections = std::move(sections);
    next.expanded = expanded;
  }
  // Types `text` and lets the search answer with `sections`.
  void deliver(std::vector<ResultSection> sections, const std::string& text = "report") {
    // The answer has to be in place before the text is typed, because typing is what brings the
    // search about. When type() returns, tests read the rows at once; after a change of chips
    // alone they call kit->advance(0) first.
    answer(std::move(sections));
    kit->type(text);
  }
  // Handling the pending events before returning means that geometry, visualRect() and the
  // viewport's size are settled when a test measures them. A second call in the same test builds a
  // new list and then destroys the old one, which is how the Arabic test gets a list built in the
  // other language.
  ResultsList& show(int width = 640, int height = 420) {
    list = std::make_unique<ResultsList>(*kit->model, *kit->actions, kit->status, *kit->hub, nullptr, noPictures());
    list->resize(width, height);
    list->show();
    QApplication::processEvents();
    return *list;
  }
  // The whole panel over the same model, shown.
  std::unique_ptr<QWidget> showPanel(int width = 900, int height = 560) {
    // The caller owns the panel. Held in a local of the test body, it is destroyed before
    // TearDown() resets the kit it was built over.
    std::unique_ptr<QWidget> panel(
        PanelContent::make(*kit->actions, *kit->tracker, kit->status, *kit->hub, Lang::shared(), nullptr));
    panel->resize(width, height);
    panel->show();
    return panel;
  }
  // The row of an identifier; a missing one fails the test.
  int row(const std::string& id) {
    // A row of -1 would give an invalid index, whose data reads as an empty string, and a
    // comparison with "" would then pass. The exception ends the test at this point instead, which
    // an ASSERT could not do in a function that returns a value.
    const int r = list->rows().rowOf(id);
    if (r < 0) throw std::runtime_error("no row " + id);
    return r;
  }
  QModelIndex index(const std::string& id) { return list->rows().index(row(id)); }
  // Missing data and an empty string both read as "" here, so an expectation of "" covers either.
  QString role(const std::string& id, int role) { return index(id).data(role).toString(); }
  // Where the parts of the row lie as it is drawn now.
  RowDelegate::Layout layoutOf(const std::string& id) {
    // The option is the one the list makes for this row at this moment, so the layout follows the
    // current width, direction, hover and selection.
    return list->rowDelegate().layout(list->optionFor(row(id)), index(id));
  }
  // The text of the row's badge of this kind; "" when it has none.
  std::string badge(const std::string& id, Badge kind) {
    // The first badge of the kind decides. A badge with an empty text cannot be told from a
    // missing one.
    for (const RowDelegate::Badge& b : layoutOf(id).badges)
      if (b.kind == kind) return b.text.toStdString();
    return "";
  }
  // The row as the list paints it now.
  QImage paint(const std::string& id) { return test::rowImage(*list, row(id)); }
  // The middle of the row in the viewport.
  QPoint pointOf(const std::string& id) { return list->visualRect(index(id)).center(); }
  QWidget* viewport() { return list->viewport(); }
  // Paints the list now; the rows painted are list->paintedRows().
  void repaint() { list->viewport()->repaint(); }
  // The text must match in full, and the first entry that matches is triggered. When none does,
  // the failure is recorded and the test goes on, so later expectations in it may fail as a
  // consequence.
  void trigger(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
      if (a->text() == text) {
        a->trigger();
        return;
      }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
  }
  // The numbers are row numbers of the item model, in ascending order. headerTitles() and
  // headerCount() build on them, so the titles come out in the order of the sections.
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
  // `n` counts headers, not rows: with headers at rows 0, 3 and 7, headerCount(1) reads row 3.
  // Asking for a header that does not exist throws, which fails the test.
  QString headerCount(std::size_t n) {
    return list->rows().index(headerRows().at(n)).data(RowRole::count).toString();
  }

  // Every kind, `perKind` items each.
  std::vector<ResultSection> everyKind(int perKind, std::int64_t total) {
    // One section per category, in the order of allCategories(). The kind's English name and the
    // running number keep the ids apart, since all items share one folder. The same `total` goes
    // to every section, so perKind equal to total means complete sections.
    std::vector<ResultSection> sections;
    for (Category c : allCategories()) {
      std::vector<ResultItem> items;
      for (int i = 0; i < perKind; ++i) {
        const std::string name = std::string(en(c)) + " " + std::to_string(i);
        items.push_back(c == Category::folder ? item(name, c) : item(name + ".x", c, "x"));
      }
      sections.push_back(section(c, std::move(items), total));
    }
    return sections;
  }

  HomeFolder folders;
  std::string places;
  // `mutex` and `next` are declared below and so would be destroyed before the kit, whose callback
  // uses both. TearDown() resets the kit while they still exist.
  std::unique_ptr<ModelKit> kit;
  std::unique_ptr<ResultsList> list;
  std::mutex mutex;
  SearchResult next;
};

// ---- No results ----------------------------------------------------------------------------------

struct NoResultsCase {
  // Becomes the last part of the test's name, so it may hold letters, digits and underscores but
  // no spaces.
  const char* name;
  const char* text;
  bool pdfChip;
  bool thisComputer;
  bool scanning;
  const char* headline;
  // True exactly when pdfChip or thisComputer is set. The typed text does not count as narrowing,
  // nor does indexing that is still going on.
  bool narrowed;
};

class NoResultsLines : public ResultsListTest, public ::testing::WithParamInterface<NoResultsCase> {};

TEST_P(NoResultsLines, HeadlineAndTheLinesOfWhatNarrowsAndWhatIsStillComing) {
  const NoResultsCase& c = GetParam();
  // The locations are set before the list is built, so the list finds the indexing state there
  // from the start and does not depend on a later signal for it.
  if (c.scanning) {
    LocationInfo a, b, off;
    a.path = places;
    a.name = "docs";
    b.path = folders.dir("music");
    b.name = "music";
    off.path = folders.dir("off");
    off.name = "off";
    off.enabled = false;
    // The disabled place is marked as scanning too. Its absence from the expected line, which
    // names just docs and music, therefore shows that being enabled is what counts.
    for (LocationInfo* l : {&a, &b, &off}) l->scanning = true;
    a.enabled = b.enabled = true;
    kit->status.setLocations({a, b, off});
  }
  show();
  answer({});
  // Scope and chip are set before the text is typed, so the search that answers the typing already
  // runs with both of them.
  if (c.thisComputer) kit->model->setScope(SearchScope::thisComputer());
  if (c.pdfChip) kit->model->setChips({Chip::cat(Category::pdf)});
  kit->type(c.text);
  NoResults* none = list->noResults();
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->isVisible());
  EXPECT_EQ(none->headline().toStdString(), c.headline);
  EXPECT_EQ(none->narrowedLine().toStdString(), c.narrowed ? "A category or a “Search in” place is on." : "");
  EXPECT_EQ(none->scanningLine().toStdString(),
            c.scanning ? "Still indexing docs, music - more results may come." : "");
  EXPECT_TRUE(list->rowIDs().empty());
  EXPECT_EQ(list->rows().rowCount(), 0);
  // Set 60 pixels down in its place.
  EXPECT_EQ(none->geometry().top(), 0);
  // The view starts at 0, so the 60 pixels are room inside it and not a gap above it. That makes
  // its height at least 60 + 34 = 94.
  EXPECT_GE(none->height(), 60 + 34);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoResultsLines,
    ::testing::Values(NoResultsCase{"Text", "zzz", false, false, false, "Nothing matches “zzz”", false},
                      NoResultsCase{"TextAsTyped", "  Zz Top ", false, false, false, "Nothing matches “  Zz Top ”", false},
                      NoResultsCase{"ChipOn", "zzz", true, false, false, "Nothing matches “zzz”", true},
                      NoResultsCase{"ChipWithoutText", "", true, false, false, "Nothing of this kind here yet", true},
                      NoResultsCase{"ScopeThisMac", "zzz", false, true, false, "Nothing matches “zzz”", true},
                      NoResultsCase{"Scanning", "zzz", false, false, true, "Nothing matches “zzz”", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultsListTest, AnOldEmptyResultWhoseTextDiffersFromTheFieldShowsNothing) {
  show();
  deliver({}, "zzz");
  ASSERT_NE(list->noResults(), nullptr);
  // Typed on; the search for the new text has not answered yet.
  kit->model->setQuery("zzzq");
  // The result on hand still belongs to “zzz” while the field says “zzzq”. A headline now would
  // claim that nothing matches a text nobody has searched for yet.
  EXPECT_EQ(list->noResults(), nullptr);
  // Letting the typing delay pass starts the search for “zzzq”. It gets the same empty answer as
  // before, since the callback copies `next`, and now result and field agree.
  kit->advance(SearchModel::kTypingDelay);
  ASSERT_NE(list->noResults(), nullptr);
  EXPECT_EQ(list->noResults()->headline().toStdString(), "Nothing matches “zzzq”");
  // A result with sections never shows it.
  deliver({section(Category::pdf, {item("a.pdf")})}, "zzzqa");
  EXPECT_EQ(list->noResults(), nullptr);
}

// ---- Sections, show-all rows --------------------------------------------------------------------

TEST_F(ResultsListTest, RowsAndShowAllRowsInTheModelsOrder) {
  // The great height keeps the whole result in view, so no row depends on scrolling.
  show(640, 2000);
  std::string rec = places + "/dir/r";
  ResultItem r = item("r", Category::folder);
  // Nine rows come of this: header 0, r 1, its show-all row 2, header 3, a.pdf 4, b.pdf 5, its
  // show-all row 6, header 7, c.docx 8. Word has no show-all row because its total, 1, equals the
  // items it carries.
  deliver({section(std::nullopt, {r}, 30), section(Category::pdf, {item("a.pdf"), item("b.pdf")}, 120),
           section(Category::word, {item("c.docx", Category::word, "docx")})});
  // Headers have no place among the row ids, so six ids stand for the nine rows. The list and the
  // model must agree on them, as selection and keyboard moves go by these ids.
  EXPECT_EQ(list->rowIDs(), kit->rowIds());
  EXPECT_EQ(list->rowIDs(), (Strings{r.id, "all:recent", places + "/dir/a.pdf", places + "/dir/b.pdf", "all:c3",
                                     places + "/dir/c.docx"}));
  EXPECT_EQ(headerTitles(), (std::vector<QString>{"In your recent folders", "PDF", "Word"}));
  EXPECT_EQ(headerCount(1), "120");
  EXPECT_EQ(role("all:c3", Qt::DisplayRole), "Show all 120 PDF…");
  EXPECT_EQ(role("all:recent", Qt::DisplayRole), "Show all 30 in recent folders…");
  // Each header stands first in its section; the show-all row ends it.
  EXPECT_EQ(headerRows(), (std::vector<int>{0, 3, 7}));
  EXPECT_EQ(list->rows().kind(row("all:c3")), RowKind::showAll);
}

TEST_F(ResultsListTest, TheModelPassesQtsModelTesterThroughResultsSelectionAndChips) {
  show();
  // The tester checks the model at each signal it sends and in Fatal mode ends the program at a
  // broken rule, which is why the steps below carry no expectations of their own. It is attached
  // before the first result so that it also sees the change from an empty model.
  QAbstractItemModelTester tester(&list->rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  deliver({section(std::nullopt, {item("r", Category::folder)}, 30), section(Category::pdf, {item("a.pdf")}, 120)});
  kit->model->move(1);
  // With a chip on, the answer comes back expanded, so this step also takes away the two show-all
  // rows.
  kit->model->setChips({Chip::logos()});
  kit->advance(0);
  deliver({});
  deliver({section(Category::word, {item("c.docx", Category::word, "docx")})}, "other");
  // The header of Word and c.docx.
  EXPECT_EQ(list->rows().rowCount(), 2);
}

TEST_F(ResultsListTest, ANewResultReplacesTheRowsWithOneReset) {
  show();
  deliver({section(Category::pdf, {item("a.pdf"), item("b.pdf")})});
  // The spies are made after the first result, so they count what the second one does and nothing
  // else.
  QSignalSpy resets(&list->rows(), &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&list->rows(), &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&list->rows(), &QAbstractItemModel::rowsRemoved);
  deliver({section(Category::pdf, {item("c.pdf")}), section(Category::word, {item("d.docx", Category::word, "docx")})},
          "other");
  EXPECT_EQ(resets.count(), 1);
  // Rows taken out or put in one after another would let the view lay itself out between two
  // results. A single reset gives it the new rows as a whole.
  EXPECT_EQ(inserted.count() + removed.count(), 0);
  EXPECT_EQ(list->rowIDs(), (Strings{places + "/dir/c.pdf", places + "/dir/d.docx"}));
}

TEST_F(ResultsListTest, ANewResultPaintsTheViewportOnce) {
  show();
  deliver({section(Category::pdf, {item("a.pdf"), item("b.pdf")})});
  // Paints still pending from the first result happen here, before the counter is attached;
  // otherwise they would be counted with those of the second.
  QApplication::processEvents();
  test::PaintCount painted(viewport());
  deliver({section(Category::pdf, {item("c.pdf")}), section(Category::word, {item("d.docx", Category::word, "docx")})},
          "other");
  // The frame, then whatever the item view does later on its own timers.
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    // The waits give short timers of the view time to fire, about 25 ms over the five rounds. A
    // paint they cause raises the count to 2 and fails the test.
    QTest::qWait(5);
  }
  EXPECT_EQ(painted.count(), 1);
}

struct ShowAllCase {
  const char* name;
  std::optional<Category> cat;
  // The single chip that must be on after the click. The section without a category answers to
  // Chip::recent(), a kind's section to the chip of that kind.
  Chip chip;
};

class ShowAllClick : public ResultsListTest, public ::testing::WithParamInterface<ShowAllCase> {};

TEST_P(ShowAllClick, LeavesOnlyTheSectionsChipAndTheExpandedResultHasNoShowAllRow) {
  show(640, 2000);
  ResultItem first = GetParam().cat ? item("a.pdf") : item("r", Category::folder);
  // Both sections claim more than the one item they carry, 120 and 9, so both start with a
  // show-all row and the click has to tell them apart.
  deliver({section(GetParam().cat, {first}, 120), section(Category::word, {item("c.docx", Category::word, "docx")}, 9)});
  // The id is put together from the section's own id: "all:c3" for PDF and "all:recent" for the
  // section without a category.
  const std::string id = "all:" + ResultSection{GetParam().cat, {}, 0}.id();
  // A delivered result leaves a row selected, and reading through the optional relies on that.
  const std::string before = *kit->model->selectedID();
  // It reads as a link under the pointer, the rows around it do not.
  QTest::mouseMove(viewport(), pointOf(first.id));
  EXPECT_NE(viewport()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(viewport(), pointOf(id));
  EXPECT_EQ(viewport()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(viewport(), Qt::LeftButton, {}, pointOf(id));
  EXPECT_EQ(kit->model->chips(), std::set<Chip>{GetParam().chip});
  // The click does not select the show-all row itself.
  EXPECT_EQ(kit->model->selectedID(), before);
  // The click has only changed the chips so far; this lets the search they started answer.
  kit->advance(0);
  // The callback turned `expanded` on because a chip is set. The sections and their totals are
  // those of before, still 120 against one item, so it is this flag and not the totals that takes
  // the show-all rows away.
  EXPECT_TRUE(kit->model->result().expanded);
  for (const std::string& rowId : list->rowIDs()) EXPECT_FALSE(rowId.starts_with("all:")) << rowId;
  for (int r = 0; r < list->rows().rowCount(); ++r) EXPECT_NE(list->rows().kind(r), RowKind::showAll);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShowAllClick,
                         ::testing::Values(ShowAllCase{"KindSection", Category::pdf, Chip::cat(Category::pdf)},
                                           ShowAllCase{"RecentSection", std::nullopt, Chip::recent()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultsListTest, ASelectedShowAllRowIsHighlightedLikeASelectedRow) {
  show(640, 2000);
  deliver({section(Category::pdf, {item("a.pdf")}, 5)});
  // Painted while a.pdf holds the selection, so this is the show-all row without a highlight.
  const QImage plain = paint("all:c3");
  QSignalSpy changed(&list->rows(), &QAbstractItemModel::dataChanged);
  // The selection goes from a.pdf, selected when the result arrived, one row down to the show-all
  // row.
  kit->model->move(1);
  EXPECT_TRUE(index("all:c3").data(RowRole::selected).toBool());
  EXPECT_FALSE(index(places + "/dir/a.pdf").data(RowRole::selected).toBool());
  EXPECT_NE(paint("all:c3"), plain);
  // Only the rows that lost and gained the selection change.
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), row(places + "/dir/a.pdf"));
  EXPECT_EQ(changed[1][0].value<QModelIndex>().row(), row("all:c3"));
  EXPECT_EQ(changed[1][1].value<QModelIndex>().row(), row("all:c3"));
}

struct LogoCase {
  const char* name;
  const char* text;
  bool logosChip;
  // Expected titles in the order in which the test hands in its five sections.
  std::vector<QString> titles;
};

class LogoHeaders : public ResultsListTest, public ::testing::WithParamInterface<LogoCase> {};

TEST_P(LogoHeaders, PictureKindsAreNamedLogosInLogoMode) {
  show();
  // The answer is stored without typing, as the chip has to be set first. Word is among the
  // sections as the kind that keeps its plain title in logo mode too.
  answer({section(Category::vector, {item("v.svg", Category::vector, "svg")}),
          section(Category::raster, {item("r.png", Category::raster, "png")}), section(Category::pdf, {item("p.pdf")}),
          section(Category::design, {item("d.psd", Category::design, "psd")}),
          section(Category::word, {item("w.docx", Category::word, "docx")})});
  // Logo mode has two ways in: this chip, or the word “logo” in the text. The cases LogoWord and
  // LogosChip use one each and expect the same titles.
  if (GetParam().logosChip) kit->model->setChips({Chip::logos()});
  kit->type(GetParam().text);
  EXPECT_EQ(headerTitles(), GetParam().titles);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogoHeaders,
    ::testing::Values(LogoCase{"Plain", "acme", false, {"Vector", "Raster", "PDF", "Design files", "Word"}},
                      LogoCase{"LogoWord", "acme logo", false,
                               {"Vector logos", "Raster logos", "PDF logos", "Design files logos", "Word"}},
                      LogoCase{"LogosChip", "acme", true,
                               {"Vector logos", "Raster logos", "PDF logos", "Design files logos", "Word"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Rows: badges, date, dimming ------------------------------------------------------------------

struct BadgeCase {
  const char* name;
  // Changes a connected x.pdf made by item(), so a case states just how its item differs from
  // that.
  std::function<void(ResultItem&)> make;
  bool logoMode;
  // The pill counts the item itself as well: two paths in `copies`, which holds the others, read
  // as "3 copies".
  const char* copies;  // pill text, "" for none
  bool logo;
  const char* visits;
  const char* format;
  const char* mark;
};

class Badges : public ResultsListTest, public ::testing::WithParamInterface<BadgeCase> {};

TEST_P(Badges, EachBadgeOnlyWhenItsConditionHolds) {
  const BadgeCase& c = GetParam();
  ResultItem i = item("x.pdf");
  // The name stays x.pdf in all cases, even where the kind becomes vector or folder. A format
  // badge of "SVG" thus comes from `ext`, not from the end of the name.
  c.make(i);
  show();
  // Folders go into the section of recent folders, files into the section of their kind. Logo mode
  // is brought about by the word “logo” in the text.
  deliver({section(i.isDir ? std::optional<Category>() : i.cat, {i})}, c.logoMode ? "x logo" : "x");
  EXPECT_EQ(badge(i.id, Badge::copies), c.copies);
  // Whether the logo badge is there is what matters here; its wording is left open.
  EXPECT_EQ(!badge(i.id, Badge::logo).empty(), c.logo);
  EXPECT_EQ(badge(i.id, Badge::visits), c.visits);
  EXPECT_EQ(badge(i.id, Badge::format), c.format);
  EXPECT_EQ(badge(i.id, Badge::mark), c.mark);
  // The badges lie in reading order between the text and the date, inside the row, apart.
  const RowDelegate::Layout l = layoutOf(i.id);
  const int width = list->viewport()->width();
  // `left` is the first pixel the next badge may use. QRect::right() is the last pixel inside a
  // rectangle, so right() + 1 lets badges touch but not overlap. A badge from 100 to 139 sets it
  // to 140.
  int left = RowDelegate::kTextLeft;
  for (const RowDelegate::Badge& b : l.badges) {
    EXPECT_GE(b.rect.left(), left) << b.text.toStdString();
    // The date column takes kDateWidth pixels and ends 14 pixels before the right edge, so the
    // badges have to stop before both.
    EXPECT_LE(b.rect.right(), width - 14 - RowDelegate::kDateWidth);
    left = b.rect.right() + 1;
  }
  EXPECT_LE(l.name.right(), l.badges.empty() ? width : l.badges.front().rect.left());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Badges,
    ::testing::Values(
        BadgeCase{"PlainPdf", [](ResultItem&) {}, false, "", false, "", "PDF", "PDF"},
        BadgeCase{"ThreeCopies",
                  [](ResultItem& i) { i.copies = {"/mnt/a/x.pdf", "/mnt/b/x.pdf"}; }, false, "3 copies", false, "", "PDF",
                  "PDF"},
        BadgeCase{"VectorLogo",
                  [](ResultItem& i) {
                    i.cat = Category::vector;
                    i.ext = "svg";
                    i.isLogo = true;
                  },
                  false, "", true, "", "SVG", "Vector"},
        BadgeCase{"LogoInLogoMode",
                  [](ResultItem& i) {
                    i.cat = Category::raster;
                    i.ext = "png";
                    // The same flag as in VectorLogo. Logo mode alone makes the badge disappear,
                    // since the headers already say that these are logos.
                    i.isLogo = true;
                  },
                  true, "", false, "", "PNG", "Raster"},
        BadgeCase{"VisitedFolder",
                  [](ResultItem& i) {
                    i.isDir = true;
                    i.cat = Category::folder;
                    i.ext = "";
                    // The extension is cleared as well, and with it the format badge goes: a
                    // folder shows its visits and nothing else.
                    i.visits = 3;
                  },
                  false, "", false, "3 visits", "", ""},
        BadgeCase{"FolderNeverVisited",
                  [](ResultItem& i) {
                    i.isDir = true;
                    i.cat = Category::folder;
                    i.ext = "";
                  },
                  false, "", false, "", "", ""},
        BadgeCase{"WordHasNoMark",
                  [](ResultItem& i) {
                    i.cat = Category::word;
                    i.ext = "docx";
                  },
                  false, "", false, "", "DOCX", ""},
        BadgeCase{"NoExtension",
                  [](ResultItem& i) {
                    i.cat = Category::other;
                    // A file without an extension still gets a format badge, "FILE", whereas the
                    // folders above have an empty extension and get none.
                    i.ext = "";
                  },
                  false, "", false, "", "FILE", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultsListTest, TheCopiesPillListsTheOtherCopiesCrumbsOnePerLine) {
  ResultItem i = item("x.pdf");
  i.copies = {folders.dir("b/c"), folders.dir("d")};
  show();
  deliver({section(Category::pdf, {i})});
  // One line for each other copy, in the order of `copies` and without the path of the item
  // itself.
  EXPECT_EQ(role(i.id, RowRole::copiesHelp).toStdString(),
            FolderTracker::crumbs(i.copies[0]) + "\n" + FolderTracker::crumbs(i.copies[1]));
  // The pill shows it as its tool tip: the list hands the help event to the delegate.
  QRect pill;
  for (const RowDelegate::Badge& b : layoutOf(i.id).badges)
    if (b.kind == Badge::copies) pill = b.rect;
  // The rectangle stays null when no copies badge is found, and the test stops here instead of
  // sending an event to a meaningless point.
  ASSERT_FALSE(pill.isEmpty());
  // A help event carries the place twice, in the viewport's coordinates for finding the row and in
  // the screen's for placing the tip.
  QHelpEvent help(QEvent::ToolTip, pill.center(), viewport()->mapToGlobal(pill.center()));
  QApplication::sendEvent(viewport(), &help);
  EXPECT_EQ(QToolTip::text().toStdString(), role(i.id, RowRole::copiesHelp).toStdString());
  // The tool tip belongs to the whole application and would otherwise stay up into the next test.
  QToolTip::hideText();
}

struct DateCase {
  const char* name;
  SortKey sort;
  // Sorting by name brings no date of its own; that case expects the modified date.
  double date;
};

class DateBySort : public ResultsListTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateBySort, TheDateColumnShowsTheDateOfTheSortOrder) {
  show();
  kit->model->setSort(GetParam().sort);
  deliver({section(Category::pdf, {item("a.pdf")})});
  // Expected text and shown text both come from DateText, so the check does not depend on how a
  // date is written.
  EXPECT_EQ(role(places + "/dir/a.pdf", RowRole::trailing).toStdString(), DateText::shortText(GetParam().date));
  EXPECT_EQ(layoutOf(places + "/dir/a.pdf").trailing.width(), RowDelegate::kDateWidth);
  // A row laid out for painting follows a new sort order, whose date it shows instead.
  const QImage before = paint(places + "/dir/a.pdf");
  // The other order is `added`, except in the case that starts from it, which goes to `created`.
  // In all four cases the date changes, so the picture has to change as well.
  kit->model->setSort(GetParam().sort == SortKey::added ? SortKey::created : SortKey::added);
  EXPECT_NE(paint(places + "/dir/a.pdf"), before);
  kit->model->setSort(GetParam().sort);
  // Back in the first order the row must match its first picture pixel for pixel, which a layout
  // kept from the order in between would not.
  EXPECT_EQ(paint(places + "/dir/a.pdf"), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, DateBySort,
                         ::testing::Values(DateCase{"Modified", SortKey::modified, kModified},
                                           DateCase{"Created", SortKey::created, kCreated},
                                           DateCase{"Added", SortKey::added, kAdded},
                                           DateCase{"NameShowsModified", SortKey::name, kModified}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultsListTest, ARowOfAPlaceNotConnectedIsDimmedAndOnlyReportsOpening) {
  ResultItem gone = item("gone.pdf");
  gone.connected = false;
  gone.location = "Backup";
  ResultItem here = item("here.pdf");
  show();
  deliver({section(Category::pdf, {gone, here})});
  EXPECT_FALSE(index(gone.id).data(RowRole::connected).toBool());
  EXPECT_EQ(role(gone.id, RowRole::missingHelp), "Backup is not connected");
  EXPECT_FALSE(layoutOf(gone.id).missingMark.isEmpty());
  EXPECT_EQ(role(here.id, RowRole::missingHelp), "");
  EXPECT_TRUE(layoutOf(here.id).missingMark.isEmpty());
  // Drawn at 0.6 as a whole: the same item connected, painted, is darker where it has ink.
  const QImage dimmed = paint(gone.id);
  // Ink is measured as distance from this grey of the list's background.
  const int ground = qGray(list->palette().color(QPalette::Window).rgb());
  // Sums over all pixels how far each is from the ground, without regard to sign, so text lighter
  // or darker than the ground counts alike. Drawn at 0.6, a row comes to about 0.6 of its full
  // sum; the bound of 0.8 below leaves room for rounding.
  auto ink = [ground](const QImage& image) {
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) sum += std::abs(qGray(image.pixel(x, y)) - ground);
    return sum;
  };
  ResultItem same = gone;
  // Nothing but the connection differs, and the item is again the first of two, so the two
  // pictures can be compared by their ink.
  same.connected = true;
  deliver({section(Category::pdf, {same, here})}, "again");
  EXPECT_LT(ink(dimmed), ink(paint(gone.id)) * 0.8);
  deliver({section(Category::pdf, {gone, here})}, "once more");
  // A double click on a connected row opens the file. Here the file manager is asked nothing, the
  // panel stays up and the notice is the whole effect.
  QTest::mouseDClick(viewport(), Qt::LeftButton, {}, pointOf(gone.id));
  EXPECT_TRUE(kit->files.calls.empty());
  EXPECT_EQ(kit->model->notice(), "Backup is not connected.");
  EXPECT_EQ(kit->panel.hides, 0);
}

// ---- Hover, selection, clicks, dragging -----------------------------------------------------------

TEST_F(ResultsListTest, HoverAndSelectionHighlightsTheSelectionWins) {
  show();
  deliver({section(Category::pdf, {item("a.pdf"), item("b.pdf")})});
  const std::string b = places + "/dir/b.pdf";
  // Row b is neither selected, as a.pdf is when the result arrives, nor under the pointer.
  const QImage plain = paint(b);
  QTest::mouseMove(viewport(), pointOf(b));
  EXPECT_EQ(list->hoveredRow(), row(b));
  const QImage hovered = paint(b);
  EXPECT_NE(hovered, plain);
  kit->model->setSelectedID(b);
  // Painted with the pointer still on the selected row. It must equal the picture taken below
  // without the pointer, so hovering adds nothing to a selection.
  const QImage both = paint(b);
  // Moves the pointer off row b while its selection stays, which leaves the highlight of the
  // selection by itself.
  QTest::mouseMove(viewport(), pointOf(places + "/dir/a.pdf"));
  EXPECT_NE(list->hoveredRow(), row(b));
  const QImage selected = paint(b);
  EXPECT_NE(selected, plain);
  EXPECT_EQ(both, selected);
  // Leaving the list leaves no row hovered.
  QEvent leave(QEvent::Leave);
  // The leave event is sent by hand, because the test's pointer does not really go to another
  // window.
  QApplication::sendEvent(viewport(), &leave);
  EXPECT_EQ(list->hoveredRow(), -1);
}

TEST_F(ResultsListTest, ANewItemInTheRowGetsANewHoverFlag) {
  show();
  deliver({section(Category::pdf, {item("a.pdf")})});
  QTest::mouseMove(viewport(), pointOf(places + "/dir/a.pdf"));
  // Makes sure the flag was set, as otherwise the expectations after the new result would hold for
  // the wrong reason.
  ASSERT_EQ(list->hoveredRow(), row(places + "/dir/a.pdf"));
  deliver({section(Category::pdf, {item("b.pdf")})}, "other");
  // The new item in the same place is not hovered until the pointer moves.
  EXPECT_EQ(list->hoveredRow(), -1);
  // The option given to the delegate must agree with hoveredRow(), or the new row would be painted
  // as hovered although the list says that none is.
  EXPECT_FALSE(list->optionFor(row(places + "/dir/b.pdf")).state & QStyle::State_MouseOver);
}

TEST_F(ResultsListTest, AClickSelectsWithoutScrollingADoubleClickOpens) {
  std::vector<ResultItem> items;
  // Thirty rows are more than the 300 pixels of the list hold, so the bar has room to move and a
  // row lies across the bottom edge.
  for (int i = 0; i < 30; ++i) items.push_back(item("f" + std::to_string(100 + i) + ".pdf"));
  show(640, 300);
  deliver({section(Category::pdf, items)});
  QScrollBar* bar = list->verticalScrollBar();
  // Any position but the ends would do: from 10, a scroll in either direction would show in the
  // value.
  bar->setValue(10);
  // The row partly under the bottom edge.
  const QPoint bottom(300, viewport()->height() - 5);
  const int last = list->rowAt(bottom);
  ASSERT_GE(last, 0);
  // Confirms that the row really reaches below the viewport. Were it wholly visible, a click that
  // scrolled it into view would go unnoticed.
  ASSERT_GT(list->visualRect(list->rows().index(last)).bottom(), viewport()->height());
  const std::string opened = list->rows().rowID(last);
  QTest::mouseClick(viewport(), Qt::LeftButton, {}, bottom);
  EXPECT_EQ(kit->model->selectedID(), opened);
  // Selecting with the keyboard scrolls the row into view, selecting with the mouse must not: the
  // row would move from under the pointer and the second click of a double click would hit another
  // one.
  EXPECT_EQ(bar->value(), 10);
  EXPECT_TRUE(index(opened).data(RowRole::selected).toBool());
  // The item is entered as present before it is opened; `second` is true when it was not in the
  // set already.
  ASSERT_TRUE(kit->files.present.insert(opened).second);
  QTest::mouseDClick(viewport(), Qt::LeftButton, {}, bottom);
  // A double click also contains ordinary presses, yet the file manager must be asked to open just
  // once.
  EXPECT_EQ(kit->files.calls, Strings{"open " + opened});
  // A press on a header selects nothing.
  bar->setValue(0);
  // With the bar at 0, a point 5 pixels down lies in the first header, and the selection stays
  // where it was.
  QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(300, 5));
  EXPECT_EQ(kit->model->selectedID(), opened);
}

TEST_F(ResultsListTest, DraggingCarriesTheFileUrlByteForByte) {
  // The two bytes are not valid UTF-8. The hex escape ends at "#", which is not a hex digit, so
  // the bytes are exactly ff and fe.
  const std::string invalid = "/srv/a folder/\xff\xfe#x.pdf";
  std::unique_ptr<QMimeData> data = FileDrag::data(invalid);
  ASSERT_EQ(data->urls().size(), 1);
  // The space becomes %20 and the raw bytes %FF%FE. The "#" has to become %23, as it would
  // otherwise start the fragment of the URL and cut the path off there.
  EXPECT_EQ(data->urls().front().toEncoded().toStdString(), "file:///srv/a%20folder/%FF%FE%23x.pdf");
  const std::string plain = "/srv/ü/r.pdf";
  EXPECT_EQ(FileDrag::data(plain)->urls().front().toLocalFile().toStdString(), plain);
  // An empty path yields no URL at all, and not one that points at some folder.
  EXPECT_TRUE(FileDrag::data("")->urls().isEmpty());
}

TEST_F(ResultsListTest, ARowCarriesItsPathBytesAsTheyAreForItsDrag) {
  ResultItem i = item("x.pdf");
  // Just the id gets the bad bytes, the shown name stays x.pdf. The role must therefore take the
  // path from the id.
  i.id = places + "/dir/bad\xff\xfe\xc3name.pdf";
  show();
  deliver({section(Category::pdf, {i})});
  // Read as bytes on purpose: a QString would replace the invalid ones and the comparison below
  // could not hold.
  const QByteArray bytes = index(i.id).data(RowRole::path).toByteArray();
  EXPECT_EQ(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), i.id);
  // Headers drag nothing out.
  EXPECT_TRUE(list->rows().index(0).data(RowRole::path).isNull());
}

// ---- The item menu --------------------------------------------------------------------------------

TEST_F(ResultsListTest, MenuEntriesOfAFileAndOfAFolder) {
  std::string pinnedDir = folders.dir("places/dir");
  // This is the folder the file lies in, so the file's menu offers to unpin it. The folder `sub`
  // has not been pinned, and its own menu offers to pin `sub` itself, not the folder around it.
  kit->tracker->pin(pinnedDir);
  ResultItem file = item("a.pdf");
  // Each copy gets its own entry after a separator, in the order of this list. The folder has no
  // copies, and its menu ends with Copy Path.
  file.copies = {folders.dir("copy1"), folders.dir("copy2")};
  ResultItem dir = item("sub", Category::folder);
  show(640, 1000);
  deliver({section(std::nullopt, {dir}), section(Category::pdf, {file})});
  std::unique_ptr<ItemMenu> fileMenu = list->makeMenu(row(file.id));
  const std::string dirName = FolderTracker::displayName(pinnedDir);
  EXPECT_EQ(menuTexts(*fileMenu),
            (std::vector<QString>{"Open", "Show in File Manager", "Go to Enclosing Folder", "Preview", "-",
                                  "Unpin " + shownName(dirName), "Copy Path", "-",
                                  "Show Copy in " + shownName(FolderTracker::crumbs(file.copies[0])),
                                  "Show Copy in " + shownName(FolderTracker::crumbs(file.copies[1]))}));
  std::unique_ptr<ItemMenu> dirMenu = list->makeMenu(row(dir.id));
  EXPECT_EQ(menuTexts(*dirMenu),
            (std::vector<QString>{"Go to Folder", "Open in New Window", "Preview", "-",
                                  "Pin " + shownName(FolderTracker::displayName(dir.id)), "Copy Path"}));
  for (QAction* a : fileMenu->actions()) EXPECT_TRUE(a->isEnabled());
}

struct MenuActionCase {
  const char* name;
  bool folder;
  const char* entry;
  // A function and not a text, because the expected call contains the item's path, which is known
  // only when the test runs.
  std::function<std::string(const ResultItem&)> call;  // what the file manager is asked, "" for nothing
};

class MenuActions : public ResultsListTest, public ::testing::WithParamInterface<MenuActionCase> {};

TEST_P(MenuActions, EachEntryAsksTheFileManager) {
  const MenuActionCase& c = GetParam();
  folders.dir("places/dir/sub");
  ResultItem i = c.folder ? item("sub", Category::folder) : item("a.pdf");
  // Marks the target as there for the file manager the kit provides.
  kit->files.present.insert(i.id);
  kit->model->prepare(true);  // the file manager was in front
  kit->advance(0);
  show();
  deliver({section(c.folder ? Category::folder : Category::pdf, {i})});
  std::unique_ptr<ItemMenu> menu = list->makeMenu(row(i.id));
  trigger(*menu, c.entry);
  // The comparison takes in the whole list of calls, so a second request would fail as well as a
  // wrong one.
  EXPECT_EQ(kit->files.calls, Strings{c.call(i)});
  // After each of these entries the panel hides, and once is enough.
  EXPECT_EQ(kit->panel.hides, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuActions,
    ::testing::Values(
        MenuActionCase{"GoToFolder", true, "Go to Folder", [](const ResultItem& i) { return "go " + i.id + " front"; }},
        MenuActionCase{"OpenInNewWindow", true, "Open in New Window",
                       [](const ResultItem& i) { return "go " + i.id + " window"; }},
        MenuActionCase{"Open", false, "Open", [](const ResultItem& i) { return "open " + i.id; }},
        MenuActionCase{"ShowInFileManager", false, "Show in File Manager",
                       [](const ResultItem& i) { return "reveal " + i.id + " front"; }},
        MenuActionCase{"GoToEnclosingFolder", false, "Go to Enclosing Folder",
                       [](const ResultItem& i) { return "go " + i.folder + " front"; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultsListTest, PreviewPinAndCopyPathFromTheMenu) {
  ResultItem a = item("a.pdf"), b = item("b.pdf");
  const std::string dir = folders.dir("places/dir");
  show();
  deliver({section(Category::pdf, {a, b})});
  // The menu is a temporary that lives until the end of this statement, so it is still there while
  // its entry acts.
  trigger(*list->makeMenu(row(b.id)), "Preview");
  // The first row was selected until now. Preview has to move the selection to its own row before
  // it toggles the preview, or the wrong file would be shown.
  EXPECT_EQ(kit->model->selectedID(), b.id);
  EXPECT_EQ(kit->panel.previewToggles, 1);
  const QString name = shownName(FolderTracker::displayName(dir));
  trigger(*list->makeMenu(row(b.id)), "Pin " + name);
  // Both files lie in this folder, so pinning it from b's menu makes a's menu offer Unpin with the
  // same name.
  EXPECT_EQ(kit->tracker->pinned(), Strings{dir});
  // The menu's entry says its folder: no notice.
  EXPECT_EQ(kit->model->notice(), std::nullopt);
  trigger(*list->makeMenu(row(a.id)), "Unpin " + name);
  EXPECT_TRUE(kit->tracker->pinned().empty());
  EXPECT_EQ(kit->model->notice(), std::nullopt);
  trigger(*list->makeMenu(row(a.id)), "Copy Path");
  EXPECT_EQ(kit->clipboard.texts, Strings{a.id});
  EXPECT_EQ(kit->model->notice(), "Path copied");
}

TEST_F(ResultsListTest, ShowCopyRevealsAPresentCopyAndReportsAMissingOneWithThePanelKept) {
  ResultItem i = item("a.pdf");
  const std::string present = folders.dir("present");
  const std::string missing = folders.path("unplugged/a.pdf");
  // The missing copy comes first, so the entry of the present one has to find its own path and
  // cannot simply take the first.
  i.copies = {missing, present};
  show();
  deliver({section(Category::pdf, {i})});
  trigger(*list->makeMenu(row(i.id)), "Show Copy in " + shownName(FolderTracker::crumbs(missing)));
  // The failed entry leaves the panel up: a notice in a hidden panel would not be read.
  EXPECT_EQ(kit->model->notice(), "That item is not available.");
  EXPECT_TRUE(kit->files.calls.empty());
  EXPECT_EQ(kit->panel.hides, 0);
  EXPECT_TRUE(kit->panel.shown);
  trigger(*list->makeMenu(row(i.id)), "Show Copy in " + shownName(FolderTracker::crumbs(present)));
  // This test does not call prepare(true) as MenuActions does, and the request ends in “viewer”
  // where it ends in “front” there.
  EXPECT_EQ(kit->files.calls, Strings{"reveal " + present + " viewer"});
  EXPECT_EQ(kit->panel.hides, 1);
}

// ---- Size: laziness, scrolling --------------------------------------------------------------------

// Pictures whose requests the test answers itself.
struct HeldPictures {
  // `asked` and `answers` grow together: answers[i] is the callback for the path asked[i]. A
  // request stays open until the test calls its callback.
  std::vector<std::string> asked;
  std::vector<std::function<void(std::optional<QImage>)>> answers;
  // The thumbnail function keeps a pointer to this object, so it must stay where it is for as long
  // as a list built with it may paint.
  ThumbView::Source source() {
    ThumbView::Source s;
    s.cached = [](const std::string&, double) { return std::optional<QImage>(); };
    s.thumbnail = [this](const std::string& path, double, std::function<void(std::optional<QImage>)> done) {
      asked.push_back(path);
      answers.push_back(std::move(done));
    };
    s.kindIcon = ThumbView::sharedSource().kindIcon;
    s.appIcon = [](const std::string&) { return std::optional<QIcon>(); };
    return s;
  }
};

TEST_F(ResultsListTest, NineteenExpandedSectionsOf400PaintOnlyTheRowsOnScreen) {
  HeldPictures pictures;
  // Built here and not with show(), which would give the list pictures that are answered at once.
  list = std::make_unique<ResultsList>(*kit->model, *kit->actions, kit->status, *kit->hub, nullptr, pictures.source());
  list->resize(640, 420);
  list->show();
  QApplication::processEvents();
  // 400 items with a total of 400 in each section: nothing is held back, and the result is
  // expanded besides, so the rows are items and headers alone.
  answer(everyKind(400, 400), true);
  kit->model->setChips({Chip::tag(AppTag::whatsapp)});
  kit->advance(0);
  // 19 × 400 = 7,600 ids. The headers come on top of that as rows of the model but have no ids
  // here.
  ASSERT_EQ(list->rowIDs().size(), 19u * 400u);
  EXPECT_EQ(headerRows().size(), 19u);
  // Nothing is built per row: the viewport holds only the (hidden) no-results view.
  EXPECT_EQ(viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
  // The division gives the whole rows that fit and drops the rest; the two extra ones allow for
  // rows cut at the top and at the bottom edge.
  const std::size_t fits = 420 / RowDelegate::kItemHeight + 2;
  repaint();
  EXPECT_LE(list->paintedRows().size(), fits);
  // Without this, a list that painted nothing would pass the upper bound.
  EXPECT_FALSE(list->paintedRows().empty());
  QScrollBar* bar = list->verticalScrollBar();
  // Scrolling paints the rows coming on screen, and only those ask for their pictures.
  std::size_t painted = list->paintedRows().size();
  for (int value : {bar->maximum() / 3, bar->maximum() / 2, bar->maximum()}) {
    bar->setValue(value);
    repaint();
    const std::vector<int>& rows = list->paintedRows();
    EXPECT_LE(rows.size(), fits);
    ASSERT_FALSE(rows.empty());
    painted += rows.size();
    for (int r : rows) {
      // rowRect() counts from the top of the whole list, not of the viewport, so the visible part
      // runs from `value` to `value` plus the viewport's height. Each painted row must reach into
      // that range.
      const QRect at = list->rowRect(r);
      EXPECT_LT(at.top(), value + viewport()->height());
      EXPECT_GT(at.bottom(), value);
    }
  }
  // With the bar at its end, the last row of the model must be the last one painted.
  EXPECT_EQ(list->paintedRows().back(), list->rows().rowCount() - 1);
  // The layouts kept for painting again are those of the rows in view.
  EXPECT_LE(list->rowDelegate().keptRows(), fits);
  EXPECT_GT(list->rowDelegate().keptRows(), 0u);
  // `painted` adds up the rows of the four paints and counts headers and repeated rows as well.
  // Requests may not exceed it, which they would by thousands if rows out of view asked too.
  EXPECT_LE(pictures.asked.size(), painted);
  EXPECT_GT(pictures.asked.size(), 0u);
  // The header of the section under the top edge is pinned there.
  bar->setValue(bar->maximum() / 2 + 7);
  // The first pixel line clear of the pinned header, hence a row the user sees right below it. The
  // pinned header must be the one of that row's section.
  const int top = list->rowAt(QPoint(10, list->headerHeight() + 1));
  std::optional<RowListView::Pinned> pinned = list->pinnedHeader();
  ASSERT_TRUE(pinned.has_value());
  EXPECT_EQ(pinned->rect.top(), 0);
  EXPECT_EQ(list->rows().section(pinned->row), list->rows().section(top));
  // The pinned header covers the rows passing under it, so a point on it has to give the header
  // and not the row below.
  EXPECT_EQ(list->rowAt(QPoint(10, 2)), pinned->row);
}

TEST_F(ResultsListTest, AnArrivingPictureRepaintsOnlyItsRowAndALateOneIsDropped) {
  HeldPictures pictures;
  list = std::make_unique<ResultsList>(*kit->model, *kit->actions, kit->status, *kit->hub, nullptr, pictures.source());
  list->resize(640, 420);
  list->show();
  QApplication::processEvents();
  deliver({section(Category::pdf, {item("a.pdf"), item("b.pdf"), item("c.pdf")})});
  repaint();
  // Painting is what asks, row by row from the top, so the index into `answers` follows the order
  // of the rows: 0 for a.pdf, 1 for b.pdf, 2 for c.pdf.
  ASSERT_EQ(pictures.asked, (Strings{places + "/dir/a.pdf", places + "/dir/b.pdf", places + "/dir/c.pdf"}));
  // Painting again asks for nothing more.
  repaint();
  // The three requests are still open, so a repaint must not repeat them.
  EXPECT_EQ(pictures.asked.size(), 3u);
  QSignalSpy changed(&list->rows(), &QAbstractItemModel::dataChanged);
  QImage red(68, 68, QImage::Format_ARGB32);
  red.fill(Qt::red);
  const QImage before = paint(places + "/dir/b.pdf");
  // Answers the request for b.pdf, the middle one, so that a repaint of its neighbours would be
  // noticed.
  pictures.answers[1](red);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), row(places + "/dir/b.pdf"));
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), row(places + "/dir/b.pdf"));
  // The signal names the picture's role alone, so the view learns that the texts of the row are as
  // they were.
  EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{Qt::DecorationRole});
  EXPECT_NE(paint(places + "/dir/b.pdf"), before);
  EXPECT_EQ(index(places + "/dir/b.pdf").data(Qt::DecorationRole).value<QImage>().pixel(3, 3), red.pixel(3, 3));
  // A picture asked for by an older result changes nothing of the new one.
  deliver({section(Category::pdf, {item("a.pdf"), item("c.pdf")})}, "other");
  changed.clear();
  // This request was made for c.pdf under the previous result. The new result contains c.pdf too,
  // so matching the path is not enough: the answer has to belong to the current result.
  pictures.answers[2](red);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_NE(index(places + "/dir/c.pdf").data(Qt::DecorationRole).userType(), QMetaType::QImage);
}

TEST_F(ResultsListTest, ARowWhosePictureCameBackEmptyAsksAgainOnlyAfterLeavingTheView) {
  HeldPictures pictures;
  list = std::make_unique<ResultsList>(*kit->model, *kit->actions, kit->status, *kit->hub, nullptr, pictures.source());
  list->resize(640, 300);
  list->show();
  QApplication::processEvents();
  std::vector<ResultItem> items;
  // Forty rows are far more than 300 pixels hold, so the first can leave the view altogether.
  for (int i = 0; i < 40; ++i) items.push_back(item("p" + std::to_string(100 + i) + ".pdf"));
  deliver({section(Category::pdf, items)});
  repaint();
  const std::string first = items.front().id;
  ASSERT_EQ(pictures.asked.front(), first);
  // Remembered to show at the end that the rows further down asked as well.
  const std::size_t asked = pictures.asked.size();
  // No picture for it (none to be had, or dropped for newer requests).
  pictures.answers.front()(std::nullopt);
  // Drawn again while it stays in view: no new request.
  QScrollBar* bar = list->verticalScrollBar();
  // Ten pixels make the list paint anew while the first row stays in view.
  bar->setValue(10);
  repaint();
  // If an empty answer led to a new request at each paint, a file without a picture would be asked
  // for endlessly while it is in view.
  EXPECT_EQ(std::count(pictures.asked.begin(), pictures.asked.end(), first), 1);
  // Out of view and back: it asks again.
  bar->setValue(bar->maximum());
  repaint();
  bar->setValue(0);
  repaint();
  // One request from the first paint and one from coming back into view; the empty answer was not
  // kept for good.
  EXPECT_EQ(std::count(pictures.asked.begin(), pictures.asked.end(), first), 2);
  // A row whose picture is still coming is not asked for twice.
  const std::string second = items[1].id;
  // The second row left the view and came back just like the first, but its request has not been
  // answered. It is still open and must not be doubled.
  EXPECT_EQ(std::count(pictures.asked.begin(), pictures.asked.end(), second), 1);
  EXPECT_GT(pictures.asked.size(), asked);
}

TEST_F(ResultsListTest, TheNextHeaderPushesThePinnedOneUp) {
  show(640, 200);
  // Three rows in the first section and five in the second, so in a list 200 pixels high the
  // second header can be scrolled past the top edge.
  deliver({section(Category::pdf, {item("a.pdf"), item("b.pdf"), item("c.pdf")}),
           section(Category::word, {item("d.docx", Category::word, "docx"), item("e.docx", Category::word, "docx"),
                                    item("f.docx", Category::word, "docx"), item("g.docx", Category::word, "docx"),
                                    item("h.docx", Category::word, "docx")})});
  std::vector<int> h = headerRows();
  ASSERT_EQ(h.size(), 2u);
  const int headerHeight = list->rowRect(h[0]).height();
  // The total of the first section equals its three items, so no show-all row stands between them
  // and the second header.
  const int secondTop = headerHeight + 3 * RowDelegate::kItemHeight;
  EXPECT_EQ(list->rowRect(h[1]).top(), secondTop);
  // At the top of the list the first header stands in its own place.
  EXPECT_FALSE(list->pinnedHeader().has_value());
  QScrollBar* bar = list->verticalScrollBar();
  bar->setValue(60);
  ASSERT_TRUE(list->pinnedHeader().has_value());
  EXPECT_EQ(list->pinnedHeader()->row, h[0]);
  EXPECT_EQ(list->pinnedHeader()->rect.top(), 0);
  // The second header meets the first: the first goes up with its last row.
  bar->setValue(secondTop - headerHeight / 2);
  ASSERT_TRUE(list->pinnedHeader().has_value());
  // Half a header's height is left above the second header, too little for the first. Were a
  // header 30 pixels high, the second would start 15 pixels down and the first would lie from -15
  // to just before 15, its bottom touching the other's top.
  EXPECT_EQ(list->pinnedHeader()->rect.bottom() + 1 + bar->value(), secondTop);
  EXPECT_LT(list->pinnedHeader()->rect.top(), 0);
  // Past it, the second header is pinned.
  bar->setValue(secondTop + 20);
  // The second header has passed the top edge by 20 pixels and takes over the pinned place.
  EXPECT_EQ(list->pinnedHeader()->row, h[1]);
  // What is painted there is the header, over the rows passing under it (they show through
  // its nearly opaque ground only faintly).
  repaint();
  const QImage frame = viewport()->grab(QRect(0, 0, viewport()->width(), headerHeight)).toImage();
  QStyleOptionViewItem option = list->optionFor(h[1]);
  // The same header painted by itself on a plain ground, for comparison with what the list shows.
  // The image has the size and pixel ratio of the grabbed frame, so pixels can be compared one to
  // one.
  const QImage header = [&] {
    QImage image(frame.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(frame.devicePixelRatio());
    image.fill(list->palette().color(QPalette::Window));
    // The option came with the header's place in the list; here it has to be drawn at the top left
    // of the image.
    option.rect = QRect(0, 0, viewport()->width(), headerHeight);
    QPainter p(&image);
    list->rowDelegate().paint(&p, option, list->rows().index(h[1]));
    return image;
  }();
  ASSERT_EQ(frame.size(), header.size());
  int far = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) {
      const QRgb a = frame.pixel(x, y), b = header.pixel(x, y);
      // Takes the greatest difference among red, green and blue. Up to 16 of 255 passes as the
      // rows showing through; a row's text painted over the header would differ by far more.
      if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 16)
        ++far;
    }
  EXPECT_EQ(far, 0);
}

TEST_F(ResultsListTest, KeyboardMovesScrollAsLittleAsShowsTheRow) {
  show(640, 300);
  // The long result is needed so that the moves below do not run into its end.
  answer(everyKind(400, 400), true);
  kit->model->setChips({Chip::tag(AppTag::whatsapp)});
  kit->advance(0);
  QScrollBar* bar = list->verticalScrollBar();
  EXPECT_EQ(bar->value(), 0);
  for (int i = 0; i < 12; ++i) kit->model->move(1);
  const std::string id = *kit->model->selectedID();
  // The rectangle is measured in the whole list, so the bar's value is added to viewport positions
  // below before they are compared with it.
  const QRect r = list->rowRect(id);
  // Just enough: the selected row's bottom on the bottom edge.
  EXPECT_EQ(bar->value() + list->viewport()->height(), r.bottom() + 1);
  EXPECT_TRUE(index(id).data(RowRole::selected).toBool());
  // Far down, then one up past the header at the top: the row clears the header.
  kit->model->move(3000);
  kit->model->move(-1);
  // Eleven rows up in all lead past the upper end of a view 300 pixels high, so the list has to
  // scroll back.
  kit->model->move(-10);
  const QRect up = list->rowRect(*kit->model->selectedID());
  // The row stops right below the pinned header. Scrolled to the top edge itself, it would be
  // selected but hidden behind the header.
  EXPECT_EQ(bar->value() + list->headerHeight(), up.top());
  // A target that names no row does nothing.
  const int before = bar->value();
  list->scrollToRow("/nowhere");
  EXPECT_EQ(bar->value(), before);
}

struct HitsCase {
  const char* name;
  std::int64_t total;
};

class Hits : public ResultsListTest, public ::testing::WithParamInterface<HitsCase> {};

TEST_P(Hits, TheHeaderAndShowAllRowCountTheWholeSection) {
  show(640, 800);
  std::vector<ResultItem> items;
  // Six items whatever the total is, so both larger cases hold back items and the shown count
  // cannot come from the rows delivered.
  for (int i = 0; i < 6; ++i) items.push_back(item("p" + std::to_string(i) + ".pdf"));
  if (GetParam().total == 0) {
    // Nothing found: no section, no header, the no-results view.
    deliver({});
    EXPECT_TRUE(headerRows().empty());
    EXPECT_NE(list->noResults(), nullptr);
    return;
  }
  deliver({section(Category::pdf, items, GetParam().total)});
  ASSERT_EQ(headerRows().size(), 1u);
  // The header and the show-all row must write the number the same way, grouping included, which
  // is why one text is expected in both.
  const std::string count = countText(GetParam().total);
  EXPECT_EQ(headerCount(0).toStdString(), count);
  EXPECT_EQ(role("all:c3", Qt::DisplayRole).toStdString(), "Show all " + count + " PDF…");
}

INSTANTIATE_TEST_SUITE_P(Cases, Hits,
                         ::testing::Values(HitsCase{"Zero", 0}, HitsCase{"Hundred", 120}, HitsCase{"FourHundredThousand", 400000}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
  const char* name;
  // Raw bytes as they would stand on disk, not necessarily valid UTF-8.
  std::string fileName;
};

class Names : public ResultsListTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(Names, LongRightToLeftAndInvalidNamesDrawCutInTheMiddle) {
  ResultItem i = item("x.pdf");
  // The id keeps the bytes as they are while the name gets them repaired, so the two differ for
  // the invalid case. Drawing goes by the name, dragging by the id.
  i.id = places + "/dir/" + GetParam().fileName;
  // Going through QString puts the replacement character in place of what is not valid UTF-8 and
  // leaves valid names as they are.
  i.name = QString::fromStdString(GetParam().fileName).toStdString();  // shown repaired, as the index gives it
  // Three hundred letters in the middle make the crumbs too long for a row 560 pixels wide, so
  // they are cut in all cases.
  i.crumbs = "places › " + std::string(300, 'c') + " › last folder";
  // A copy with invalid bytes in its path makes the menu built below cope with such a name too.
  i.copies = {places + "/\xff\xfe/x.pdf"};
  show(560, 300);
  deliver({section(Category::pdf, {i})});
  EXPECT_FALSE(paint(i.id).isNull());
  const RowDelegate::Layout l = layoutOf(i.id);
  const QString name = QString::fromStdString(i.name);
  // The name and the crumbs are each an isolate of their own (first-strong isolate … pop).
  ASSERT_EQ(l.shownName.text().front(), QChar(0x2068));
  // Takes off the opening isolate character, and the closing one where there is one, so that the
  // checks below see the name itself.
  const QString shown = l.shownName.text().mid(1).chopped(l.shownName.text().back() == QChar(0x2069) ? 1 : 0);
  // Short names fit and are shown whole; a cut is demanded only from names wider than 300 pixels
  // in the row's font.
  if (QFontMetrics(style::font(13, QFont::Medium)).horizontalAdvance(name) > 300) {
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // First and last character both survive, so the ellipsis stands between them and the extension
    // stays readable.
    EXPECT_EQ(shown.front(), name.front());
    EXPECT_EQ(shown.back(), name.back());
  }
  EXPECT_FALSE(shown.contains(QChar(0x202E))) << "a control is shown, never obeyed";
  // The right-to-left override is replaced by a visible mark. Obeyed, it would display the letters
  // after it backwards and let the name pass for something else.
  if (name.contains(QChar(0x202E))) {
    EXPECT_TRUE(shown.contains(u"‹RLO›"_qs));
  }
  // The crumbs keep their end, the ellipsis at their start inside the isolate.
  EXPECT_TRUE(l.shownCrumbs.text().endsWith(u"last folder\u2069"_qs));
  EXPECT_TRUE(l.shownCrumbs.text().startsWith(u"\u2068\u2026"_qs));
  // Measured with the isolate characters and any ellipsis included, the text must fit the space
  // the layout gives to the name.
  EXPECT_LE(QFontMetrics(style::font(13, QFont::Medium)).horizontalAdvance(l.shownName.text()), l.name.width());
  EXPECT_FALSE(list->makeMenu(row(i.id))->actions().isEmpty());
  // The path the row drags out is the one on disk, byte for byte.
  const QByteArray bytes = index(i.id).data(RowRole::path).toByteArray();
  EXPECT_EQ(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), i.id);
}

// Long has 250 + 8 = 258 characters and TwoHundredFiftyFiveBytes 251 + 4 = 255. Empty has nothing
// in front of its extension. In InvalidUtf8 the last hex escape ends at the "n", so the letters of
// “name” stay letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, Names,
    ::testing::Values(NameCase{"Long", std::string(250, 'a') + "-end.pdf"},
                      NameCase{"RightToLeft", "تقرير المبيعات السنوي للشركة " + std::string(40, 'x') + ".pdf"},
                      NameCase{"InvalidUtf8", "bad\xff\xfe\xc3name.pdf"},
                      NameCase{"TwoHundredFiftyFiveBytes", std::string(251, 'n') + ".pdf"},
                      NameCase{"Empty", ".pdf"},
                      NameCase{"OverrideShownInStoredOrder", "report\u202Egnp.exe.pdf"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Arabic ---------------------------------------------------------------------------------------

TEST_F(ResultsListTest, ArabicMirrorsTheRowsAndLeavesNoEnglishOfItsOwnTexts) {
  ResultItem pdf = item("a.pdf"), vec = item("b.svg", Category::vector, "svg"), png = item("c.png", Category::raster, "png");
  pdf.copies = {folders.dir("copy")};
  vec.isLogo = true;
  ResultItem gone = item("d.pdf");
  gone.connected = false;
  gone.location = "أرشيف";
  ResultItem dir = item("e", Category::folder);
  dir.visits = 2;
  show();
  // Kept as a constant and copied into each delivery, so the English and the Arabic list show the
  // same items.
  const std::vector<ResultSection> sections = {section(std::nullopt, {dir}, 12),
                                               section(Category::pdf, {pdf, gone}, 40),
                                               section(Category::vector, {vec}), section(Category::raster, {png})};
  deliver(sections);
  // Painted before the language changes; the comparison at the end needs this picture.
  const QImage english = paint(pdf.id);
  // Arabic stays on for as long as this object lives, here to the end of the test.
  test::ArabicOn arabic;
  // As in the program: the language switch builds the tree anew.
  show();
  deliver(sections, "report2");
  EXPECT_EQ(list->layoutDirection(), Qt::RightToLeft);

  std::vector<QString> texts;
  for (int r = 0; r < list->rows().rowCount(); ++r) {
    const QModelIndex at = list->rows().index(r);
    if (list->rows().kind(r) == RowKind::header) {
      texts.push_back(at.data(RowRole::title).toString() + " " + at.data(RowRole::count).toString());
      continue;
    }
    if (list->rows().kind(r) == RowKind::showAll) {
      texts.push_back(at.data(Qt::DisplayRole).toString());
      continue;
    }
    // The roles are cast so that the braces hold values of one type. Empty texts are left out:
    // they belong to badges or marks the row does not have.
    for (int textRole : {int(RowRole::trailing), int(RowRole::missingHelp), int(RowRole::copiesText),
                         int(RowRole::logoText), int(RowRole::visitsText), int(RowRole::markText)})
      if (!at.data(textRole).toString().isEmpty()) texts.push_back(at.data(textRole).toString());
    // Headers and show-all rows have gone on to the next round above, so there is an item behind
    // this row.
    const ResultItem& shown = *list->rows().item(r);
    // The names of the user's folders are theirs, not the interface's.
    std::vector<std::string> names = {FolderTracker::displayName(ItemActions::pinFolder(shown))};
    for (const std::string& copy : shown.copies) names.push_back(FolderTracker::crumbs(copy));
    std::unique_ptr<ItemMenu> menu = list->makeMenu(r);
    for (QAction* a : menu->actions()) {
      QString text = a->text();
      // Folder names and crumbs come from the test's own paths and are in Latin letters; left in,
      // they would be taken for English wording of the interface.
      for (const std::string& n : names) text.remove(QString::fromStdString(n));
      texts.push_back(text);
    }
  }
  // Guards the loop below, which would pass without checking anything if no texts had been
  // collected.
  ASSERT_GE(texts.size(), 20u);
  for (const QString& t : texts) EXPECT_TRUE(test::englishLeftIn(t).empty()) << t.toStdString();
  EXPECT_EQ(badge(pdf.id, Badge::mark), "PDF");
  // The expected mark is the translation of “Raster ”, whose key ends in a space; the mark is
  // shown without that space.
  EXPECT_EQ(badge(png.id, Badge::mark), QString::fromStdString(tr("Raster ")).trimmed().toStdString());

  // The thumbnail stands at the right edge, the date at the left.
  const RowDelegate::Layout l = layoutOf(pdf.id);
  const int width = viewport()->width();
  // QRect::right() is the last pixel inside, hence the extra 1: in a viewport 640 wide the picture
  // ends at 625, which leaves 14 free pixels at the right.
  EXPECT_EQ(l.picture.right(), width - 1 - 14);
  EXPECT_EQ(l.trailing.left(), 14);
  ASSERT_FALSE(l.badges.empty());
  EXPECT_EQ(l.badges.front().kind, Badge::copies);
  // Mirrored, the badges stand next to the date and so in the left half.
  EXPECT_LT(l.badges.front().rect.right(), width / 2);
  const QImage arabicRow = paint(pdf.id);
  const qreal dpr = english.devicePixelRatio();
  // The picture's strip runs from 14 to 48 pixels from the row's leading edge. The images are in
  // device pixels, so both bounds are scaled. At a ratio of 1 and a width of 640 the strip is
  // columns 14 to 47 in English and 592 to 625 in Arabic.
  const int a = int(14 * dpr), b = int(48 * dpr), w = english.width();
  // The two ends of the English row must differ, otherwise the equality in the next line could
  // come from two blank strips.
  EXPECT_NE(english.copy(a, 0, b - a, english.height()), english.copy(w - b, 0, b - a, english.height()));
  // Equal without being flipped: the icon moves to the other side but is not itself mirrored.
  EXPECT_EQ(english.copy(a, 0, b - a, english.height()), arabicRow.copy(w - b, 0, b - a, arabicRow.height()));

  // The empty state too, with both of its lines.
  LocationInfo scanning;
  scanning.path = places;
  scanning.name = "المستندات";
  // Both flags are needed, as a place that is not enabled is left out of the line about indexing.
  scanning.enabled = scanning.scanning = true;
  kit->status.setLocations({scanning});
  deliver({}, "zzz");
  // The chip makes the line about narrowing appear, and the scanning place above the other, so all
  // three texts are there to be checked.
  kit->model->setChips({Chip::cat(Category::pdf)});
  kit->advance(0);
  NoResults* none = list->noResults();
  ASSERT_NE(none, nullptr);
  ASSERT_FALSE(none->narrowedLine().isEmpty());
  ASSERT_FALSE(none->scanningLine().isEmpty());
  // Each line is taken by value because remove() changes it. What is removed is the text the user
  // typed, which the headline quotes and which may well be Latin.
  for (QString line : {none->headline(), none->narrowedLine(), none->scanningLine()})
    EXPECT_TRUE(test::englishLeftIn(line.remove("zzz")).empty()) << line.toStdString();
}

// ---- In the panel ---------------------------------------------------------------------------------

TEST_F(ResultsListTest, ThePanelShowsTheResultsListInTheSearchState) {
  std::unique_ptr<QWidget> panel = showPanel();
  deliver({section(Category::pdf, {item("a.pdf")})});
  auto* view = panel->findChild<SearchView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->showingHome());
  // Looked up inside the slot for results, so a list placed elsewhere in the panel would not pass.
  auto* results = view->resultsSlot()->findChild<ResultsList*>();
  ASSERT_NE(results, nullptr);
  EXPECT_TRUE(results->isVisible());
  EXPECT_EQ(results->rowIDs(), Strings{places + "/dir/a.pdf"});
}

// What a scroll area of the panel shows (the chips, the scopes, the preview) lies on the panel's
// translucent ground: none of them fills its own, which would cover the ground and make Qt paint
// the area twice in a frame that changes something else too.
TEST_F(ResultsListTest, NoScrollAreaOfThePanelFillsItsGround) {
  std::unique_ptr<QWidget> panel = showPanel();
  deliver({section(Category::pdf, {item("a.pdf")})});
  QApplication::processEvents();
  int areas = 0;
  for (QScrollArea* area : panel->findChildren<QScrollArea*>()) {
    // An area without content has no widget whose ground could be checked.
    if (!area->widget()) continue;
    ++areas;
    EXPECT_FALSE(area->widget()->autoFillBackground()) << area->metaObject()->className();
    EXPECT_FALSE(area->viewport()->autoFillBackground()) << area->metaObject()->className();
  }
  // Keeps the loop from passing on nothing: at least three areas with content must have been
  // found.
  EXPECT_GE(areas, 3);
}

TEST_F(ResultsListTest, AMenuStillActsAfterItsRowScrolledAwayAndTheResultWasReplaced) {
  std::vector<ResultItem> items;
  for (int i = 0; i < 40; ++i) items.push_back(item("m" + std::to_string(100 + i) + ".pdf"));
  show(640, 300);
  deliver({section(Category::pdf, items)});
  const std::string first = items.front().id;
  // The menu is made while its row exists and is kept across both changes below.
  std::unique_ptr<ItemMenu> menu = list->makeMenu(row(first));
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  deliver({section(Category::word, {item("w.docx", Category::word, "docx")})}, "other");
  // From here on the item can no longer be looked up in the rows, so the entries have to work from
  // what the menu itself holds.
  ASSERT_EQ(list->rows().rowOf(first), -1);
  trigger(*menu, "Copy Path");
  EXPECT_EQ(kit->clipboard.texts, Strings{first});
  // Entered as present so that Open reaches the file manager and does not end in a notice.
  kit->files.present.insert(first);
  trigger(*menu, "Open");
  EXPECT_EQ(kit->files.calls, Strings{"open " + first});
}

struct LookCase {
  const char* name;
  bool arabic;
  Appearance::Scheme scheme;
};

class Look : public ResultsListTest, public ::testing::WithParamInterface<LookCase> {};

// The whole panel with a result, in both languages and both appearances. With QVN_RENDER_DIR
// set, each picture is also written there as <name>.png, for a person to look at.
TEST_P(Look, ThePanelWithAResultDraws) {
  // The palette belongs to the application, not to this panel, so it is kept here and put back at
  // the end for the tests that follow.
  const QPalette before = QApplication::palette();
  QApplication::setPalette(Appearance::palette(GetParam().scheme));
  std::optional<test::ArabicOn> arabic;
  // Switched on before the panel is built, because the widgets take their texts and direction from
  // the language when they are made. Without emplace() the optional stays empty and the language
  // stays English.
  if (GetParam().arabic) arabic.emplace();
  ResultItem dir = item("Quarterly reports", Category::folder);
  dir.visits = 3;
  ResultItem pdf = item("Annual report 2024 final version for the board.pdf");
  pdf.copies = {folders.dir("Backup/reports"), folders.dir("Shared/reports")};
  ResultItem gone = item("Report archive.pdf");
  gone.connected = false;
  gone.location = "Backup Disk";
  gone.crumbs = "Backup Disk › old › reports";
  ResultItem svg = item("report-logo.svg", Category::vector, "svg");
  svg.isLogo = true;
  ResultItem png = item("report cover.png", Category::raster, "png");
  ResultItem rtl = item("تقرير المبيعات.docx", Category::word, "docx");
  std::unique_ptr<QWidget> panel = showPanel(980, 600);
  deliver({section(std::nullopt, {dir}, 14), section(Category::pdf, {pdf, gone}, 120), section(Category::vector, {svg}),
           section(Category::raster, {png}), section(Category::word, {rtl})});
  // Moves the selection one row on from where the result put it, so the picture shows a highlight
  // away from the first row.
  kit->model->move(1);
  QApplication::processEvents();
  const QImage picture = panel->grab().toImage();
  EXPECT_FALSE(picture.isNull());
  if (const char* out = std::getenv("QVN_RENDER_DIR")) {
    EXPECT_TRUE(picture.save(QString::fromUtf8(out) + "/results-" + GetParam().name + ".png"));
  }
  // The panel goes before the palette is put back, so it does not have to restyle itself for a
  // change nobody will see.
  panel.reset();
  QApplication::setPalette(before);
}

INSTANTIATE_TEST_SUITE_P(Cases, Look,
                         ::testing::Values(LookCase{"EnglishLight", false, Appearance::Scheme::light},
                                           LookCase{"EnglishDark", false, Appearance::Scheme::dark},
                                           LookCase{"ArabicLight", true, Appearance::Scheme::light},
                                           LookCase{"ArabicDark", true, Appearance::Scheme::dark}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvn

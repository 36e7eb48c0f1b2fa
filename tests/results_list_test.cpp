// The results list over a real search model whose searches the test answers with results of
// its own making: the no-results lines, the show-all rows and their clicks, the section
// headers in logo mode, the badges and the date of the rows, dimming, hover and selection,
// the item menu and what each entry does, laziness and scrolling over an expanded result of
// 19 sections of 400 items, results of 0 and 400,000 hits, awkward names, Arabic and mirroring.
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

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
#include "tests/support/HomeViewsKit.h"
#include "tests/support/ModelKit.h"
#include "views/Style.h"
#include "views/Appearance.h"
#include "views/FileDrag.h"
#include "views/FormatBadge.h"
#include "views/ItemMenu.h"
#include "views/NoResults.h"
#include "views/PanelContent.h"
#include "views/Pill.h"
#include "views/ResultRow.h"
#include "views/ResultsList.h"
#include "views/SearchView.h"
#include "views/SectionHeader.h"
#include "views/ShowAllRow.h"
#include "views/ThumbView.h"
#include "views/TickPill.h"

namespace qvn {
namespace {

using test::HomeFolder;
using test::ModelKit;
using Strings = std::vector<std::string>;

// Three different times, so a date taken from the wrong field cannot match by chance.
constexpr double kModified = 1.6e9, kCreated = 1.5e9, kAdded = 1.4e9;

// Writes a separator as a dash, so the grouping of a menu is compared along with its entries.
std::vector<QString> menuTexts(QMenu& menu) {
  std::vector<QString> texts;
  for (QAction* a : menu.actions()) texts.push_back(a->isSeparator() ? "-" : a->text());
  return texts;
}

// Runs a real model from ModelKit over a temporary home folder and answers its searches with
// `next`. A test calls show to build the list, then deliver, which fills `next` and types a text
// so that a search picks it up. The helpers row and headerTitles read the list that show built, so
// they need that call first.
class ResultsListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is made.
    test::widgetApp();
    Defaults::reload();
    // Clears what an earlier test may have stored, so a sort order or a search place does not
    // carry over.
    for (const char* key : {"sort", "scope"}) Defaults::remove(key);
    Lang::setNoSave(true);
    Lang::shared().setAr(false);
    // Made before the kit, which is built over this folder; item() uses it as the start of its
    // paths too.
    places = folders.dir("places");
    kit = std::make_unique<ModelKit>(Strings{places}, folders.root());
    // The lock pairs with the one in answer(): the test writes `next`, while this function reads
    // it on whichever thread runs the search.
    kit->answer = [this](const SearchRequest& request) {
      std::lock_guard lock(mutex);
      SearchResult r = next;
      // A chip on expands the result, as the search does.
      if (!request.chips.empty()) r.expanded = true;
      return r;
    };
    // Comes after the answer function is in place, so no search can run without one.
    kit->start();
  }
  void TearDown() override {
    // The list was built on the kit's model, tracker, status and hub, so it has to go first.
    list.reset();
    kit.reset();
    // A picture the panel's own thumbnail service answers after the test lands here.
    static ManualLoop afterwards;
    // The loop is static so that it outlives this fixture and can still take what is posted later.
    MainLoop::setMain(&afterwards);
    Lang::shared().setAr(false);
  }

  // Pictures without the thumbnail service: nothing cached, every request answered at once
  // with nothing, the kind icons as the program has them.
  static ThumbView::Source noPictures() {
    ThumbView::Source s;
    s.cached = [](const std::string&, double) { return std::optional<QImage>(); };
    // Calls done before it returns, so no picture can arrive later and change a row between two
    // grabs that a test compares.
    s.thumbnail = [](const std::string&, double, std::function<void(std::optional<QImage>)> done) { done({}); };
    s.kindIcon = ThumbView::sharedSource().kindIcon;
    s.appIcon = [](const std::string&) { return std::optional<QIcon>(); };
    return s;
  }

  // An item in places/dir: a file unless `cat` is folder.
  ResultItem item(const std::string& name, Category cat = Category::pdf, const std::string& ext = "pdf") {
    // Fills in a record only; no file is made. A test whose action needs the item to be there adds
    // its id to kit->files.present.
    ResultItem i;
    i.folder = places + "/dir";
    i.id = i.folder + "/" + name;
    i.name = name;
    i.isDir = cat == Category::folder;
    i.cat = cat;
    i.ext = i.isDir ? "" : ext;
    i.modified = kModified;
    i.created = kCreated;
    i.added = kAdded;
    i.location = "places";
    i.crumbs = "places › dir";
    i.connected = true;
    return i;
  }
  // A negative total stands for a complete section, whose count is the number of its items. A
  // total above that number is what brings up the show-all row, as long as the result is not
  // expanded.
  static ResultSection section(std::optional<Category> cat, std::vector<ResultItem> items, std::int64_t total = -1) {
    ResultSection s;
    s.cat = cat;
    // Reads the size of items before the next line moves the vector away.
    s.total = total < 0 ? static_cast<std::int64_t>(items.size()) : total;
    s.items = std::move(items);
    return s;
  }
  // The next search answers with these sections.
  void answer(std::vector<ResultSection> sections, bool expanded = false) {
    std::lock_guard lock(mutex);
    // Starts from a blank result, so nothing of an earlier answer stays behind.
    next = SearchResult{};
    next.sections = std::move(sections);
    next.expanded = expanded;
  }
  // Types `text` and lets the search answer with `sections`.
  void deliver(std::vector<ResultSection> sections, const std::string& text = "report") {
    // The answer has to be ready first, because typing is what sets off the search that takes it.
    answer(std::move(sections));
    kit->type(text);
  }
  // Builds a new list and drops the one before it, so rows and headers fetched earlier must not be
  // used after a second call. Processing the events settles the layout before a test asks for
  // geometry or pictures.
  ResultsList& show(int width = 640, int height = 420) {
    list = std::make_unique<ResultsList>(*kit->model, *kit->tracker, kit->status, *kit->hub, nullptr, noPictures());
    list->resize(width, height);
    list->show();
    QApplication::processEvents();
    return *list;
  }
  // Throws because gtest's fatal assertions work only in functions that return void. gtest reports
  // the exception as a failure of the test, and the message names the row.
  ResultRow& row(const std::string& id) {
    ResultRow* r = list->resultRow(id);
    if (!r) throw std::runtime_error("no row " + id);
    return *r;
  }
  void trigger(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
      if (a->text() == text) {
        a->trigger();
        return;
      }
    // Reached only when no entry matched. The failure is recorded and the test goes on, so its
    // later checks are reported as well.
    ADD_FAILURE() << "no menu entry " << text.toStdString();
  }
  std::vector<QString> headerTitles() {
    std::vector<QString> titles;
    for (SectionHeader* h : list->headers()) titles.push_back(h->title());
    return titles;
  }

  // Every kind, `perKind` items each.
  std::vector<ResultSection> everyKind(int perKind, std::int64_t total) {
    // All items share the folder places/dir, so the kind and the number in each name keep their
    // ids apart. `total` is given to each section as its count, independent of perKind.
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
  std::unique_ptr<ModelKit> kit;
  std::unique_ptr<ResultsList> list;
  std::mutex mutex;
  // Read by the search and written by the test, so both sides hold `mutex` while they touch it.
  SearchResult next;
};

// ---- No results ----------------------------------------------------------------------------------

struct NoResultsCase {
  const char* name;
  const char* text;
  bool pdfChip;
  bool thisMac;
  bool scanning;
  const char* headline;
  // Expected when a chip or a search place is on. A text alone never counts as narrowing, and
  // neither does a scan in progress.
  bool narrowed;
};

// Adds a parameter to the fixture; the other tables in this file are attached in the same way.
class NoResultsLines : public ResultsListTest, public ::testing::WithParamInterface<NoResultsCase> {};

TEST_P(NoResultsLines, HeadlineAndTheLinesOfWhatNarrowsAndWhatIsStillComing) {
  const NoResultsCase& c = GetParam();
  if (c.scanning) {
    LocationInfo a, b, off;
    a.path = places;
    a.name = "docs";
    b.path = folders.dir("music");
    b.name = "music";
    off.path = folders.dir("off");
    off.name = "off";
    off.enabled = false;
    // All three places are marked as scanning, but `off` stays disabled. The expected line
    // therefore names docs and music only.
    for (LocationInfo* l : {&a, &b, &off}) l->scanning = true;
    a.enabled = b.enabled = true;
    kit->status.setLocations({a, b, off});
  }
  show();
  // Prepared before the scope, the chip and the text are set, since each of them may start a
  // search that takes the answer.
  answer({});
  if (c.thisMac) kit->model->setScope(SearchScope::thisMac());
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
  // Set 60 pixels down in its place.
  EXPECT_EQ(none->geometry().top(), 0);
  // The view begins at the top edge of the list, so the 60 pixels of space above the text are part
  // of its own height.
  EXPECT_GE(none->height(), 60 + 34);
}

// The headline quotes the text exactly as typed, with its spaces. With a chip on and no text there
// is nothing to quote, so it speaks of the kind instead.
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
  // setQuery changes the field at once, while the search waits for kTypingDelay. In between, the
  // empty result still belongs to zzz, and showing it would claim that zzzq had been searched for.
  // After the delay the new answer arrives and the view comes back with the new text.
  EXPECT_EQ(list->noResults(), nullptr);
  kit->advance(SearchModel::kTypingDelay);
  ASSERT_NE(list->noResults(), nullptr);
  EXPECT_EQ(list->noResults()->headline().toStdString(), "Nothing matches “zzzq”");
  // A result with sections never shows it.
  deliver({section(Category::pdf, {item("a.pdf")})}, "zzzqa");
  EXPECT_EQ(list->noResults(), nullptr);
}

// ---- Sections, show-all rows --------------------------------------------------------------------

TEST_F(ResultsListTest, RowsAndShowAllRowsInTheModelsOrder) {
  // High enough for all rows to be on screen at once, as rows outside the view are not built.
  show(640, 2000);
  std::string rec = places + "/dir/r";
  ResultItem r = item("r", Category::folder);
  // The section without a category is the one for recent folders. It has 1 item of 30 and the PDF
  // section 2 of 120, so both end in a show-all row; the Word section is complete with its single
  // item and gets none.
  deliver({section(std::nullopt, {r}, 30), section(Category::pdf, {item("a.pdf"), item("b.pdf")}, 120),
           section(Category::word, {item("c.docx", Category::word, "docx")})});
  // The keyboard moves through the model's order, so a list that showed its rows in another one
  // would make the selection jump.
  EXPECT_EQ(list->rowIDs(), kit->rowIds());
  EXPECT_EQ(list->rowIDs(), (Strings{r.id, "all:recent", places + "/dir/a.pdf", places + "/dir/b.pdf", "all:c3",
                                     places + "/dir/c.docx"}));
  EXPECT_EQ(headerTitles(), (std::vector<QString>{"In your recent folders", "PDF", "Word"}));
  EXPECT_EQ(list->headers()[1]->count(), "120");
  ASSERT_NE(list->showAllRow("all:c3"), nullptr);
  EXPECT_EQ(list->showAllRow("all:c3")->text(), "Show all 120 PDF…");
  EXPECT_EQ(list->showAllRow("all:recent")->text(), "Show all 30 in recent folders…");
}

struct ShowAllCase {
  const char* name;
  std::optional<Category> cat;
  Chip chip;
};

class ShowAllClick : public ResultsListTest, public ::testing::WithParamInterface<ShowAllCase> {};

TEST_P(ShowAllClick, LeavesOnlyTheSectionsChipAndTheExpandedResultHasNoShowAllRow) {
  show(640, 2000);
  ResultItem first = GetParam().cat ? item("a.pdf") : item("r", Category::folder);
  deliver({section(GetParam().cat, {first}, 120), section(Category::word, {item("c.docx", Category::word, "docx")}, 9)});
  // Takes the id from an empty section of the same kind, which gives all:c3 for PDF and all:recent
  // for the section without a category.
  const std::string id = "all:" + ResultSection{GetParam().cat, {}, 0}.id();
  ShowAllRow* all = list->showAllRow(id);
  ASSERT_NE(all, nullptr);
  QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(80, 10));
  // The whole set is compared, so the click must turn on this chip and leave no other one on.
  EXPECT_EQ(kit->model->chips(), std::set<Chip>{GetParam().chip});
  // Lets the search that the click started deliver its answer. The fixture marks that answer as
  // expanded because a chip is on now, and an expanded result has no show-all rows even though the
  // totals are still above the number of items.
  kit->advance(0);
  EXPECT_TRUE(kit->model->result().expanded);
  EXPECT_TRUE(list->builtShowAllRows().empty());
  for (const std::string& rowId : list->rowIDs()) EXPECT_FALSE(rowId.starts_with("all:")) << rowId;
}

INSTANTIATE_TEST_SUITE_P(Cases, ShowAllClick,
                         ::testing::Values(ShowAllCase{"KindSection", Category::pdf, Chip::cat(Category::pdf)},
                                           ShowAllCase{"RecentSection", std::nullopt, Chip::recent()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultsListTest, ASelectedShowAllRowIsHighlightedLikeASelectedRow) {
  show(640, 2000);
  deliver({section(Category::pdf, {item("a.pdf")}, 5)});
  ShowAllRow* all = list->showAllRow("all:c3");
  ASSERT_NE(all, nullptr);
  const QImage plain = all->grab().toImage();
  // The rows are a.pdf and the show-all row. The first is selected as soon as the result arrives,
  // so one step down reaches the second.
  kit->model->move(1);
  EXPECT_TRUE(all->selected());
  // Comparing two pictures shows that the selection changes the drawing, without tying the test to
  // particular colours.
  EXPECT_NE(all->grab().toImage(), plain);
}

struct LogoCase {
  const char* name;
  const char* text;
  bool logosChip;
  std::vector<QString> titles;
};

class LogoHeaders : public ResultsListTest, public ::testing::WithParamInterface<LogoCase> {};

TEST_P(LogoHeaders, PictureKindsAreNamedLogosInLogoMode) {
  show();
  answer({section(Category::vector, {item("v.svg", Category::vector, "svg")}),
          section(Category::raster, {item("r.png", Category::raster, "png")}), section(Category::pdf, {item("p.pdf")}),
          section(Category::design, {item("d.psd", Category::design, "psd")}),
          section(Category::word, {item("w.docx", Category::word, "docx")})});
  if (GetParam().logosChip) kit->model->setChips({Chip::logos()});
  kit->type(GetParam().text);
  EXPECT_EQ(headerTitles(), GetParam().titles);
}

// Logo mode comes either from the word logo in the text or from the chip, with the same outcome.
// The vector, raster, PDF and design sections change their titles, while Word keeps its own.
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
  // Turns the plain PDF item that the test starts from into the item of this case.
  std::function<void(ResultItem&)> make;
  bool logoMode;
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
  c.make(i);
  show();
  // A folder is delivered in the section without a category, like a recent folder. The word logo
  // in the typed text switches the list to logo mode.
  deliver({section(i.isDir ? std::optional<Category>() : i.cat, {i})}, c.logoMode ? "x logo" : "x");
  ResultRow& r = row(i.id);
  // A missing pill is read as an empty text, so one comparison covers both whether the pill is
  // there and what it says.
  EXPECT_EQ(r.copiesPill() ? r.copiesPill()->text().toStdString() : "", c.copies);
  EXPECT_EQ(r.logoPill() != nullptr, c.logo);
  EXPECT_EQ(r.visitsPill() ? r.visitsPill()->text().toStdString() : "", c.visits);
  EXPECT_EQ(r.formatBadge() ? r.formatBadge()->text().toStdString() : "", c.format);
  EXPECT_EQ(r.mark() ? r.mark()->text().toStdString() : "", c.mark);
  // The badges lie between the text and the date, inside the row.
  for (QWidget* badge : std::initializer_list<QWidget*>{r.copiesPill(), r.logoPill(), r.visitsPill(), r.formatBadge(),
                                                         r.mark()})
    if (badge) {
      // The date column is kDateWidth wide and ends 14 pixels before the row's right edge, so a
      // badge has to stop where that column begins.
      EXPECT_LE(badge->geometry().right(), r.width() - 14 - ResultRow::kDateWidth);
      EXPECT_GE(badge->geometry().left(), 58);
    }
}

// Two other paths give "3 copies", because the item itself is counted too. In logo mode the logo
// pill is left out, while the vector or raster mark stays. A file without an extension shows FILE
// as its format, and a folder shows neither a format nor a mark.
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
                    i.isLogo = true;
                  },
                  true, "", false, "", "PNG", "Raster"},
        BadgeCase{"VisitedFolder",
                  [](ResultItem& i) {
                    i.isDir = true;
                    i.cat = Category::folder;
                    i.ext = "";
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
                    i.ext = "";
                  },
                  false, "", false, "", "FILE", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultsListTest, TheCopiesPillListsTheOtherCopiesCrumbsOnePerLine) {
  ResultItem i = item("x.pdf");
  i.copies = {folders.dir("b/c"), folders.dir("d")};
  show();
  deliver({section(Category::pdf, {i})});
  ASSERT_NE(row(i.id).copiesPill(), nullptr);
  // The item's own place is not in the tooltip, only those of the other two copies, in the order
  // of the list.
  EXPECT_EQ(row(i.id).copiesPill()->toolTip().toStdString(),
            FolderTracker::crumbs(i.copies[0]) + "\n" + FolderTracker::crumbs(i.copies[1]));
}

struct DateCase {
  const char* name;
  SortKey sort;
  double date;
};

class DateBySort : public ResultsListTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateBySort, TheDateColumnShowsTheDateOfTheSortOrder) {
  show();
  kit->model->setSort(GetParam().sort);
  deliver({section(Category::pdf, {item("a.pdf")})});
  EXPECT_EQ(row(places + "/dir/a.pdf").dateText().toStdString(), DateText::shortText(GetParam().date));
}

// Sorting by name has no date of its own, so the column shows the modified time as it does for the
// modified order.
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
  ResultRow& r = row(gone.id);
  EXPECT_DOUBLE_EQ(r.opacity(), 0.6);
  // The opacity is checked twice: once as the row reports it and once on the effect through which
  // Qt draws the row.
  auto* dim = qobject_cast<QGraphicsOpacityEffect*>(r.graphicsEffect());
  ASSERT_NE(dim, nullptr);
  EXPECT_DOUBLE_EQ(dim->opacity(), 0.6);
  EXPECT_EQ(r.notConnectedHelp(), "Backup is not connected");
  // A row that is connected has no effect at all, rather than one with full opacity.
  EXPECT_EQ(row(here.id).graphicsEffect(), nullptr);
  EXPECT_EQ(row(here.id).notConnectedHelp(), "");
  // Opening an item on a place that is not connected asks the file manager for nothing and leaves
  // the panel open; the notice is the only outcome.
  QTest::mouseDClick(&r, Qt::LeftButton, {}, QPoint(200, 20));
  EXPECT_TRUE(kit->files.calls.empty());
  EXPECT_EQ(kit->model->notice(), "Backup is not connected.");
  EXPECT_EQ(kit->panel.hides, 0);
}

// ---- Hover, selection, clicks, dragging -----------------------------------------------------------

TEST_F(ResultsListTest, HoverAndSelectionHighlightsTheSelectionWins) {
  show();
  deliver({section(Category::pdf, {item("a.pdf"), item("b.pdf")})});
  // The second row is used because the first is selected already when the result arrives, and the
  // comparison needs a row in its plain state.
  ResultRow& r = row(places + "/dir/b.pdf");
  const QImage plain = r.grab().toImage();
  // Sets the flag directly, so the test does not depend on where the mouse pointer stands.
  r.hover().setValue(true);
  const QImage hovered = r.grab().toImage();
  EXPECT_NE(hovered, plain);
  kit->model->setSelectedID(r.item().id);
  const QImage both = r.grab().toImage();
  r.hover().setValue(false);
  const QImage selected = r.grab().toImage();
  EXPECT_NE(selected, plain);
  // A selected row looks the same with and without hover, so the hover highlight is not laid over
  // that of the selection.
  EXPECT_EQ(both, selected);
}

TEST_F(ResultsListTest, ANewItemInTheRowGetsANewHoverFlag) {
  show();
  deliver({section(Category::pdf, {item("a.pdf")})});
  ResultRow& r = row(places + "/dir/a.pdf");
  // Set by hand, so no mouse event will come to clear it; only the change of item can.
  r.hover().setValue(true);
  deliver({section(Category::pdf, {item("b.pdf")})}, "other");
  // The widget may serve the new item; its hover flag starts false.
  ResultRow& again = row(places + "/dir/b.pdf");
  EXPECT_FALSE(again.hovered());
}

TEST_F(ResultsListTest, AClickSelectsWithoutScrollingADoubleClickOpens) {
  std::vector<ResultItem> items;
  // Thirty rows are more than a view of 300 pixels can show, which leaves room to scroll.
  for (int i = 0; i < 30; ++i) items.push_back(item("f" + std::to_string(100 + i) + ".pdf"));
  show(640, 300);
  deliver({section(Category::pdf, items)});
  QScrollBar* bar = list->verticalScrollBar();
  bar->setValue(10);
  std::vector<ResultRow*> rows = list->builtResultRows();
  ASSERT_GE(rows.size(), 3u);
  // The last built row is the one nearest the bottom edge. If a click scrolled to the selection as
  // the keyboard does, the bar would move here.
  ResultRow* last = rows.back();
  // The click lands 5 pixels below the row's top, because its lower part may lie outside the view.
  QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(300, 5));
  EXPECT_EQ(kit->model->selectedID(), last->item().id);
  EXPECT_EQ(bar->value(), 10);
  EXPECT_TRUE(last->selected());
  const std::string opened = last->item().id;
  ASSERT_TRUE(kit->files.present.insert(opened).second);
  QTest::mouseDClick(last, Qt::LeftButton, {}, QPoint(300, 20));
  // Exactly one call is expected, which also shows that the single click before opened nothing.
  EXPECT_EQ(kit->files.calls, Strings{"open " + opened});
}

TEST_F(ResultsListTest, DraggingCarriesTheFileUrlByteForByte) {
  // The bytes FF and FE are not valid UTF-8 and would be lost in a QString, so the URL has to be
  // made from the path's bytes. The # has to become %23, or the rest of the name would be read as
  // a fragment.
  const std::string invalid = "/srv/a folder/\xff\xfe#x.pdf";
  std::unique_ptr<QMimeData> data = FileDrag::data(invalid);
  ASSERT_EQ(data->urls().size(), 1);
  EXPECT_EQ(data->urls().front().toEncoded().toStdString(), "file:///srv/a%20folder/%FF%FE%23x.pdf");
  const std::string plain = "/srv/ü/r.pdf";
  EXPECT_EQ(FileDrag::data(plain)->urls().front().toLocalFile().toStdString(), plain);
  // An empty path still gives a data object, only one without URLs, so the caller gets no null
  // pointer.
  EXPECT_TRUE(FileDrag::data("")->urls().isEmpty());
}

// ---- The item menu --------------------------------------------------------------------------------

TEST_F(ResultsListTest, MenuEntriesOfAFileAndOfAFolder) {
  std::string pinnedDir = folders.dir("places/dir");
  // This is the folder that item() puts its files in, so the entry for a.pdf reads Unpin. For a
  // folder item the entry is about the folder itself, and sub is not pinned, so it reads Pin.
  kit->tracker->pin(pinnedDir);
  ResultItem file = item("a.pdf");
  file.copies = {folders.dir("copy1"), folders.dir("copy2")};
  ResultItem dir = item("sub", Category::folder);
  show(640, 1000);
  deliver({section(std::nullopt, {dir}), section(Category::pdf, {file})});
  std::unique_ptr<ItemMenu> fileMenu = row(file.id).makeMenu();
  const std::string dirName = FolderTracker::displayName(pinnedDir);
  EXPECT_EQ(menuTexts(*fileMenu),
            (std::vector<QString>{"Open", "Show in File Manager", "Go to Enclosing Folder", "Preview", "-",
                                  QString::fromStdString("Unpin " + dirName), "Copy Path", "-",
                                  QString::fromStdString("Show Copy in " + FolderTracker::crumbs(file.copies[0])),
                                  QString::fromStdString("Show Copy in " + FolderTracker::crumbs(file.copies[1]))}));
  std::unique_ptr<ItemMenu> dirMenu = row(dir.id).makeMenu();
  EXPECT_EQ(menuTexts(*dirMenu),
            (std::vector<QString>{"Go to Folder", "Open in New Window", "Preview", "-",
                                  QString::fromStdString("Pin " + FolderTracker::displayName(dir.id)), "Copy Path"}));
  for (QAction* a : fileMenu->actions()) EXPECT_TRUE(a->isEnabled());
}

struct MenuActionCase {
  const char* name;
  bool folder;
  const char* entry;
  std::function<std::string(const ResultItem&)> call;  // what the file manager is asked, "" for nothing
};

class MenuActions : public ResultsListTest, public ::testing::WithParamInterface<MenuActionCase> {};

TEST_P(MenuActions, EachEntryAsksTheFileManager) {
  const MenuActionCase& c = GetParam();
  folders.dir("places/dir/sub");
  ResultItem i = c.folder ? item("sub", Category::folder) : item("a.pdf");
  kit->files.present.insert(i.id);
  // Goes before the menu is used, since the expected calls that end in "front" rest on it.
  kit->model->prepare(true);  // the file manager was in front
  kit->advance(0);
  show();
  deliver({section(c.folder ? Category::folder : Category::pdf, {i})});
  std::unique_ptr<ItemMenu> menu = row(i.id).makeMenu();
  trigger(*menu, c.entry);
  EXPECT_EQ(kit->files.calls, Strings{c.call(i)});
  // Each of these actions hands over to another program and hides the panel once.
  EXPECT_EQ(kit->panel.hides, 1);
}

// Open in New Window asks for a window even though the file manager was in front. Go to Enclosing
// Folder passes on the item's folder, while Show in File Manager passes on the item itself.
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

TEST_F(ResultsListTest, QuickLookPinAndCopyPathFromTheMenu) {
  ResultItem a = item("a.pdf"), b = item("b.pdf");
  const std::string dir = folders.dir("places/dir");
  show();
  deliver({section(Category::pdf, {a, b})});
  // The menu is a temporary that lives until the end of the whole statement, so it is still there
  // while its entry runs. Preview has to move the selection as well, since a.pdf was the selected
  // row until now.
  trigger(*row(b.id).makeMenu(), "Preview");
  EXPECT_EQ(kit->model->selectedID(), b.id);
  EXPECT_EQ(kit->panel.quickLooks, 1);
  const QString name = QString::fromStdString(FolderTracker::displayName(dir));
  trigger(*row(b.id).makeMenu(), "Pin " + name);
  EXPECT_EQ(kit->tracker->pinned(), Strings{dir});
  // Pinned through b.pdf and unpinned through a.pdf: the entry concerns the folder they share.
  // Each menu is built anew, so its wording follows the current state.
  trigger(*row(a.id).makeMenu(), "Unpin " + name);
  EXPECT_TRUE(kit->tracker->pinned().empty());
  trigger(*row(a.id).makeMenu(), "Copy Path");
  EXPECT_EQ(kit->clipboard.texts, Strings{a.id});
  EXPECT_EQ(kit->model->notice(), "Path copied");
}

TEST_F(ResultsListTest, ShowCopyRevealsAPresentCopyAndReportsAMissingOneWithThePanelKept) {
  ResultItem i = item("a.pdf");
  const std::string present = folders.dir("present");
  const std::string missing = folders.path("unplugged/a.pdf");
  // Only names a place; the copy does not exist there, as on a drive that was unplugged.
  i.copies = {missing, present};
  show();
  deliver({section(Category::pdf, {i})});
  trigger(*row(i.id).makeMenu(), QString::fromStdString("Show Copy in " + FolderTracker::crumbs(missing)));
  EXPECT_EQ(kit->model->notice(), "That item is not available.");
  EXPECT_TRUE(kit->files.calls.empty());
  EXPECT_EQ(kit->panel.hides, 0);
  EXPECT_TRUE(kit->panel.shown);
  trigger(*row(i.id).makeMenu(), QString::fromStdString("Show Copy in " + FolderTracker::crumbs(present)));
  // The copy itself is revealed and not the item of the row, and only this successful request
  // hides the panel.
  EXPECT_EQ(kit->files.calls, Strings{"reveal " + present + " viewer"});
  EXPECT_EQ(kit->panel.hides, 1);
}

// ---- Size: laziness, scrolling --------------------------------------------------------------------

TEST_F(ResultsListTest, NineteenExpandedSectionsOf400BuildOnlyTheRowsOnScreen) {
  show(640, 420);
  answer(everyKind(400, 400), true);
  // No text is typed here; setting a chip is enough to start a search. Which chip it is does not
  // matter, because the kit returns the prepared sections unfiltered.
  kit->model->setChips({Chip::tag(AppTag::whatsapp)});
  kit->advance(0);
  ASSERT_EQ(list->rowIDs().size(), 19u * 400u);
  // Headers are built for all sections, unlike the rows.
  EXPECT_EQ(list->headers().size(), 19u);
  // The rows that fit fully into 420 pixels, plus one that is cut by each edge.
  const std::size_t fits = 420 / ResultRow::kHeight + 2;
  EXPECT_LE(list->builtResultRows().size(), fits);
  QScrollBar* bar = list->verticalScrollBar();
  // Scrolling builds the rows coming on screen and lets the others go.
  for (int value : {bar->maximum() / 3, bar->maximum() / 2, bar->maximum()}) {
    bar->setValue(value);
    std::vector<ResultRow*> rows = list->builtResultRows();
    EXPECT_LE(rows.size(), fits);
    // An empty list of rows would let the loop below pass without checking anything.
    ASSERT_FALSE(rows.empty());
    for (ResultRow* r : rows) {
      // Row positions are measured in the whole scrolled content, where the view covers the strip
      // from value to value plus the viewport's height. A built row has to overlap that strip.
      EXPECT_LT(r->geometry().top(), value + list->viewport()->height());
      EXPECT_GT(r->geometry().bottom(), value);
    }
  }
  // The bar stands at its maximum after the loop, so the last row built has to be the last of all
  // 7,600.
  EXPECT_EQ(list->builtResultRows().back()->item().id, list->rowIDs().back());
  // Rows that were let go are only marked for later deletion. Sending those events by hand carries
  // it out, so the count of child widgets below shows whether rows pile up.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_LE(list->widget()->findChildren<ResultRow*>().size(), static_cast<qsizetype>(fits));
  // The header of the section under the top edge stays at the top.
  const int top = bar->value();
  int atTop = 0;
  for (SectionHeader* h : list->headers())
    if (h->geometry().top() == top) ++atTop;
  EXPECT_EQ(atTop, 1);
}

TEST_F(ResultsListTest, TheNextHeaderPushesThePinnedOneUp) {
  show(640, 200);
  deliver({section(Category::pdf, {item("a.pdf"), item("b.pdf"), item("c.pdf")}),
           section(Category::word, {item("d.docx", Category::word, "docx"), item("e.docx", Category::word, "docx"),
                                    item("f.docx", Category::word, "docx"), item("g.docx", Category::word, "docx"),
                                    item("h.docx", Category::word, "docx")})});
  std::vector<SectionHeader*> h = list->headers();
  ASSERT_EQ(h.size(), 2u);
  const int headerHeight = h[0]->height();
  // Where the second header stands in the content: below the first header and its three rows. The
  // section is complete, so no show-all row comes between.
  const int secondTop = headerHeight + 3 * ResultRow::kHeight;
  QScrollBar* bar = list->verticalScrollBar();
  // 60 lies within the first section, so its header leaves its place at 0 and sticks to the top
  // edge, while the second one stays where it is.
  bar->setValue(60);
  EXPECT_EQ(h[0]->geometry().top(), 60);
  EXPECT_EQ(h[1]->geometry().top(), secondTop);
  // The second header meets the first: the first goes up with its last row.
  bar->setValue(secondTop - headerHeight / 2);
  // At this position only half a header's height is left above the second header, so the first is
  // pushed partly out of the view and ends exactly where the second begins. The + 1 is needed
  // because bottom() of a QRect is the last row of pixels inside it, not the edge below.
  EXPECT_EQ(h[0]->geometry().bottom() + 1, secondTop);
  EXPECT_EQ(h[1]->geometry().top(), secondTop);
  EXPECT_GT(h[1]->y(), h[0]->y());
}

TEST_F(ResultsListTest, KeyboardMovesScrollAsLittleAsShowsTheRow) {
  show(640, 300);
  // Complete and expanded sections, so each step of the selection goes from one item to the next
  // with no show-all row in between.
  answer(everyKind(400, 400), true);
  kit->model->setChips({Chip::tag(AppTag::whatsapp)});
  kit->advance(0);
  QScrollBar* bar = list->verticalScrollBar();
  EXPECT_EQ(bar->value(), 0);
  // The first row is selected at the start, so twelve steps reach the thirteenth, which lies below
  // the bottom edge of a view this low.
  for (int i = 0; i < 12; ++i) kit->model->move(1);
  const std::string id = *kit->model->selectedID();
  const QRect r = list->rowRect(id);
  // Just enough: the selected row's bottom on the bottom edge.
  EXPECT_EQ(bar->value() + list->viewport()->height(), r.bottom() + 1);
  ASSERT_NE(list->resultRow(id), nullptr);
  EXPECT_TRUE(list->resultRow(id)->selected());
  // Far down, then one up past the header at the top: the row clears the header.
  kit->model->move(3000);
  kit->model->move(-1);
  // Ten rows up cross the top edge of the view, so here the list has to scroll back.
  kit->model->move(-10);
  const QRect up = list->rowRect(*kit->model->selectedID());
  // The row stops one header height below the top edge. That strip is covered by the pinned
  // header, so a row aligned with the edge itself would be hidden under it.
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
  for (int i = 0; i < 6; ++i) items.push_back(item("p" + std::to_string(i) + ".pdf"));
  if (GetParam().total == 0) {
    // Nothing found: no section, no header, the no-results view.
    deliver({});
    EXPECT_TRUE(list->headers().empty());
    EXPECT_NE(list->noResults(), nullptr);
    return;
  }
  // Six items stand for a section of 120 or 400,000, so a count taken from the rows at hand would
  // show up as 6.
  deliver({section(Category::pdf, items, GetParam().total)});
  ASSERT_EQ(list->headers().size(), 1u);
  // Taken from countText, so the header and the show-all row have to write the number in the same
  // form.
  const std::string count = countText(GetParam().total);
  EXPECT_EQ(list->headers()[0]->count().toStdString(), count);
  ASSERT_NE(list->showAllRow("all:c3"), nullptr);
  EXPECT_EQ(list->showAllRow("all:c3")->text().toStdString(), "Show all " + count + " PDF…");
}

INSTANTIATE_TEST_SUITE_P(Cases, Hits,
                         ::testing::Values(HitsCase{"Zero", 0}, HitsCase{"Hundred", 120}, HitsCase{"FourHundredThousand", 400000}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
  const char* name;
  std::string fileName;
};

class Names : public ResultsListTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(Names, LongRightToLeftAndInvalidNamesDrawCutInTheMiddle) {
  ResultItem i = item("x.pdf");
  // The id keeps the raw bytes, since they are what names the file. The name is only for display:
  // going through QString replaces invalid bytes, after which it could no longer be used to find
  // the file.
  i.id = places + "/dir/" + GetParam().fileName;
  i.name = QString::fromStdString(GetParam().fileName).toStdString();  // shown repaired, as the index gives it
  // 300 letters between two short parts are too wide for a list of 560 pixels, so the crumbs have
  // to be cut and both checks at the end apply.
  i.crumbs = "places › " + std::string(300, 'c') + " › last folder";
  i.copies = {places + "/\xff\xfe/x.pdf"};
  show(560, 300);
  deliver({section(Category::pdf, {i})});
  ResultRow& r = row(i.id);
  EXPECT_FALSE(r.grab().isNull());
  const QString name = QString::fromStdString(i.name);
  const QString shown = r.shownName();
  // Only a name wider than 300 pixels in this font is expected to be cut. A short one such as .pdf
  // may be drawn whole, and then there is no ellipsis to look for.
  if (QFontMetrics(style::font(13, QFont::Medium)).horizontalAdvance(name) > 300) {
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // The cut is in the middle, so the first and the last character both survive and the extension
    // stays readable.
    EXPECT_EQ(shown.front(), name.front());
    EXPECT_EQ(shown.back(), name.back());
  }
  // The crumbs keep their end.
  EXPECT_TRUE(r.shownCrumbs().endsWith("last folder"));
  // The crumbs are cut at the front instead, because the innermost folder at their end says most
  // about where the item is.
  EXPECT_TRUE(r.shownCrumbs().startsWith(QChar(0x2026)));
  // The menu has to be built even though the copy's path holds bytes that are not valid UTF-8.
  EXPECT_FALSE(r.makeMenu()->actions().isEmpty());
}

// In the InvalidUtf8 name the byte C3 announces a character of two bytes, which the letter n does
// not continue. The FF and FE before it are not valid anywhere in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, Names,
    ::testing::Values(NameCase{"Long", std::string(250, 'a') + "-end.pdf"},
                      NameCase{"RightToLeft", "تقرير المبيعات السنوي للشركة " + std::string(40, 'x') + ".pdf"},
                      NameCase{"InvalidUtf8", "bad\xff\xfe\xc3name.pdf"},
                      NameCase{"Empty", ".pdf"}),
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
  // Chosen to bring up as many of the interface's texts as possible: show-all rows, pills for
  // copies, logos and visits, marks, and the help text of a place that is not connected.
  const std::vector<ResultSection> sections = {section(std::nullopt, {dir}, 12),
                                               section(Category::pdf, {pdf, gone}, 40),
                                               section(Category::vector, {vec}), section(Category::raster, {png})};
  deliver(sections);
  // Kept for the comparison of the thumbnails at the end; the row itself is gone after the second
  // show.
  const QImage english = row(pdf.id).grab().toImage();
  test::ArabicOn arabic;
  // As in the program: the language switch builds the tree anew.
  show();
  deliver(sections, "report2");
  EXPECT_EQ(list->layoutDirection(), Qt::RightToLeft);

  // Gathers the texts that the interface words itself: titles, counts, dates, pills, marks and
  // menu entries. The names of the items are left out, as they belong to the user.
  std::vector<QString> texts;
  for (SectionHeader* h : list->headers()) texts.push_back(h->title() + " " + h->count());
  for (ShowAllRow* s : list->builtShowAllRows()) texts.push_back(s->text());
  for (ResultRow* r : list->builtResultRows()) {
    texts.push_back(r->dateText());
    texts.push_back(r->notConnectedHelp());
    for (Pill* p : {r->copiesPill(), r->logoPill(), r->visitsPill()})
      if (p) texts.push_back(p->text());
    if (r->mark()) texts.push_back(r->mark()->text());
    // The names of the user's folders are theirs, not the interface's.
    std::vector<std::string> names = {FolderTracker::displayName(ItemMenu::pinFolder(r->item()))};
    for (const std::string& copy : r->item().copies) names.push_back(FolderTracker::crumbs(copy));
    std::unique_ptr<ItemMenu> menu = r->makeMenu();
    for (QAction* a : menu->actions()) {
      QString text = a->text();
      // An entry such as the one for pinning mixes the interface's words with a folder's name.
      // With the name cut out, only the words that have to be Arabic are left to check.
      for (const std::string& n : names) text.remove(QString::fromStdString(n));
      texts.push_back(text);
    }
  }
  // With too few texts the next check would say little, and with none it would pass without
  // looking at anything.
  ASSERT_GE(texts.size(), 20u);
  for (const QString& t : texts) EXPECT_TRUE(test::englishLeftIn(t).empty()) << t.toStdString();
  EXPECT_EQ(row(pdf.id).mark()->text(), "PDF");
  EXPECT_EQ(row(png.id).mark()->text().toStdString(), tr("Raster "));

  // The thumbnail stands at the right edge, the date at the left.
  ResultRow& r = row(pdf.id);
  // right() is the last pixel inside the rectangle, so a margin of 14 in a row of width w puts it
  // at w - 15.
  EXPECT_EQ(r.thumb()->geometry().right(), r.width() - 1 - 14);
  EXPECT_LT(r.copiesPill()->geometry().right(), r.width() / 2);
  const QImage arabicRow = r.grab().toImage();
  const qreal dpr = english.devicePixelRatio();
  // Pictures are measured in device pixels, so the thumbnail's strip from 14 to 48 is scaled
  // first: at a ratio of 2 it runs from 28 to 96. Its mirrored place runs from w - b to w - a.
  const int a = int(14 * dpr), b = int(48 * dpr), w = english.width();
  // Shows first that the two strips differ within the English row. Without this, the equality
  // below could pass on two blank strips.
  EXPECT_NE(english.copy(a, 0, b - a, english.height()), english.copy(w - b, 0, b - a, english.height()));
  // The thumbnail changes sides but is not flipped itself, so both strips have to agree pixel for
  // pixel.
  EXPECT_EQ(english.copy(a, 0, b - a, english.height()), arabicRow.copy(w - b, 0, b - a, arabicRow.height()));

  // The empty state too, with both of its lines.
  LocationInfo scanning;
  scanning.path = places;
  scanning.name = "المستندات";
  scanning.enabled = scanning.scanning = true;
  kit->status.setLocations({scanning});
  deliver({}, "zzz");
  // Brings up the line about what narrows the search. The prepared answer is still the empty one,
  // so the search that the chip starts finds nothing either.
  kit->model->setChips({Chip::cat(Category::pdf)});
  kit->advance(0);
  NoResults* none = list->noResults();
  ASSERT_NE(none, nullptr);
  ASSERT_FALSE(none->narrowedLine().isEmpty());
  ASSERT_FALSE(none->scanningLine().isEmpty());
  // Each line is copied into the loop variable because remove() changes the string. The zzz is the
  // user's own text and would otherwise count as English.
  for (QString line : {none->headline(), none->narrowedLine(), none->scanningLine()})
    EXPECT_TRUE(test::englishLeftIn(line.remove("zzz")).empty()) << line.toStdString();
}

// ---- In the panel ---------------------------------------------------------------------------------

TEST_F(ResultsListTest, ThePanelShowsTheResultsListInTheSearchState) {
  // The panel makes a results list of its own, so the fixture's `list` stays empty here and row()
  // must not be used.
  std::unique_ptr<QWidget> panel(
      PanelContent::make(*kit->model, *kit->tracker, kit->status, *kit->hub, Lang::shared(), nullptr));
  panel->resize(900, 560);
  panel->show();
  deliver({section(Category::pdf, {item("a.pdf")})});
  auto* view = panel->findChild<SearchView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->showingHome());
  // Looks inside the results slot only, so a list that stood elsewhere in the panel would not be
  // found.
  auto* results = view->resultsSlot()->findChild<ResultsList*>();
  ASSERT_NE(results, nullptr);
  EXPECT_TRUE(results->isVisible());
  EXPECT_EQ(results->rowIDs(), Strings{places + "/dir/a.pdf"});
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
  // The palette belongs to the whole application, so it is saved here and put back at the end;
  // otherwise the tests that follow would draw in these colours.
  const QPalette before = QApplication::palette();
  QApplication::setPalette(Appearance::palette(GetParam().scheme));
  // An optional lets the English cases skip the switch, while in the Arabic ones it lasts beyond
  // the if statement to the end of the test.
  std::optional<test::ArabicOn> arabic;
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
  std::unique_ptr<QWidget> panel(
      PanelContent::make(*kit->model, *kit->tracker, kit->status, *kit->hub, Lang::shared(), nullptr));
  panel->resize(980, 600);
  panel->show();
  deliver({section(std::nullopt, {dir}, 14), section(Category::pdf, {pdf, gone}, 120), section(Category::vector, {svg}),
           section(Category::raster, {png}), section(Category::word, {rtl})});
  // The recent section holds 1 folder of 14, so one step down from it lands on the show-all row,
  // and the picture shows that row selected.
  kit->model->move(1);
  QApplication::processEvents();
  const QImage picture = panel->grab().toImage();
  EXPECT_FALSE(picture.isNull());
  if (const char* out = std::getenv("QVN_RENDER_DIR")) {
    // QImage::save does not create folders, so the one named by the variable has to exist already.
    EXPECT_TRUE(picture.save(QString::fromUtf8(out) + "/results-" + GetParam().name + ".png"));
  }
  // The panel goes before the palette changes back, so it is not restyled on the way out, and
  // before TearDown takes away the model it shows.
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

// The chip bar over a real search model and index store: the pills of filter words, the All
// chip, the chips offered with their counts, dimming and tooltips, clicks toggling chips in the
// model, the reveal scroll in both directions, the Arabic texts; chipInfo; the application-icon
// cache; a chip's own drawing of counts, icons and check marks.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/Lang.h"
#include "tests/support/ModelKit.h"
#include "tests/support/PaintCount.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TreeFixture.h"
#include "tests/support/WidgetApp.h"
#include "views/ChipBar.h"
#include "views/ChipIcons.h"
#include "views/ChipInfo.h"
#include "views/ChipView.h"
#include "views/FormatBadge.h"
#include "views/Pill.h"
#include "views/ThumbView.h"
#include "views/TickPill.h"

namespace qvn {
namespace {

using test::ModelKit;
using test::TreeFixture;

// With the fixture's files, "report" finds two PDFs and one Word document and nothing from
// WhatsApp or Teams, so these four cover chips with hits and application chips at zero.
const Chip kPdf = Chip::cat(Category::pdf);
const Chip kWord = Chip::cat(Category::word);
const Chip kWhatsApp = Chip::tag(AppTag::whatsapp);
const Chip kTeams = Chip::tag(AppTag::teams);

// One flat colour over 32 by 32 pixels lets a test sample a single pixel to tell whether this icon
// was drawn.
QIcon solidIcon(QColor color) {
  QPixmap pm(32, 32);
  pm.fill(color);
  return QIcon(pm);
}

// Gives each test its own files, model and icon lookup. SetUp builds no bar: a test calls
// makeBar() when it wants one, so the model can already hold text or chips by then.
class ChipBarTest : public ::testing::Test {
 protected:
  // The order matters: the application must exist before a pixmap or widget is made, and the
  // stored sort, scope and roots are removed before the model is built, so nothing left by an
  // earlier test decides what this one sees.
  void SetUp() override {
    test::widgetApp();
    Lang::setNoSave(true);
    Lang::shared().setAr(false);
    Defaults::reload();
    for (const char* key : {"sort", "scope", "roots"}) Defaults::remove(key);
    // Replaces the real icon lookup with one that counts its calls and knows only WhatsApp, as
    // solid red. It captures the fixture, so TearDown has to take it out again before the fixture
    // is destroyed.
    ChipIcons::setLookup([this](AppTag t) -> std::optional<QIcon> {
      ++iconLookups;
      if (t == AppTag::whatsapp) return solidIcon(Qt::red);
      return std::nullopt;
    });
    tree.dir("home");
    // Three names contain "report": two PDFs and one docx, which gives the counts 3, 2 and 1 used
    // below. The fourth, invoice.pdf, matches only the shorter text "o".
    tree.file("docs/report-a.pdf", 10, 1000);
    tree.file("docs/report-b.pdf", 20, 2000);
    tree.file("docs/report-notes.docx", 30, 1500);
    tree.file("docs/invoice.pdf", 40, 1200);
    kit = std::make_unique<ModelKit>(std::vector<std::string>{tree.path("docs")}, tree.path("home"));
    kit->start();
  }

  // The bar works on a model owned by the kit, so the bar goes first. The language returns to
  // English while setNoSave is still on, and only then is that switched off.
  void TearDown() override {
    bar.reset();
    kit.reset();
    ChipIcons::setLookup(&ChipIcons::installedIcon);
    Lang::shared().setAr(false);
    Lang::setNoSave(false);
  }

  SearchModel& model() { return *kit->model; }

  // Leaves the bar shown, settled and at rest, so a test starts from a final scroll position and
  // not from the middle of the first reveal. The reveal tests pass 260 to make the row wider than
  // the bar. A second call replaces the earlier bar.
  void makeBar(int width = 900, Qt::LayoutDirection dir = Qt::LeftToRight) {
    bar = std::make_unique<ChipBar>(model());
    bar->setLayoutDirection(dir);
    bar->resize(width, bar->height());
    bar->show();
    kit->settle();
    finishReveal();
  }

  // Jumps a running reveal to its last frame, so tests read the final scroll value without
  // waiting. It does nothing for a reveal that has been asked for but not started; the event loop
  // must turn first, which is why the tests settle the kit before calling it.
  void finishReveal() {
    QPropertyAnimation* a = bar->revealAnimation();
    if (a->state() == QAbstractAnimation::Running) a->setCurrentTime(a->duration());
  }

  // The chip's centre in the bar's visible area, in pixels from its left edge.
  int visibleCentre(QWidget* w) {
    // Mapping to the viewport takes the current scroll offset into account. A chip 80 wide whose
    // left edge shows at 90 gives 130, the middle of a viewport 260 wide.
    return w->mapTo(bar->viewport(), QPoint(w->width() / 2, 0)).x();
  }

  // Members are destroyed in reverse order, so this order also takes down the bar before the kit
  // and the kit before the files on disk.
  TreeFixture tree;
  std::unique_ptr<ModelKit> kit;
  std::unique_ptr<ChipBar> bar;
  // Lookups made since this test began; each test has a new fixture object, so it starts at zero.
  int iconLookups = 0;
};

// ---- What the bar shows -----------------------------------------------------------------------

TEST_F(ChipBarTest, EmptyTextOffersEveryChipWithoutCountsAtFullOpacity) {
  makeBar();
  EXPECT_TRUE(bar->pillTexts().isEmpty());
  ChipView* all = bar->allChip();
  EXPECT_EQ(all->fields().title, "All");
  EXPECT_TRUE(all->fields().on);
  EXPECT_FALSE(all->fields().count);
  EXPECT_EQ(all->toolTip(), "");
  const std::vector<Chip> offered = model().availableChips();
  // Without this check an empty offer would let the loop below pass without testing anything.
  ASSERT_FALSE(offered.empty());
  for (const Chip& c : offered) {
    ChipView* v = bar->chipView(c);
    ASSERT_NE(v, nullptr) << c.debugText();
    EXPECT_FALSE(v->fields().count) << c.debugText();
    EXPECT_FALSE(v->fields().on) << c.debugText();
    EXPECT_EQ(v->opacity(), 1.0) << c.debugText();
    // The expected tooltip is put together from the chip's own title, so for the PDF chip it reads
    // "Every PDF item, newest first".
    EXPECT_EQ(v->toolTip(), "Every " + chipInfo(c).title + " item, newest first") << c.debugText();
  }
  // The row: All first, then the offered chips in offer order.
  std::vector<QWidget*> row = bar->rowWidgets();
  // The one extra widget is the All chip; empty text has no filter word and so no pill. The
  // assertion also keeps row[i + 1] within range below.
  ASSERT_EQ(row.size(), offered.size() + 1);
  EXPECT_EQ(row[0], all);
  for (std::size_t i = 0; i < offered.size(); ++i) EXPECT_EQ(row[i + 1], bar->chipView(offered[i]));
  EXPECT_EQ(bar->horizontalScrollBar()->value(), 0);
}

// The Recent chip is offered only once the folder history holds something. Pinning a folder
// provides that, and time is then moved on by the history debounce before the bar is looked at
// again.
TEST_F(ChipBarTest, AtHomeTheRecentChipFollowsTheFolderHistory) {
  makeBar();
  ASSERT_TRUE(model().isHome());
  EXPECT_EQ(bar->chipView(Chip::recent()), nullptr);
  kit->tracker->pin(tree.path("docs"));
  kit->advance(SearchModel::kHistoryDebounce);
  ChipView* recent = bar->chipView(Chip::recent());
  ASSERT_NE(recent, nullptr);
  const std::vector<QWidget*> row = bar->rowWidgets();
  EXPECT_NE(std::find(row.begin(), row.end(), recent), row.end());
}

// Shows the two ways a chip without hits is treated: an application chip stays in the row, dimmed
// and with a tooltip that says why, while a kind chip is left out of the row altogether.
TEST_F(ChipBarTest, ANameWordShowsCountsAndDimsChipsWithoutHits) {
  makeBar();
  kit->type("report");
  ASSERT_EQ(model().result().total, 3);
  EXPECT_EQ(bar->allChip()->fields().count, 3);
  EXPECT_EQ(bar->allChip()->countText(), "3");

  struct Expect {
    Chip chip;
    std::int64_t count;
    qreal opacity;
    QString tip;
  };
  // The two PDFs and the one Word document add up to the total of 3. A chip with hits has an empty
  // tooltip, so the "newest first" text of the empty state must be gone by now.
  const std::vector<Expect> cases{
      {kPdf, 2, 1.0, ""},
      {kWord, 1, 1.0, ""},
      {kWhatsApp, 0, ChipBar::kDimmed, "Nothing from WhatsApp in these results"},
      {kTeams, 0, ChipBar::kDimmed, "Nothing from Teams in these results"},
  };
  for (const Expect& e : cases) {
    ChipView* v = bar->chipView(e.chip);
    ASSERT_NE(v, nullptr) << e.chip.debugText();
    EXPECT_EQ(v->fields().count, e.count) << e.chip.debugText();
    EXPECT_EQ(v->opacity(), e.opacity) << e.chip.debugText();
    EXPECT_EQ(v->toolTip(), e.tip) << e.chip.debugText();
  }
  // Kinds without hits are not offered at all.
  EXPECT_EQ(bar->chipView(Chip::cat(Category::video)), nullptr);
}

TEST_F(ChipBarTest, ANewResultRepaintsOnlyTheChipsWhoseCountChanged) {
  makeBar();
  kit->type("report");
  // Lets the paints caused by typing "report" happen before counting starts; otherwise they would
  // be counted against the next result.
  QCoreApplication::processEvents();
  ASSERT_EQ(bar->chipView(kPdf)->fields().count, 2);
  ASSERT_EQ(bar->chipView(kWord)->fields().count, 1);
  test::PaintCount counter;
  for (QWidget* w : bar->rowWidgets()) counter.watch(w);
  // Holds the widgets themselves, so comparing it with a later row also proves that no chip was
  // replaced by a new widget, which would escape the counter.
  const std::vector<QWidget*> before = bar->rowWidgets();

  // The same counts: nothing of the bar is drawn again.
  kit->type("repo");
  // Paint requests are delivered by the event loop. Without this turn a count of zero would prove
  // nothing, since a requested repaint would still be waiting.
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->rowWidgets(), before);
  for (QWidget* w : before) EXPECT_EQ(counter.count(w), 0) << w->objectName().toStdString();

  // "o" adds the invoice: All and PDF count one more, the Word chip and the chips without hits
  // stay as they were drawn.
  kit->type("o");
  QCoreApplication::processEvents();
  ASSERT_EQ(bar->chipView(kPdf)->fields().count, 3);
  EXPECT_GT(counter.count(bar->allChip()), 0);
  EXPECT_GT(counter.count(bar->chipView(kPdf)), 0);
  // The notes document matches "o" as well as "report", so Word stays at 1, and Teams stays at 0.
  EXPECT_EQ(counter.count(bar->chipView(kWord)), 0);
  EXPECT_EQ(counter.count(bar->chipView(kTeams)), 0);
  EXPECT_EQ(bar->rowWidgets(), before);
}

// Being on wins over having no hits: Teams keeps its count of 0, which dims it while it is off,
// yet is drawn at full opacity here. Its being on also takes the All chip off.
TEST_F(ChipBarTest, AChipThatIsOnIsNeverDimmed) {
  makeBar();
  kit->type("report");
  model().toggle(kTeams);
  kit->settle();
  ChipView* v = bar->chipView(kTeams);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->fields().on);
  EXPECT_EQ(v->fields().count, 0);
  EXPECT_EQ(v->opacity(), 1.0);
  EXPECT_FALSE(bar->allChip()->fields().on);
}

// In "report pdf" the second word is taken out of the name search and becomes a filter, shown as a
// pill that only informs.
TEST_F(ChipBarTest, AFilterWordGetsAPassivePillBeforeTheAllChip) {
  makeBar();
  kit->type("report pdf");
  ASSERT_EQ(model().result().query.filterWords.size(), 1u);
  const QString word = QString::fromStdString(model().result().query.filterWords[0]);
  // Compared in upper case, so the test does not depend on the case in which the model keeps the
  // word. The pill is then checked against the word exactly as kept.
  EXPECT_EQ(word.toUpper(), "PDF");
  EXPECT_EQ(bar->pillTexts(), QStringList{"Only " + word});
  std::vector<QWidget*> row = bar->rowWidgets();
  // At least the pill and the All chip must be there before row[0] and row[1] are read.
  ASSERT_GE(row.size(), 2u);
  EXPECT_EQ(row[1], bar->allChip());
  EXPECT_EQ(row[0]->toolTip(), "This word is read as a kind of file, not as part of the name");
  // Clicking the pill changes nothing.
  QTest::mouseClick(row[0], Qt::LeftButton);
  kit->settle();
  EXPECT_TRUE(model().chips().empty());
  // The pill goes with the word.
  kit->type("report");
  EXPECT_TRUE(bar->pillTexts().isEmpty());
}

// ---- Clicks -----------------------------------------------------------------------------------

TEST_F(ChipBarTest, ClickingAChipTogglesItAndAllSwitchesEveryChipOff) {
  makeBar();
  kit->type("report");
  ChipView* pdf = bar->chipView(kPdf);
  ASSERT_NE(pdf, nullptr);
  QTest::mouseClick(pdf, Qt::LeftButton);
  // The model holds the chip as soon as the click returns; the state shown by the views is read
  // only after settling.
  EXPECT_EQ(model().chips(), std::set<Chip>{kPdf});
  kit->settle();
  EXPECT_TRUE(pdf->fields().on);
  EXPECT_FALSE(bar->allChip()->fields().on);

  // A dimmed chip still takes clicks.
  ChipView* teams = bar->chipView(kTeams);
  ASSERT_NE(teams, nullptr);
  // Makes sure the chip really is dimmed, so the click below tests what it is meant to test.
  ASSERT_EQ(teams->opacity(), ChipBar::kDimmed);
  QTest::mouseClick(teams, Qt::LeftButton);
  kit->settle();
  EXPECT_EQ(model().chips(), (std::set<Chip>{kPdf, kTeams}));

  QTest::mouseClick(pdf, Qt::LeftButton);
  kit->settle();
  EXPECT_EQ(model().chips(), std::set<Chip>{kTeams});

  // All is not a chip in the model's set. Clicking it empties the set, here of Teams, and it shows
  // as on when the set is empty.
  QTest::mouseClick(bar->allChip(), Qt::LeftButton);
  kit->settle();
  EXPECT_TRUE(model().chips().empty());
  EXPECT_TRUE(bar->allChip()->fields().on);
  // Each chip kept its view through all of it.
  EXPECT_EQ(bar->chipView(kPdf), pdf);
  // Comparing pointers shows that results and toggles update the views in place, so a pointer held
  // across them stays the chip's view for as long as the chip is offered.
  EXPECT_EQ(bar->chipView(kTeams), teams);
}

// The click that switches the chip off also ends the reason for offering it, so the bar drops a
// view in consequence of that view's own mouse click. The click has to get through this without
// touching a deleted widget.
TEST_F(ChipBarTest, ClickingOffAChipOfferedOnlyWhileOnRemovesItSafely) {
  makeBar();
  kit->type("report pdf");
  // The filter word leaves only PDFs, so the Word chip has no hits and would not be offered; being
  // on is all that keeps it in the row.
  model().toggle(kWord);
  kit->settle();
  ChipView* word = bar->chipView(kWord);
  ASSERT_NE(word, nullptr);
  ASSERT_EQ(word->fields().count, 0);
  QTest::mouseClick(word, Qt::LeftButton);
  kit->settle();
  EXPECT_TRUE(model().chips().empty());
  EXPECT_EQ(bar->chipView(kWord), nullptr);
  // From here the old pointer is only compared, not dereferenced, because the view may no longer
  // exist.
  for (QWidget* w : bar->rowWidgets()) EXPECT_NE(w, word);

  // Offered again, it is back in the row, shown, with the fields of now.
  model().toggle(kWord);
  kit->settle();
  ChipView* again = bar->chipView(kWord);
  ASSERT_NE(again, nullptr);
  // Asks whether the chip itself is shown within the bar, so a view put back in the row but left
  // hidden would fail here.
  EXPECT_TRUE(again->isVisibleTo(bar.get()));
  EXPECT_TRUE(again->fields().on);
  const std::vector<QWidget*> row = bar->rowWidgets();
  EXPECT_NE(std::find(row.begin(), row.end(), again), row.end());
  QTest::mouseClick(again, Qt::LeftButton);
  kit->settle();
  EXPECT_TRUE(model().chips().empty());
}

// ---- Reveal -----------------------------------------------------------------------------------

class ChipBarReveal : public ChipBarTest, public ::testing::WithParamInterface<Qt::LayoutDirection> {};

// Runs once for each layout direction. Turning chips on scrolls the first of them to the middle,
// and turning all of them off scrolls back to where the row begins.
TEST_P(ChipBarReveal, CentresTheFirstActiveChipAndReturnsToTheStart) {
  makeBar(260, GetParam());
  kit->type("report");
  finishReveal();
  QScrollBar* scroll = bar->horizontalScrollBar();
  // If the whole row fitted, the scroll value could only be 0 and the checks below would have
  // nothing to measure.
  ASSERT_GT(scroll->maximum(), 0) << "the row must be wider than the bar";
  EXPECT_EQ(scroll->value(), 0);

  // Several chips on: the first in offer order is centred, at the next turn, eased.
  model().setChips({kWhatsApp, kTeams});
  // setChips() only asks for the reveal. The animation starts once the event loop turns, which
  // settle() brings about.
  EXPECT_NE(bar->revealAnimation()->state(), QAbstractAnimation::Running);
  kit->settle();
  EXPECT_EQ(bar->revealAnimation()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(bar->revealAnimation()->duration(), 200);
  finishReveal();
  EXPECT_GT(scroll->value(), 0);
  // The tolerance of one pixel covers integer halving: a chip 81 wide has its centre taken at 40,
  // and a viewport 259 wide has its middle at 129.
  EXPECT_NEAR(visibleCentre(bar->chipView(kWhatsApp)), bar->viewport()->width() / 2, 1);

  // Every chip off: back to the leading edge, the All chip in full view there.
  QTest::mouseClick(bar->allChip(), Qt::LeftButton);
  kit->settle();
  finishReveal();
  // Zero stands for the leading edge in both directions: the left end of the row from left to
  // right, the right end from right to left.
  EXPECT_EQ(scroll->value(), 0);
  const QRect all(bar->allChip()->mapTo(bar->viewport(), QPoint(0, 0)), bar->allChip()->size());
  EXPECT_TRUE(bar->viewport()->rect().contains(all));
  // QRect::right() is the last pixel inside the rectangle, hence the extra 1. With a viewport 260
  // wide and the chip 50 wide at 200, right() is 249 and the gap is 260 - 249 - 1 = 10.
  if (GetParam() == Qt::RightToLeft) {
    EXPECT_EQ(bar->viewport()->width() - all.right() - 1, ChipBar::kPadX);
  } else {
    EXPECT_EQ(all.left(), ChipBar::kPadX);
  }
}

// Guards against a reveal that keeps the chip it was first asked for: it would centre Teams,
// although only WhatsApp is on by the time the loop turns.
TEST_P(ChipBarReveal, ReadsTheChipsWhenItRunsNotWhenItWasAsked) {
  makeBar(260, GetParam());
  kit->type("report");
  finishReveal();
  // Two changes before the loop turns: the reveal goes to what is on when it runs.
  model().setChips({kTeams});
  model().setChips({kWhatsApp});
  kit->settle();
  finishReveal();
  EXPECT_NEAR(visibleCentre(bar->chipView(kWhatsApp)), bar->viewport()->width() / 2, 1);
}

// The chip is switched on before the bar exists, so no later change of chips can trigger the
// reveal; being shown has to be enough. makeBar() already runs the reveal to its end.
TEST_P(ChipBarReveal, ComingOnScreenCentresAChipThatIsAlreadyOn) {
  kit->type("report");
  model().setChips({kWhatsApp});
  kit->settle();
  makeBar(260, GetParam());
  EXPECT_GT(bar->horizontalScrollBar()->value(), 0);
  EXPECT_NEAR(visibleCentre(bar->chipView(kWhatsApp)), bar->viewport()->width() / 2, 1);
}

INSTANTIATE_TEST_SUITE_P(Directions, ChipBarReveal, ::testing::Values(Qt::LeftToRight, Qt::RightToLeft),
                         [](const auto& info) {
                           // The returned text becomes part of the test's name, where GoogleTest
                           // accepts letters and digits but no spaces or punctuation.
                           return std::string(info.param == Qt::RightToLeft ? "RightToLeft" : "LeftToRight");
                         });

// ---- Arabic -----------------------------------------------------------------------------------

// Texts of the bar a user reads: pills and their tooltip, chip titles and tooltips.
QStringList shownTexts(ChipBar& bar, const std::vector<Chip>& offered) {
  // Each offered chip must have a view in the bar, since the views are used here without a null
  // check. Tooltips come from the whole row, so those of the pills and the All chip are included.
  QStringList out = bar.pillTexts();
  for (QWidget* w : bar.rowWidgets()) out << w->toolTip();
  out << bar.allChip()->fields().title;
  for (const Chip& c : offered) out << bar.chipView(c)->fields().title;
  return out;
}

// Looks for Latin words in everything the bar shows and accepts only those on a list. Empty text
// brings out the tooltips of the offer, and "report pdf" the pill and the tooltips of chips
// without hits.
TEST_F(ChipBarTest, ArabicLeavesNoEnglishWordAndMirrorsTheRow) {
  Lang::shared().setAr(true);
  kit->settle();
  for (const char* query : {"", "report pdf"}) {
    SCOPED_TRACE(query);
    makeBar(900, Qt::RightToLeft);
    kit->type(query);
    // Latin words may remain only where the Arabic table itself keeps them, in the names of
    // file formats and programs that stay as written, in the applications' names and in the
    // words the user typed.
    QSet<QString> allowed{"PDF", "InDesign", "Word", "PowerPoint", "Excel"};
    // Takes each run of Latin letters as a word, so an untranslated "Only PDF" would give "Only"
    // and "PDF", of which just the second is allowed.
    const QRegularExpression latin("[A-Za-z]+");
    auto addWords = [&](const QString& text) {
      for (auto it = latin.globalMatch(text); it.hasNext();) allowed.insert(it.next().captured());
    };
    // Only the values, the Arabic side of the table, are added. Adding the English keys as well
    // would allow the very words this test looks for.
    for (const auto& [key, value] : Lang::map()) addWords(QString::fromStdString(value));
    // The length is passed along with the data, so the title does not have to end in a zero byte.
    for (AppTag t : allAppTags()) addWords(QString::fromUtf8(title(t).data(), static_cast<qsizetype>(title(t).size())));
    for (const std::string& w : model().result().query.filterWords) addWords(QString::fromStdString(w));
    for (const QString& text : shownTexts(*bar, model().availableChips()))
      for (auto it = latin.globalMatch(text); it.hasNext();) {
        const QString word = it.next().captured();
        EXPECT_TRUE(allowed.contains(word)) << word.toStdString() << " in " << text.toStdString();
      }
    // The row runs from the right: each widget stands left of the one before it.
    std::vector<QWidget*> row = bar->rowWidgets();
    // Strictly smaller, so two widgets at the same position fail as well.
    for (std::size_t i = 1; i < row.size(); ++i) EXPECT_LT(row[i]->x(), row[i - 1]->x()) << i;
    bar.reset();
  }
}

// ---- chipInfo ---------------------------------------------------------------------------------

struct InfoCase {
  // One expected look: name only labels the test, title is the English text, and r, g and b are
  // fractions from 0 to 1.
  const char* name;
  Chip chip;
  const char* title;
  const char* symbol;
  double r, g, b;
};

class ChipInfoTable : public ::testing::TestWithParam<InfoCase> {};

// There is no fixture here, so the test sets English itself; the expected titles depend on it.
TEST_P(ChipInfoTable, TitleSymbolAndColour) {
  Lang::setNoSave(true);
  Lang::shared().setAr(false);
  const InfoCase& c = GetParam();
  const ChipInfo info = chipInfo(c.chip);
  EXPECT_EQ(info.title, QString::fromUtf8(c.title));
  EXPECT_EQ(info.symbol, c.symbol);
  // The tolerance is just over half a step of an 8-bit channel, 1/510 or about 0.00196, so a
  // colour rounded to 8 bits still passes: 0.16 becomes 41/255, about 0.1608.
  EXPECT_NEAR(info.color.redF(), c.r, 0.002);
  EXPECT_NEAR(info.color.greenF(), c.g, 0.002);
  EXPECT_NEAR(info.color.blueF(), c.b, 0.002);
  EXPECT_EQ(info.color.alphaF(), 1.0);
  Lang::setNoSave(false);
}

// The application chips share one grey-blue and differ by title and symbol, while Recent and
// Folders share the same blue.
INSTANTIATE_TEST_SUITE_P(
    Chips, ChipInfoTable,
    ::testing::Values(InfoCase{"Recent", Chip::recent(), "Recent folders", "clock.fill", 0.16, 0.56, 0.86},
                      InfoCase{"Logos", Chip::logos(), "Logos", "seal.fill", 0.93, 0.55, 0.10},
                      InfoCase{"Folders", Chip::cat(Category::folder), "Folders", "folder.fill", 0.16, 0.56, 0.86},
                      InfoCase{"Pdf", Chip::cat(Category::pdf), "PDF", "doc.richtext", 0.86, 0.20, 0.20},
                      InfoCase{"Word", Chip::cat(Category::word), "Word", "doc.text", 0.16, 0.36, 0.70},
                      InfoCase{"Zelto", Chip::tag(AppTag::zelto), "ZELTO", "pencil.and.outline", 0.36, 0.42, 0.55},
                      InfoCase{"Tovanix", Chip::tag(AppTag::tovanix), "Tovanix", "cube", 0.36, 0.42, 0.55},
                      InfoCase{"WhatsApp", Chip::tag(AppTag::whatsapp), "WhatsApp", "message", 0.36, 0.42, 0.55},
                      InfoCase{"Orlith", Chip::tag(AppTag::orlith), "Orlith", "eye.slash", 0.36, 0.42, 0.55},
                      InfoCase{"Outlook", Chip::tag(AppTag::outlook), "Outlook", "envelope", 0.36, 0.42, 0.55},
                      InfoCase{"Teams", Chip::tag(AppTag::teams), "Teams", "person.3", 0.36, 0.42, 0.55}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected texts are read from the language table, so rewording a translation does not break
// the test. An application's name must come out the same in Arabic as in English.
TEST(ChipInfoArabic, KindsAndSpecialChipsAreTranslatedApplicationsAreNot) {
  Lang::setNoSave(true);
  Lang::shared().setAr(true);
  EXPECT_EQ(chipInfo(Chip::recent()).title.toStdString(), Lang::map().at("Recent folders"));
  EXPECT_EQ(chipInfo(Chip::logos()).title.toStdString(), Lang::map().at("Logos"));
  EXPECT_EQ(chipInfo(Chip::cat(Category::folder)).title.toStdString(), Lang::map().at("Folders"));
  EXPECT_EQ(chipInfo(Chip::tag(AppTag::whatsapp)).title, "WhatsApp");
  Lang::shared().setAr(false);
  Lang::setNoSave(false);
}

// ---- Application icons ------------------------------------------------------------------------

TEST(ChipIconsCache, AsksOncePerApplicationAndRemembersAnAbsentIcon) {
  test::widgetApp();
  std::vector<AppTag> asked;
  // Expecting both applications to be asked relies on no answer being remembered from an earlier
  // lookup.
  ChipIcons::setLookup([&](AppTag t) -> std::optional<QIcon> {
    asked.push_back(t);
    if (t == AppTag::teams) return solidIcon(Qt::blue);
    return std::nullopt;
  });
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(ChipIcons::icon(Chip::tag(AppTag::teams)).has_value());
    EXPECT_FALSE(ChipIcons::icon(Chip::tag(AppTag::orlith)).has_value());
    EXPECT_FALSE(ChipIcons::icon(Chip::recent()).has_value());
    EXPECT_FALSE(ChipIcons::icon(Chip::logos()).has_value());
    EXPECT_FALSE(ChipIcons::icon(Chip::cat(Category::pdf)).has_value());
  }
  // Fifteen calls lead to two lookups. The answer "no icon" is remembered like a found one, and
  // chips that are not applications never reach the lookup.
  EXPECT_EQ(asked, (std::vector<AppTag>{AppTag::teams, AppTag::orlith}));
  // The lookup above refers to a local vector, so it must be replaced before the test returns.
  ChipIcons::setLookup(&ChipIcons::installedIcon);
}

TEST(ChipIconsInstalled, FoundThroughAVisibleDesktopEntryNamedAfterTheApplication) {
  test::widgetApp();
  // The second folder stays empty and stands in for the system's data folders, so applications
  // installed on the machine cannot answer.
  test::TempDir data, dirs;
  test::ScopedEnv env;
  env.set("XDG_DATA_HOME", data.path().c_str());
  env.set("XDG_DATA_DIRS", dirs.path().c_str());
  // Must come before the entries are written: an ofstream does not create folders and fails
  // without an exception by default.
  std::filesystem::create_directories(data / "applications");
  const std::string png = data / "teams.png";
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(Qt::green);
  ASSERT_TRUE(img.save(QString::fromStdString(png)));
  auto write = [&](const char* file, const std::string& body) {
    // The temporary stream is closed at the end of the statement, so the entry is complete on disk
    // before any lookup reads it.
    std::ofstream(data / (std::string("applications/") + file)) << body;
  };
  write("teams.desktop", "[Desktop Entry]\nType=Application\nName=Teams\nIcon=" + png + "\n");
  // This entry and the next name the same existing PNG as Teams, so it is the entry itself that
  // rules them out and not the picture.
  write("orlith.desktop", "[Desktop Entry]\nName=Orlith\nIcon=" + png + "\nNoDisplay=true\n");
  write("other.desktop", "[Other Group]\nName=Outlook\nIcon=" + png + "\n");
  write("zelto.desktop", "[Desktop Entry]\nName=ZELTO\nIcon=/nowhere/zelto.png\n");

  std::optional<QIcon> teams = ChipIcons::installedIcon(AppTag::teams);
  ASSERT_TRUE(teams.has_value());
  EXPECT_EQ(teams->pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::green));
  EXPECT_FALSE(ChipIcons::installedIcon(AppTag::orlith).has_value()) << "hidden entry";
  EXPECT_FALSE(ChipIcons::installedIcon(AppTag::outlook).has_value()) << "key outside the entry's group";
  EXPECT_FALSE(ChipIcons::installedIcon(AppTag::zelto).has_value()) << "icon file missing";
  EXPECT_FALSE(ChipIcons::installedIcon(AppTag::whatsapp).has_value()) << "not installed";
}

TEST_F(ChipBarTest, AnInstalledApplicationShowsItsIconWhileOffAndTheCheckMarkWhileOn) {
  makeBar();
  ChipView* v = bar->chipView(kWhatsApp);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->fields().icon.has_value());
  // Samples the middle of the icon's place at the chip's left end. The grabbed picture is in
  // device pixels, so positions are multiplied by its ratio: at a ratio of 2, a point 18 units in
  // is pixel 36.
  auto iconPixel = [&] {
    QImage img = v->grab().toImage();
    const qreal dpr = img.devicePixelRatio();
    return img.pixelColor(qRound((ChipView::kPadX + ChipView::kIconSide / 2) * dpr), qRound(v->height() / 2 * dpr));
  };
  EXPECT_EQ(iconPixel(), QColor(Qt::red));
  model().toggle(kWhatsApp);
  kit->settle();
  ASSERT_TRUE(v->fields().on);
  EXPECT_NE(iconPixel(), QColor(Qt::red));
  // Looked up once for each application in the whole run of the bar.
  EXPECT_EQ(iconLookups, kAppTagCount);
}

// ---- One chip ---------------------------------------------------------------------------------

struct CountCase {
  const char* name;
  const char* locale;
  std::int64_t count;
  const char* text;
};

class ChipCountFormat : public ::testing::TestWithParam<CountCase> {};

// LC_ALL overrides the other locale variables, so setting it alone decides the format. It is set
// before the chip is built, and the text is read without showing the chip.
TEST_P(ChipCountFormat, CountsFollowTheUsersDigitGrouping) {
  test::widgetApp();
  test::ScopedEnv env;
  env.set("LC_ALL", GetParam().locale);
  ChipView::Fields f;
  f.title = "PDF";
  f.count = GetParam().count;
  ChipView v(f, {});
  EXPECT_EQ(v.countText(), QString::fromUtf8(GetParam().text));
}

// In the Arabic case the digits turn Latin but the grouping sign stays Arabic: U+066C is the
// Arabic thousands separator.
INSTANTIATE_TEST_SUITE_P(Locales, ChipCountFormat,
                         ::testing::Values(CountCase{"English", "en_US.UTF-8", 1234567, "1,234,567"},
                                           CountCase{"German", "de_DE.UTF-8", 12345, "12.345"},
                                           CountCase{"Small", "en_US.UTF-8", 7, "7"},
                                           CountCase{"ArabicDigitsBecomeLatin", "ar_EG.UTF-8", 1234567,
                                                     "1\u066C234\u066C567"},
                                           CountCase{"Zero", "en_US.UTF-8", 0, "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChipViewSize, ACountWidensTheChipAndTheCapsuleIsPadded) {
  test::widgetApp();
  ChipView::Fields f;
  f.title = "Word";
  ChipView plain(f, {});
  f.count = 12345;
  ChipView counted(f, {});
  // Must exceed the spacing alone, so the digits themselves are given room and not just the gap
  // before them.
  EXPECT_GT(counted.sizeHint().width(), plain.sizeHint().width() + ChipView::kSpacing);
  EXPECT_EQ(plain.sizeHint().height(), counted.sizeHint().height());
  EXPECT_GE(plain.sizeHint().height(), ChipView::kSymbolSide + 2 * ChipView::kPadY);
}

// ---- Pictures for a person to look at --------------------------------------------------------

// With QVN_VIEWS_SHOTS set to a folder, writes the bar and the badges in English and Arabic,
// light and dark, as PNG files there; skipped otherwise.
TEST_F(ChipBarTest, WritesPicturesWhenAsked) {
  const char* folder = std::getenv("QVN_VIEWS_SHOTS");
  // An unset variable and an empty one both skip the test; the null check has to come first.
  if (!folder || !*folder) GTEST_SKIP() << "QVN_VIEWS_SHOTS not set";
  std::filesystem::create_directories(folder);
  // Two languages, two palettes and two texts make eight pictures.
  for (bool ar : {false, true}) {
    Lang::shared().setAr(ar);
    kit->settle();
    for (bool dark : {false, true}) {
      for (const char* query : {"", "report pdf"}) {
        // Everything below is parented to this frame, directly or through its children, so it is
        // all freed when the frame goes out of scope at the end of the round, while the model
        // lives on.
        QWidget frame;
        frame.setPalette(test::testPalette(dark));
        frame.setAutoFillBackground(true);
        frame.setLayoutDirection(ar ? Qt::RightToLeft : Qt::LeftToRight);
        auto* column = new QVBoxLayout(&frame);
        column->setContentsMargins(0, 12, 0, 12);
        auto* chipBar = new ChipBar(model(), &frame);
        column->addWidget(chipBar);
        auto* badges = new QWidget(&frame);
        auto* line = new QHBoxLayout(badges);
        line->setContentsMargins(16, 0, 16, 0);
        line->setSpacing(8);
        // A copy, so clearing its thumbnail member leaves the shared source as it was.
        ThumbView::Source none = ThumbView::sharedSource();
        none.thumbnail = nullptr;
        for (auto [ext, cat] : {std::pair{"svg", Category::vector}, std::pair{"docx", Category::word},
                                std::pair{"", Category::folder}}) {
          auto* thumb = new ThumbView(34, badges, none);
          thumb->setItem(std::string("/nowhere/x.") + ext, ext, cat == Category::folder, cat, false);
          line->addWidget(thumb);
        }
        line->addWidget(new Pill(QString::fromStdString(tr("Folder")), QColor::fromRgbF(0.16f, 0.56f, 0.86f), badges));
        line->addWidget(new FormatBadge("psd", Category::design, badges));
        line->addWidget(new FormatBadge("", Category::other, badges));
        line->addWidget(new FormatBadge("pdf", Category::pdf, badges));
        line->addWidget(new TickPill(QString::fromStdString(tr("Vector ")), chipInfo(Chip::cat(Category::vector)).color, badges));
        line->addWidget(new TickPill("PDF", chipInfo(Chip::cat(Category::pdf)).color, badges));
        line->addStretch(1);
        column->addWidget(badges);
        frame.resize(760, 120);
        frame.show();
        // All rounds use the same model, so the Word chip switched on in a query round has to go
        // before the next picture.
        model().setChips({});
        kit->type(query);
        if (*query) model().setChips({kWord});
        kit->settle();
        QPropertyAnimation* a = chipBar->revealAnimation();
        // Finishes the reveal, so the picture shows the row at rest.
        if (a->state() == QAbstractAnimation::Running) a->setCurrentTime(a->duration());
        // The Arabic, dark picture with text is named chipbar-ar-dark-query.png.
        const std::string name = std::string(folder) + "/chipbar-" + (ar ? "ar" : "en") + "-" +
                                 (dark ? "dark" : "light") + (*query ? "-query" : "-home") + ".png";
        // Drawn at twice the size for sharp text: a frame of 760 by 120 gives a picture of 1520 by
        // 240 pixels.
        QImage picture(frame.size() * 2, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(2);
        frame.render(&picture);
        EXPECT_TRUE(picture.save(QString::fromStdString(name))) << name;
      }
    }
  }
}

}  // namespace
}  // namespace qvn

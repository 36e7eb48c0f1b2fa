// The scope bar over a real search model: the numbered pills in option order with their
// shortcut help, dimming and selection marks, the width limit, what a click changes; the sort
// menu's options, labels and effect; both languages.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "engine/IndexStatus.h"
#include "tests/support/ViewKit.h"
#include "views/Appearance.h"
#include "views/LangRoot.h"
#include "views/ScopeBar.h"
#include "views/ScopePill.h"
#include "views/SortMenu.h"
#include "views/Symbols.h"

namespace qvn {
namespace {

using test::ViewKit;

// Makes an enabled row. The network flag keeps its default here, so a test that needs a server
// sets it on the returned row.
LocationInfo place(std::string path, std::string name, bool connected = true) {
  LocationInfo l;
  l.path = std::move(path);
  l.name = std::move(name);
  l.enabled = true;
  l.connected = connected;
  return l;
}

// Googletest makes a new fixture for each test, so the model starts anew each time. The language
// and the appearance come from shared objects outside the kit and outlive a test. A bar refers to
// the kit's model, and as a local of the test body it is gone before the kit is.
class ScopeBarTest : public ::testing::Test {
 protected:
  // The bar is shown at a fixed size so that its children get real positions, which the tests
  // compare.
  std::unique_ptr<ScopeBar> makeBar() {
    auto bar = std::make_unique<ScopeBar>(kit.model(), kit.observed(), Lang::shared());
    bar->resize(860, 40);
    bar->show();
    return bar;
  }
  // The home folder and `drives` connected drives named D1, D2 ... under /mnt.
  void drives(int count, std::vector<LocationInfo> more = {}) {
    // The home row always leads and counts as no pill of its own: drives(1) gives everywhere, this
    // computer, D1 and servers. HOME must be set, as a std::string cannot be built from a null
    // pointer.
    std::vector<LocationInfo> rows{place(std::getenv("HOME"), "Home")};
    for (int i = 1; i <= count; ++i) rows.push_back(place("/mnt/D" + std::to_string(i), "D" + std::to_string(i)));
    for (LocationInfo& l : more) rows.push_back(std::move(l));
    kit.kit->status.setLocations(std::move(rows));
  }
  // Gives null when no pill has the scope. Tests look a pill up again after changing the
  // locations, so they do not rely on the earlier widget still being in the bar.
  ScopePill* pillOf(ScopeBar& bar, const SearchScope& scope) {
    for (ScopePill* p : bar.pills())
      if (p->scope() == scope) return p;
    return nullptr;
  }

  ViewKit kit;
};

TEST_F(ScopeBarTest, PillsAreNumberedInOptionOrderAndTheFirstNineNameTheirShortcut) {
  std::unique_ptr<ScopeBar> bar = makeBar();
  drives(9);
  std::vector<SearchScope> options = kit.model().scopeOptions();
  // Nine drives plus everywhere, this computer and servers make twelve, enough to have pills both
  // with and without a shortcut.
  ASSERT_EQ(options.size(), 12u);
  ASSERT_EQ(bar->pills().size(), 12u);
  for (std::size_t i = 0; i < options.size(); ++i) {
    ScopePill* pill = bar->pills()[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(pill->scope(), options[i]);
    EXPECT_EQ(pill->number(), int(i + 1));
    ScopeInfo info = kit.model().scopeInfo(options[i]);
    EXPECT_EQ(pill->text(), QString::fromStdString(info.title));
    QString help = QString::fromStdString(info.help);
    // Indexes 0 to 8 carry Ctrl+1 to Ctrl+9; the pills numbered 10 to 12 show the plain help.
    if (i < 9)
      EXPECT_EQ(pill->toolTip(), help + QStringLiteral("  (Ctrl+%1)").arg(i + 1));
    else
      EXPECT_EQ(pill->toolTip(), help);
  }
  // The pills stand left to right in that order.
  QCoreApplication::processEvents();
  for (std::size_t i = 1; i < bar->pills().size(); ++i)
    EXPECT_GT(bar->pills()[i]->x(), bar->pills()[i - 1]->x());
}

TEST_F(ScopeBarTest, AnUnavailableScopeIsDimmedDisabledAndKeepsItsNumber) {
  std::unique_ptr<ScopeBar> bar = makeBar();
  drives(1);
  ScopePill* servers = pillOf(*bar, SearchScope::servers());
  ASSERT_NE(servers, nullptr);
  EXPECT_FALSE(servers->info().available);
  EXPECT_FALSE(servers->isEnabled());
  EXPECT_DOUBLE_EQ(servers->opacity(), ScopePill::kDimmed);
  EXPECT_EQ(servers->number(), 4);  // everywhere, this computer, D1, servers
  // The click must leave the scope at everywhere, where a new model starts, so the disabled pill
  // is shown to have no effect and not just to look dimmed.
  QTest::mouseClick(servers, Qt::LeftButton);
  EXPECT_EQ(kit.model().scope(), SearchScope::everywhere());
  ScopePill* everywhere = pillOf(*bar, SearchScope::everywhere());
  EXPECT_TRUE(everywhere->isEnabled());
  EXPECT_DOUBLE_EQ(everywhere->opacity(), 1.0);

  // A connected server makes it available at once.
  drives(1, {[] {
    // The lambda is called on the spot to give the one extra row; its network flag is what makes
    // the servers scope available.
    LocationInfo l = place("/srv/share", "share");
    l.network = true;
    return l;
  }()});
  servers = pillOf(*bar, SearchScope::servers());
  EXPECT_TRUE(servers->isEnabled());
  EXPECT_DOUBLE_EQ(servers->opacity(), 1.0);
}

TEST_F(ScopeBarTest, TheSelectedPillShowsACheckMarkAlsoWhenUnavailable) {
  std::unique_ptr<ScopeBar> bar = makeBar();
  drives(1);
  EXPECT_TRUE(pillOf(*bar, SearchScope::everywhere())->selected());
  EXPECT_EQ(pillOf(*bar, SearchScope::everywhere())->symbolName(), QStringLiteral("checkmark"));
  EXPECT_EQ(pillOf(*bar, SearchScope::thisComputer())->symbolName(), QStringLiteral("desktopcomputer"));
  // The scope is set through the model because a click cannot reach a disabled pill. Selection and
  // availability are thus separate: the check mark appears while the pill stays dimmed.
  kit.model().setScope(SearchScope::servers());
  ScopePill* servers = pillOf(*bar, SearchScope::servers());
  EXPECT_TRUE(servers->selected());
  EXPECT_EQ(servers->symbolName(), QStringLiteral("checkmark"));
  EXPECT_FALSE(servers->isEnabled());
  EXPECT_DOUBLE_EQ(servers->opacity(), ScopePill::kDimmed);
  EXPECT_FALSE(pillOf(*bar, SearchScope::everywhere())->selected());
}

TEST_F(ScopeBarTest, ClickingAPillSetsTheScopeOnceAndTheSelectedOneDoesNothing) {
  std::unique_ptr<ScopeBar> bar = makeBar();
  drives(2);
  // There must be a query, or a change of scope would have nothing to search for and the counter
  // would prove nothing.
  kit.kit->type("report");
  int searches = kit.kit->searches;
  QTest::mouseClick(pillOf(*bar, SearchScope::drive("/mnt/D2")), Qt::LeftButton);
  EXPECT_EQ(kit.model().scope(), SearchScope::drive("/mnt/D2"));
  EXPECT_TRUE(pillOf(*bar, SearchScope::drive("/mnt/D2"))->selected());
  // Lets the search the click started run before the count is taken; otherwise it could be counted
  // against the second click.
  kit.kit->settle();
  int after = kit.kit->searches;
  EXPECT_GT(after, searches);
  QTest::mouseClick(pillOf(*bar, SearchScope::drive("/mnt/D2")), Qt::LeftButton);
  kit.kit->settle();
  EXPECT_EQ(kit.kit->searches, after);
}

TEST_F(ScopeBarTest, ALongTitleNeverMakesAPillWiderThanItsLimit) {
  std::unique_ptr<ScopeBar> bar = makeBar();
  std::string longName(120, 'W');
  kit.kit->status.setLocations({place("/mnt/Long", longName), place("/mnt/S", "S")});
  QCoreApplication::processEvents();
  ScopePill* pill = pillOf(*bar, SearchScope::drive("/mnt/Long"));
  ASSERT_NE(pill, nullptr);
  // The hint is cut off exactly at the limit, while the laid out width may be smaller if the row
  // is tight. The short name below shows that the limit is not a fixed width.
  EXPECT_EQ(pill->sizeHint().width(), ScopePill::kMaxWidth);
  EXPECT_LE(pill->width(), ScopePill::kMaxWidth);
  EXPECT_LT(pillOf(*bar, SearchScope::drive("/mnt/S"))->sizeHint().width(), 80);
}

TEST_F(ScopeBarTest, ATitleThatFitsIsNeverCut) {
  std::unique_ptr<ScopeBar> bar = makeBar();
  // Names whose widths fall between whole pixels in many fonts.
  std::vector<LocationInfo> rows{place(std::getenv("HOME"), "Home")};
  for (const char* name : {"Mac", "iii", "Wl", "Backup Disk", "fifi", "Photos 2024", "ffl.ttf"})
    rows.push_back(place(std::string("/mnt/") + name, name));
  kit.kit->status.setLocations(std::move(rows));
  QCoreApplication::processEvents();
  ASSERT_GE(bar->pills().size(), 9u);
  for (ScopePill* pill : bar->pills()) {
    // Below the limit there is no reason to cut, so a shortened title could only come from a width
    // rounded down or a pill squeezed by the layout.
    ASSERT_LT(pill->sizeHint().width(), ScopePill::kMaxWidth) << pill->text().toStdString();
    EXPECT_EQ(pill->width(), pill->sizeHint().width()) << pill->text().toStdString();
    EXPECT_EQ(pill->shownTitle(), pill->text());
  }
  // "This Computer" among them.
  EXPECT_EQ(pillOf(*bar, SearchScope::thisComputer())->shownTitle(), "This Computer");
}

TEST_F(ScopeBarTest, TheSortMenuOffersTheFourOrdersAndSetsTheModel) {
  std::unique_ptr<ScopeBar> bar = makeBar();
  SortMenu* sort = bar->sortMenu();
  QStringList texts;
  for (QAction* a : sort->sortMenu()->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"Sort by", "Date Modified", "Date Created", "Date Added", "Name"}));
  // The first action is the menu's heading and cannot be picked.
  EXPECT_FALSE(sort->sortMenu()->actions().front()->isEnabled());
  EXPECT_EQ(sort->toolTip(), QStringLiteral("Newest first by the date you pick"));
  struct Case {
    SortKey key;
    const char* label;
  };
  // A new model already sorts by modified date, so that case comes last: by then the order has
  // moved away and its trigger has to change something.
  for (Case c : {Case{SortKey::name, "Name A–Z"}, Case{SortKey::added, "Newest added"},
                 Case{SortKey::created, "Newest created"}, Case{SortKey::modified, "Newest modified"}}) {
    sort->option(c.key)->trigger();
    EXPECT_EQ(kit.model().sort(), c.key);
    EXPECT_EQ(sort->text(), QString::fromUtf8(c.label));
    // Exactly one option may be checked, so the earlier one must lose its mark.
    for (SortKey k : kAllSortKeys) EXPECT_EQ(sort->option(k)->isChecked(), k == c.key);
  }
}

TEST_F(ScopeBarTest, TheSortLabelShowsAnOrderRestoredAtLaunch) {
  // The stored order has to be written before the model is made again, and the bar made after
  // that, so that it is bound to the new model.
  Defaults::set("sort", "name");
  kit.kit->makeModel();
  std::unique_ptr<ScopeBar> bar = makeBar();
  EXPECT_EQ(bar->sortMenu()->text(), QStringLiteral("Name A–Z"));
  EXPECT_TRUE(bar->sortMenu()->option(SortKey::name)->isChecked());
}

TEST_F(ScopeBarTest, CaptionAndSettingsButton) {
  std::unique_ptr<ScopeBar> bar = makeBar();
  EXPECT_EQ(bar->caption()->text(), QStringLiteral("Search in"));
  EXPECT_EQ(bar->settingsButton()->toolTip(), QStringLiteral("Settings (Ctrl+,)"));
  // The caption leads, then the pills, and the buttons close the row.
  EXPECT_LT(bar->caption()->x(), bar->pills().front()->mapTo(bar.get(), QPoint()).x());
  EXPECT_LT(bar->sortMenu()->x(), bar->settingsButton()->x());
}

TEST_F(ScopeBarTest, TheCaptionFollowsTheAppearance) {
  std::unique_ptr<ScopeBar> bar = makeBar();
  // Going back to dark covers a change in both directions on the same caption.
  for (Appearance::Scheme s : {Appearance::Scheme::dark, Appearance::Scheme::light, Appearance::Scheme::dark}) {
    Appearance::shared().force(s);
    QCoreApplication::processEvents();
    // The caption's letters stand out from the window colour towards the text colour, at
    // about half its strength.
    QImage img = bar->caption()->grab().toImage();
    QColor window = Appearance::palette(s).color(QPalette::Window);
    QColor text = Appearance::palette(s).color(QPalette::WindowText);
    int strongest = window.lightness();
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        int l = QColor(img.pixel(x, y)).lightness();
        // Smoothed letter edges are weaker blends, so the pixel farthest from the window colour
        // stands for the caption's own colour.
        if (std::abs(l - window.lightness()) > std::abs(strongest - window.lightness())) strongest = l;
      }
    // Negative when the text is darker than the window; the sign factor below makes both schemes
    // comparable. With window 30 and text 230, full is 200 and the caption must lie more than 80
    // and less than 140 above the window. A shift the wrong way turns negative and fails.
    int full = text.lightness() - window.lightness();
    int got = strongest - window.lightness();
    EXPECT_GT(got * (full > 0 ? 1 : -1), std::abs(full) * 4 / 10) << int(s);
    EXPECT_LT(got * (full > 0 ? 1 : -1), std::abs(full) * 7 / 10) << int(s);
  }
  // Ends the forced scheme, as the appearance is shared with later tests.
  Appearance::shared().force(std::nullopt);
}

TEST_F(ScopeBarTest, ArabicIsMirroredWithLatinDigitsInTheShortcuts) {
  // Set before the root builds its content, so the first bar is already Arabic.
  Lang::shared().setAr(true);
  LangRoot root(Lang::shared(), kit.observed(),
                [this] { return new ScopeBar(kit.model(), kit.observed(), Lang::shared()); });
  root.resize(860, 40);
  root.show();
  QCoreApplication::processEvents();
  auto* bar = qobject_cast<ScopeBar*>(root.content());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->caption()->text(), QString::fromStdString(tr("Search in")));
  // Without this, a missing translation that gave back the English words would pass the line
  // above.
  EXPECT_NE(bar->caption()->text(), QStringLiteral("Search in"));
  // The shortcut is a left-to-right island among the Arabic words.
  EXPECT_TRUE(bar->pills().front()->toolTip().endsWith(QStringLiteral("  (\u2066Ctrl+1\u2069)")))
      << bar->pills().front()->toolTip().toStdString();
  EXPECT_EQ(bar->sortMenu()->text(), QString::fromStdString(tr("Newest modified")));
  EXPECT_EQ(bar->sortMenu()->option(SortKey::name)->text(), QString::fromStdString(tr("Name")));
  // Right to left: the caption stands at the right, the settings button at the left end.
  EXPECT_GT(bar->caption()->x(), bar->pills().front()->mapTo(bar, QPoint()).x());
  EXPECT_LT(bar->settingsButton()->x(), bar->sortMenu()->x());
  // The sort menu's arrows are mirrored.
  const QImage arrows = bar->sortMenu()->icon().pixmap(QSize(16, 16)).toImage();
  EXPECT_EQ(arrows, symbolIcon("arrow.up.arrow.down", Qt::RightToLeft).pixmap(QSize(16, 16)).toImage());
  // An icon that ignored the direction would pass the first comparison; this one shows that the
  // two drawings differ.
  EXPECT_NE(arrows, symbolIcon("arrow.up.arrow.down").pixmap(QSize(16, 16)).toImage());
}

}  // namespace
}  // namespace qvn

// The footer over a real search model and index store: the status text in each state and its
// order of precedence, the key hints' captions as the home state comes and goes, and Arabic.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "engine/Lang.h"
#include "tests/support/HomeViewsKit.h"
#include "tests/support/ModelKit.h"
#include "views/Footer.h"
#include "views/KeyHint.h"

namespace qvn {
namespace {

using test::HomeFolder;
using test::ModelKit;
using Strings = std::vector<std::string>;

// Makes a row for the places list, by default enabled and not being scanned. items is what the
// place holds, and scanned is the separate count shown while a scan runs. The path follows from
// the name, so different names give different paths.
LocationInfo place(const std::string& name, std::int64_t items, bool enabled = true, bool scanning = false,
                   std::int64_t scanned = 0) {
  LocationInfo row;
  row.path = "/places/" + name;
  row.name = name;
  row.enabled = enabled;
  row.items = items;
  row.scanning = scanning;
  row.scanned = scanned;
  return row;
}

class FooterTest : public ::testing::Test {
 protected:
  // The stored sort and scope are removed before the model is built, so it starts without choices
  // left by another test.
  void SetUp() override {
    test::widgetApp();
    Defaults::reload();
    for (const char* key : {"sort", "scope"}) Defaults::remove(key);
    places = folders.dir("places");
    // Opening for writing creates empty files. Two names contain "report" and one "notes", the
    // words the tests type.
    for (const char* name : {"report-a.pdf", "report-b.pdf", "notes.txt"})
      std::fclose(std::fopen((places + "/" + name).c_str(), "w"));
    kit = std::make_unique<ModelKit>(Strings{places}, folders.root());
    kit->start();
    footer = std::make_unique<Footer>(*kit->model, kit->status, *kit->hub);
    footer->resize(700, Footer::kHeight);
    footer->show();
  }
  // The footer works on the model, status and hub it got from the kit, so it has to go first.
  void TearDown() override {
    footer.reset();
    kit.reset();
  }

  std::string status() const { return footer->statusText().toStdString(); }
  // Keeps the order of hints(), so tests compare the whole row of captions, position included;
  // keys() does the same.
  Strings captions() const {
    Strings texts;
    for (KeyHint* h : footer->hints()) texts.push_back(h->text().toStdString());
    return texts;
  }
  Strings keys() const {
    Strings texts;
    for (KeyHint* h : footer->hints()) texts.push_back(h->keys().toStdString());
    return texts;
  }

  HomeFolder folders;
  std::string places;
  std::unique_ptr<ModelKit> kit;
  std::unique_ptr<Footer> footer;
};

struct PlacesCase {
  const char* name;
  std::vector<LocationInfo> rows;
  const char* text;
  bool spinning;
};

class PlaceStatus : public FooterTest, public ::testing::WithParamInterface<PlacesCase> {};

// The text is read straight after setLocations(), with no turn of the event loop between, so the
// footer must update within that call.
TEST_P(PlaceStatus, TextFromThePlaces) {
  kit->status.setLocations(GetParam().rows);
  EXPECT_EQ(status(), GetParam().text);
  EXPECT_EQ(footer->spinning(), GetParam().spinning);
  EXPECT_FALSE(footer->showsNoticeMark());
}

// Only enabled places count: 120 + 30 gives 150, while the 40 items of a disabled place are left
// out. With nobody to name, the separator still stands after "0 items". When two places scan, the
// first in the list is shown with its own 512, not the sum of 521.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceStatus,
    ::testing::Values(
        PlacesCase{"CountAndNamesInListOrder", {place("Home", 120), place("Work", 30)}, "150 items · Home, Work",
                   false},
        PlacesCase{"DisabledAndEmptyPlacesNotNamed",
                   {place("Home", 5), place("Off", 40, false), place("Empty", 0)},
                   "5 items · Home",
                   false},
        PlacesCase{"NoEnabledPlaceWithItems", {place("Off", 40, false)}, "0 items · ", false},
        PlacesCase{"NoPlaces", {}, "0 items · ", false},
        PlacesCase{"OneItem", {place("Home", 1)}, "1 item · Home", false},
        PlacesCase{"ScanningFoundOne", {place("Work", 0, true, true, 1)}, "Indexing Work… 1 item", true},
        PlacesCase{"TwoScanningNamesTheFirst",
                   {place("Home", 5), place("Work", 0, true, true, 512), place("Media", 0, true, true, 9)},
                   "Indexing Work… 512 items",
                   true},
        PlacesCase{"ScanningOfADisabledPlaceIsNotShown",
                   {place("Home", 5), place("Off", 0, false, true, 7)},
                   "5 items · Home",
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected number goes through countText(), so the test holds in any locale. The other cases
// keep below 1,000, where no grouping sign appears.
TEST_F(FooterTest, CountsAreInTheUsersFormat) {
  kit->status.setLocations({place("Home", 1234567)});
  EXPECT_EQ(status(), countText(1234567) + " items · Home");
}

// Sets up all three states together and then removes them one at a time, so each text is seen to
// cover the one below it and to give way again.
TEST_F(FooterTest, NoticeBeforeSearchingBeforeScanning) {
  kit->status.setLocations({place("Home", 5), place("Work", 0, true, true, 3)});
  EXPECT_EQ(status(), "Indexing Work… 3 items");

  // A search slower than the busy delay shows instead of the scan.
  auto gate = kit->holdNextSearch();
  // The gate taken above holds this search open, so it is still running when the busy delay is
  // over.
  kit->model->setQuery("report");
  // The two delays follow one another: the search starts after the typing delay and counts as busy
  // after the second. The extra 0.01 moves time safely past both.
  kit->advanceLoopOnly(SearchModel::kTypingDelay + SearchModel::kBusyDelay + 0.01);
  ASSERT_TRUE(kit->model->searching());
  EXPECT_EQ(status(), "Searching…");
  EXPECT_TRUE(footer->spinning());

  // A notice shows over the search in progress, until it clears itself.
  kit->model->flash("Path copied");
  EXPECT_EQ(status(), "Path copied");
  EXPECT_TRUE(footer->showsNoticeMark());
  EXPECT_FALSE(footer->spinning());
  // The search ends here, but the notice stays until its own time is up. After that the scan is
  // the only state left to show.
  gate->open();
  kit->settle();
  EXPECT_EQ(status(), "Path copied");
  kit->advance(SearchModel::kNoticeLife);
  EXPECT_FALSE(kit->model->notice());
  EXPECT_EQ(status(), "Indexing Work… 3 items");
  EXPECT_FALSE(footer->showsNoticeMark());
}

struct HintCase {
  const char* name;
  const char* query;
  bool chip;
  Strings captions;
};

class Hints : public FooterTest, public ::testing::WithParamInterface<HintCase> {};

TEST_P(Hints, CaptionsFollowTheHomeState) {
  // The chip is set before typing, so the text's result already takes it into account.
  if (GetParam().chip) kit->model->setChips({Chip::cat(Category::pdf)});
  kit->type(GetParam().query);
  // The keys are the same in every case; only the captions depend on the home state.
  EXPECT_EQ(keys(), (Strings{"↵", "Ctrl ↵", "Ctrl+Y", "Tab"}));
  EXPECT_EQ(captions(), GetParam().captions);
}

// In the order of the keys: only the first two captions, for ↵ and Ctrl ↵, differ between home and
// results.
const Strings kHome = {"Go", "New window", "Preview", "Category"};
const Strings kResults = {"Open", "Show in File Manager", "Preview", "Category"};

// Either text or a chip is enough to leave home, while text made only of spaces still counts as
// home.
INSTANTIATE_TEST_SUITE_P(Cases, Hints,
                         ::testing::Values(HintCase{"Home", "", false, kHome},
                                           HintCase{"ChipWithoutText", "", true, kResults},
                                           HintCase{"Text", "report", false, kResults},
                                           HintCase{"TextAndChip", "report", true, kResults},
                                           HintCase{"OnlySpaces", "   ", false, kHome}),
                         [](const auto& info) { return std::string(info.param.name); });

// The cases above each start with a new footer; this one checks the way back to home within one
// footer.
TEST_F(FooterTest, CaptionsComeBackWhenTheTextIsCleared) {
  kit->type("report");
  EXPECT_EQ(captions(), kResults);
  kit->type("");
  EXPECT_EQ(captions(), kHome);
}

TEST_F(FooterTest, ALongListOfPlacesStaysOneLine) {
  std::vector<LocationInfo> rows;
  // Forty names are far too long for the width of 500 set below.
  for (int i = 0; i < 40; ++i) rows.push_back(place("Place number " + std::to_string(i), 1));
  kit->status.setLocations(rows);
  footer->resize(500, Footer::kHeight);
  // Lets the layout take up the new width before sizes are measured.
  QApplication::processEvents();
  EXPECT_EQ(footer->height(), Footer::kHeight);
  // The hints keep their room; the status text is what gives way.
  for (KeyHint* h : footer->hints()) EXPECT_EQ(h->width(), h->sizeHint().width());
  EXPECT_FALSE(footer->grab().isNull());
}

TEST_F(FooterTest, ArabicLeavesNoEnglishOfItsOwnTexts) {
  // Arabic comes on after the footer was built, so the footer has to follow a change of language
  // while it is showing.
  test::ArabicOn arabic;
  EXPECT_EQ(footer->layoutDirection(), Qt::RightToLeft);
  auto check = [&] {
    // Place names are the user's; the texts around them are the interface's.
    QString shown = footer->statusText();
    shown.remove("Home").remove("Work").remove("places");
    EXPECT_TRUE(test::englishLeftIn(shown).empty()) << shown.toStdString();
    for (KeyHint* h : footer->hints()) EXPECT_TRUE(test::englishLeftIn(h->text()).empty()) << h->text().toStdString();
  };
  kit->status.setLocations({place("Home", 5), place("Work", 2)});
  check();
  // The counts take the Arabic plural forms; a Latin name is set apart in the sentence.
  EXPECT_EQ(footer->statusText().toStdString(), "7 عناصر · Home, Work");
  kit->status.setLocations({place("Home", 5), place("Work", 0, true, true, 3)});
  check();
  // The marks U+2068 and U+2069 isolate the Latin name, so it does not disturb the order of the
  // right-to-left sentence around it.
  EXPECT_EQ(footer->statusText().toStdString(), "جارٍ فهرسة \u2068Work\u2069… 3 عناصر");
  kit->status.setLocations({place("Home", 1)});
  // A single item is written out as words, with no digit.
  EXPECT_EQ(footer->statusText().toStdString(), "عنصر واحد · Home");
  kit->type("report");
  check();
  auto gate = kit->holdNextSearch();
  // Differs from the text typed before, so a new search starts and the busy text can be checked in
  // Arabic too.
  kit->model->setQuery("notes");
  kit->advanceLoopOnly(SearchModel::kTypingDelay + SearchModel::kBusyDelay + 0.01);
  ASSERT_TRUE(kit->model->searching());
  check();
  // Lets the held search finish before the model is torn down.
  gate->open();
  kit->settle();
}

}  // namespace
}  // namespace qvn

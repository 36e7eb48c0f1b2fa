// The search model on the manual main loop over a real index store and a real folder history:
// the rules of the text, chips, sort and scope; the debounce and the single pending run; the
// busy flag; delivery and stale results; the rows and the selection; the notices; and text or
// stored values of any kind.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Lang.h"
#include "engine/SearchRequest.h"
#include "platform/Notify.h"
#include "platform/SaveTrouble.h"
#include "tests/support/SearchFixture.h"

namespace qvn {
namespace {

using Strings = std::vector<std::string>;

// Two kinds that "report" finds in the fixture's docs folder: two PDF files and one Word file.
const Chip kPdf = Chip::cat(Category::pdf);
const Chip kWord = Chip::cat(Category::word);

// Tests call start() themselves instead of leaving it to SetUp, so they can first put stored
// defaults or more files in place for the model to meet at its start.
class SearchModelTest : public test::SearchFixture {};

// ---- Start-up ---------------------------------------------------------------------------------

TEST_F(SearchModelTest, StartsEmptyInTheHomeState) {
  start();
  EXPECT_EQ(model().query(), "");
  EXPECT_TRUE(model().chips().empty());
  EXPECT_EQ(model().sort(), SortKey::modified);
  EXPECT_EQ(model().scope(), SearchScope::everywhere());
  EXPECT_TRUE(model().isHome());
  EXPECT_TRUE(model().result().sections.empty());
  EXPECT_EQ(model().result().total, 0);
  EXPECT_FALSE(model().searching());
  // No opening has happened yet; prepare() raises this by one, as the file manager test below
  // shows.
  EXPECT_EQ(model().focusToken(), 0);
}

struct StoredCase {
  const char* name;
  // Runs before the model is built, since the stored values are read at its start.
  std::function<void()> store;
  SortKey sort;
  SearchScope scope;
};

class StoredDefaults : public SearchModelTest, public ::testing::WithParamInterface<StoredCase> {};

// A value that can't be read as a sort or scope must fall back to modified and everywhere. A drive
// scope is taken over with whatever path follows the prefix, listed or not.
TEST_P(StoredDefaults, AnyStoredValueGivesADefinedSortAndScope) {
  GetParam().store();
  start();
  EXPECT_EQ(model().sort(), GetParam().sort);
  EXPECT_EQ(model().scope(), GetParam().scope);
  // The model stays usable once the panel opens.
  model().prepare(false);
  kit->type("report");
  // Rows appear even in the cases with a stored drive: prepare() has replaced a drive that is not
  // offered with everywhere. A search of that drive alone would find nothing.
  EXPECT_FALSE(model().navRows().empty());
}

// Stored texts are matched exactly, so "Name" is not "name". The text with a NUL passes its
// length, 9, because a string made from the bare literal would end after "mod".
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredDefaults,
    ::testing::Values(
        StoredCase{"Absent", [] {}, SortKey::modified, SearchScope::everywhere()},
        StoredCase{"Known", [] { Defaults::set("sort", "name"); Defaults::set("scope", "mac"); }, SortKey::name,
                   SearchScope::thisComputer()},
        StoredCase{"UnknownTexts", [] { Defaults::set("sort", "Name"); Defaults::set("scope", "everything"); },
                   SortKey::modified, SearchScope::everywhere()},
        StoredCase{"EmptyTexts", [] { Defaults::set("sort", ""); Defaults::set("scope", ""); }, SortKey::modified,
                   SearchScope::everywhere()},
        StoredCase{"WrongTypes", [] { Defaults::set("sort", 3.0); Defaults::set("scope", true); },
                   SortKey::modified, SearchScope::everywhere()},
        StoredCase{"ControlCharacters",
                   [] { Defaults::set("sort", std::string("mod\0ified", 9)); Defaults::set("scope", "drive:\x01\x1b"); },
                   SortKey::modified, SearchScope::drive("\x01\x1b")},
        StoredCase{"DriveNoLongerListed", [] { Defaults::set("scope", "drive:/mnt/Gone"); }, SortKey::modified,
                   SearchScope::drive("/mnt/Gone")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The text and the chips -------------------------------------------------------------------

struct ChipRuleCase {
  const char* name;
  const char* before;
  const char* after;
  // Whether the one chip set after the first text is still on after the second.
  bool keeps;
};

class ChipsAndTyping : public SearchModelTest, public ::testing::WithParamInterface<ChipRuleCase> {};

TEST_P(ChipsAndTyping, TypingOnOrBackKeepsTheChipsReplacingClearsThem) {
  start();
  kit->type(GetParam().before);
  model().setChips({kPdf});
  kit->settle();
  // Counted after settling, so the search caused by setting the chip is not mistaken for the one
  // caused by the text.
  int before = kit->searches;
  model().setQuery(GetParam().after);
  // Checked before the loop moves: the chips are cleared inside setQuery() itself, not by the
  // delayed run.
  EXPECT_EQ(model().chips().size(), GetParam().keeps ? 1u : 0u);
  kit->advance(SearchModel::kTypingDelay);
  // The text differs in every case: a run follows (a search unless it is the home state).
  if (!model().isHome()) {
    EXPECT_EQ(kit->searches, before + 1);
  }
}

// Chips stay when one text begins with the other, ignoring case: "repo" and "re" do, while "élan"
// and "émoi" share only a first letter. Emptying the field, or leaving only blanks, clears them,
// although an empty text begins every other. Typing into an empty field keeps them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChipsAndTyping,
    ::testing::Values(ChipRuleCase{"TypingOn", "rep", "repo", true},
                      ChipRuleCase{"DeletingBack", "repo", "re", true},
                      ChipRuleCase{"Replacing", "repo", "invoice", false},
                      ChipRuleCase{"DeletingEverything", "repo", "", false},
                      ChipRuleCase{"OnlyBlanks", "repo", "   ", false},
                      ChipRuleCase{"CaseAndTrailingBlank", "Rep", "rep ", true},
                      ChipRuleCase{"IntoAnEmptyField", "", "r", true},
                      ChipRuleCase{"NonAsciiCase", "Élan", "élan r", true},
                      ChipRuleCase{"NonAsciiReplaced", "élan", "émoi", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchModelTest, TheSameTextAgainDoesNothing) {
  start();
  kit->type("report");
  model().setChips({kPdf});
  kit->settle();
  int before = kit->searches;
  // Attached after the chip is set, so it counts only signals caused by repeating the text.
  QSignalSpy chips(&model(), &SearchModel::chipsChanged);
  model().setQuery("report");
  kit->advance(1);
  EXPECT_EQ(kit->searches, before);
  EXPECT_EQ(chips.count(), 0);
  EXPECT_EQ(model().chips(), std::set<Chip>{kPdf});
}

// Each keystroke restarts the delay. Measured from the first one, a run would already have started
// within the loop, which lasts 0.15 s.
TEST_F(SearchModelTest, FiveKeystrokesWithinTheDelayStartOneSearch) {
  start();
  int before = kit->searches;
  for (const char* text : {"r", "re", "rep", "repo", "repor"}) {
    model().setQuery(text);
    kit->advance(0.03);
  }
  EXPECT_EQ(kit->searches, before);  // 0.03 s after the fifth
  // The two steps close in on the delay from both sides: nothing after 0.03 + 0.049 = 0.079 s, one
  // search after 0.081 s.
  kit->advance(0.049);
  EXPECT_EQ(kit->searches, before);  // 0.079 s after the fifth
  kit->advance(0.002);
  EXPECT_EQ(kit->searches, before + 1);
  EXPECT_EQ(model().result().query.raw, "repor");
  // A timer left over from an earlier keystroke would show up here as a second search.
  kit->advance(1);
  EXPECT_EQ(kit->searches, before + 1);
}

// These changes are single decisions rather than a stream of keystrokes, so they skip the typing
// delay: moving the loop by zero seconds is enough to see the search.
TEST_F(SearchModelTest, ChipSortAndScopeChangesSearchAtTheNextTurn) {
  start();
  kit->type("report");
  // The running count of searches; each step that should search raises it by one before comparing,
  // and each step that should not compares it unchanged.
  int n = kit->searches;
  model().setChips({kPdf});
  kit->advance(0);
  EXPECT_EQ(kit->searches, ++n);
  model().setChips({kPdf});  // unchanged set: nothing
  kit->advance(1);
  EXPECT_EQ(kit->searches, n);
  model().setSort(SortKey::name);
  kit->advance(0);
  EXPECT_EQ(kit->searches, ++n);
  EXPECT_EQ(Defaults::string("sort"), "name");
  model().setSort(SortKey::name);  // the same sort again: stored and searched again
  kit->advance(0);
  EXPECT_EQ(kit->searches, ++n);
  model().setScope(SearchScope::thisComputer());
  kit->advance(0);
  EXPECT_EQ(kit->searches, ++n);
  EXPECT_EQ(Defaults::string("scope"), "mac");
  model().setScope(SearchScope::thisComputer());  // the same scope: nothing
  kit->advance(1);
  EXPECT_EQ(kit->searches, n);
}

TEST_F(SearchModelTest, ResultsOfTheRealSearchAreDelivered) {
  start();
  kit->type("report");
  EXPECT_EQ(model().result().query.raw, "report");
  // Sorted by name because this step checks which files are found. The order by date is checked
  // below, where a single kind remains.
  Strings names = itemNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Strings{"report-a.pdf", "report-b.pdf", "report-notes.docx", "reports"}));
  model().setChips({kPdf});
  kit->settle();
  EXPECT_EQ(itemNames(), (Strings{"report-b.pdf", "report-a.pdf"}));  // newest modified first
}

// ---- Home state ---------------------------------------------------------------------------------

TEST_F(SearchModelTest, HomeStateNeverCallsTheStoreAndSelectsTheFirstFolder) {
  start();
  kit->tracker->pin("/srv/one");
  kit->tracker->pin("/srv/two");
  kit->type("report");
  // Taken after the search for "report", so any further call to the store on the way back home
  // would be noticed.
  int before = kit->searches;
  model().setQuery("");
  kit->advance(SearchModel::kTypingDelay);
  EXPECT_EQ(kit->searches, before);
  EXPECT_TRUE(model().result().sections.empty());
  // A pinned row's id is "pin:" and its path, and the rows keep the order in which the folders
  // were pinned.
  EXPECT_EQ(kit->rowIds(), (Strings{"pin:/srv/one", "pin:/srv/two"}));
  EXPECT_EQ(model().selectedID(), "pin:/srv/one");
  EXPECT_EQ(model().scrollTarget(), "pin:/srv/one");
}

TEST_F(SearchModelTest, FilterWordsAloneAreNoText) {
  start();
  // A kind word is no text only when it yields no kinds; an extension is text.
  model().setQuery("pdf");
  EXPECT_FALSE(model().noText());
  model().setQuery("  ,_- ");
  // The text is not empty, but separators alone leave no word to search for.
  EXPECT_TRUE(model().noText());
}

TEST_F(SearchModelTest, HomeRowsPinnedThenFrequentThenRecent) {
  start();
  // The visit is stamped with the time of the manual loop, the clock this test moves.
  kit->tracker->record("/srv/visited", kit->loop().wallNow());
  kit->tracker->pin("/srv/pinned");
  // History changes reach the rows only after this delay, so reading them sooner would give the
  // old list.
  kit->advance(SearchModel::kHistoryDebounce);
  Strings ids = kit->rowIds();
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), "pin:/srv/pinned");
  // Only the presence of the visited folder is checked; where it stands after the pinned one is
  // left open.
  EXPECT_NE(std::find(ids.begin(), ids.end(), "rec:/srv/visited"), ids.end());
}

TEST_F(SearchModelTest, HistoryChangesAreCoalescedOver50ms) {
  start();
  // Builds the rows before the spy is attached, so the count below covers nothing but the pins.
  model().rebuildNav(true);
  QSignalSpy rows(&model(), &SearchModel::navRowsChanged);
  kit->tracker->pin("/srv/a");
  kit->advance(0.02);
  kit->tracker->pin("/srv/b");
  kit->advance(0.02);
  kit->tracker->pin("/srv/c");
  // The pins come at 0, 0.02 and 0.04 s. Nothing has happened at 0.089 s, although 50 ms have long
  // passed since the first pin, so the wait runs from the latest one; at 0.091 s one rebuild
  // covers all three.
  kit->advance(0.049);
  EXPECT_EQ(rows.count(), 0);
  kit->advance(0.002);
  EXPECT_EQ(rows.count(), 1);
  EXPECT_EQ(kit->rowIds(), (Strings{"pin:/srv/a", "pin:/srv/b", "pin:/srv/c"}));
  // Outside the home state a history change rebuilds nothing.
  kit->type("report");
  rows.clear();
  kit->tracker->pin("/srv/d");
  kit->advance(1);
  EXPECT_EQ(rows.count(), 0);
}

// ---- Busy flag ----------------------------------------------------------------------------------

struct BusyCase {
  const char* name;
  // Seconds between the start of the search and its answer.
  double answerAfter;
  bool raisedBeforeAnswer;
};

class BusyFlag : public SearchModelTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyFlag, RisesOnlyForSearchesSlowerThanTheDelay) {
  start();
  // The gate keeps the search from finishing until open() is called, so the test decides how slow
  // it is.
  auto gate = kit->holdNextSearch();
  model().setQuery("report");
  kit->advanceLoopOnly(SearchModel::kTypingDelay);  // the run starts; the search is held back
  EXPECT_FALSE(model().searching());
  // The one-second case stops 1 ms short of the busy delay to show the flag still down, then moves
  // the rest of its second below. The 0.3 s case has already reached its full time here.
  kit->advanceLoopOnly(std::min(GetParam().answerAfter, SearchModel::kBusyDelay - 0.001));
  EXPECT_FALSE(model().searching());
  if (GetParam().answerAfter > SearchModel::kBusyDelay) {
    kit->advanceLoopOnly(GetParam().answerAfter - (SearchModel::kBusyDelay - 0.001));
  }
  EXPECT_EQ(model().searching(), GetParam().raisedBeforeAnswer);
  gate->open();
  kit->settle();
  EXPECT_FALSE(model().searching());
  EXPECT_EQ(model().result().query.raw, "report");
  // A busy timer still armed after the answer would raise the flag during these two seconds, with
  // nothing left to lower it.
  kit->advance(2);
  EXPECT_FALSE(model().searching());
}

INSTANTIATE_TEST_SUITE_P(Cases, BusyFlag,
                         ::testing::Values(BusyCase{"AnswerAfter300ms", 0.3, false},
                                           BusyCase{"AnswerAfter1s", 1.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchModelTest, ReachingHomeDropsTheBusyFlag) {
  start();
  auto gate = kit->holdNextSearch();
  model().setQuery("report");
  // Half a second beyond the start of the search is enough for the flag to rise while the gate is
  // closed.
  kit->advanceLoopOnly(SearchModel::kTypingDelay + 0.5);
  EXPECT_TRUE(model().searching());
  model().setQuery("");
  kit->advanceLoopOnly(SearchModel::kTypingDelay);
  // The search is still held, so it is reaching the home state that lowers the flag, not an
  // answer.
  EXPECT_FALSE(model().searching());
  gate->open();
  kit->settle();
  // The late answer must not bring the flag back either.
  EXPECT_FALSE(model().searching());
}

// ---- Delivery -----------------------------------------------------------------------------------

class StaleResults : public SearchModelTest, public ::testing::WithParamInterface<bool> {};

// Runs once with a runner that stops a stale search and once with one that completes it. In the
// second case the model itself has to turn the old result away.
TEST_P(StaleResults, AnOlderSearchNeverReplacesANewerOne) {
  start();
  kit->ignoreStale = GetParam();
  Strings delivered;
  // Notes every delivery, because looking only at the final result would miss an old one shown for
  // a moment.
  QObject::connect(&model(), &SearchModel::resultChanged, [&] { delivered.push_back(model().result().query.raw); });
  auto gate = kit->holdNextSearch();
  // This search is held at the gate while the next one is requested, so it is already out of date
  // when it gets its chance to answer.
  model().setQuery("invoice");
  kit->advanceLoopOnly(SearchModel::kTypingDelay);
  model().setQuery("report");
  kit->advanceLoopOnly(SearchModel::kTypingDelay);
  gate->open();
  kit->settle();
  // "invoice" must not appear even before "report".
  EXPECT_EQ(delivered, Strings{"report"});
  EXPECT_EQ(model().result().query.raw, "report");
}

INSTANTIATE_TEST_SUITE_P(Runner, StaleResults, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "RunnerIgnoresStaleness" : "RunnerStopsEarly"; });

// Unlike a newer search, going home does not make a running one stale: its result is still stored,
// but the rows on show stay those of the home state.
TEST_F(SearchModelTest, AResultArrivingAfterTheTextWasClearedKeepsTheHomeRows) {
  start();
  kit->tracker->pin("/srv/p");
  auto gate = kit->holdNextSearch();
  model().setQuery("report");
  kit->advanceLoopOnly(SearchModel::kTypingDelay);
  model().setQuery("");
  kit->advanceLoopOnly(SearchModel::kTypingDelay);
  gate->open();
  kit->settle();
  EXPECT_EQ(model().result().query.raw, "report");  // still replaces the result
  EXPECT_EQ(kit->rowIds(), Strings{"pin:/srv/p"});
}

TEST_F(SearchModelTest, ItemRowsStandForTheItemsOfTheLatestResult) {
  start();
  kit->type("report");
  // The second search replaces the first result, so rows still standing for items of the first
  // would differ from the list gathered below.
  kit->type("pdf");
  std::vector<const ResultItem*> items;
  for (const ResultSection& s : model().result().sections)
    for (const ResultItem& i : s.items) items.push_back(&i);
  ASSERT_FALSE(items.empty());
  const NavRows& rows = model().navRows();
  // Equal sizes also mean that no section was cut, as a show-all row would add a row without an
  // item.
  ASSERT_EQ(rows.size(), items.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ResultItem* item = rows[i].target.asItem();
    ASSERT_NE(item, nullptr) << i;
    EXPECT_EQ(rows[i].id, items[i]->id);
    EXPECT_EQ(item->id, items[i]->id);
    EXPECT_EQ(item->name, items[i]->name);
    EXPECT_EQ(item->size, items[i]->size);
  }
}

// A target has to carry its item with it. If it merely referred to the result, the next search
// would leave it pointing at something that is gone.
TEST_F(SearchModelTest, ASelectedTargetOutlivesTheResultItCameFrom) {
  start();
  kit->type("report");
  const std::string id = tree.path("docs/report-a.pdf");
  selectRow(id);
  // Held by the test while the model moves on to another result.
  std::optional<NavTarget> target = model().selectedTarget();
  ASSERT_TRUE(target.has_value());
  kit->type("invoice");
  ASSERT_EQ(itemNames(), Strings{"invoice.pdf"});
  const ResultItem* item = target->asItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->id, id);
  EXPECT_EQ(item->name, "report-a.pdf");
  EXPECT_EQ(item->size, 10);
}

// ---- Selection ----------------------------------------------------------------------------------

TEST_F(SearchModelTest, SelectionSurvivesAnIndexChangeAndNewTextResetsIt) {
  start();
  kit->type("report pdf");
  ASSERT_EQ(itemNames(), (Strings{"report-b.pdf", "report-a.pdf"}));
  const std::string a = tree.path("docs/report-a.pdf");
  selectRow(a);
  model().setSelectedID(a);
  // Remembered to show that an index change keeps the selection without scrolling the list again.
  std::optional<std::string> scroll = model().scrollTarget();

  // A newer file arrives through the file events; the selected one moves down a row.
  tree.file("docs/report-c.pdf", 5, 3000);
  ASSERT_TRUE(kit->streams.fire({docs()}, {0}));
  kit->settle();
  // The store waits this long before it announces a change; until then the model has no reason to
  // search again.
  kit->advance(IndexStore::kChangeDelay);
  EXPECT_EQ(itemNames(), (Strings{"report-c.pdf", "report-b.pdf", "report-a.pdf"}));
  EXPECT_EQ(model().selectedID(), a);
  EXPECT_EQ(model().scrollTarget(), scroll);

  // The selected file vanishes: the first row is selected and scrolled to.
  tree.remove("docs/report-a.pdf");
  ASSERT_TRUE(kit->streams.fire({docs()}, {0}));
  kit->settle();
  kit->advance(IndexStore::kChangeDelay);
  EXPECT_EQ(model().selectedID(), tree.path("docs/report-c.pdf"));
  EXPECT_EQ(model().scrollTarget(), tree.path("docs/report-c.pdf"));

  selectRow(tree.path("docs/report-b.pdf"));
  kit->type("report pdf b");
  // A new text, unlike an index change, always starts from the first row.
  EXPECT_EQ(model().selectedID(), model().navRows().front().id);
}

struct IndexChangeCase {
  const char* name;
  bool panelShown;
  const char* text;
  bool searches;
};

class IndexChanges : public SearchModelTest, public ::testing::WithParamInterface<IndexChangeCase> {};

// A hidden panel misses nothing by staying idle, since prepare() searches again when it opens. At
// home there is no text to search for.
TEST_P(IndexChanges, SearchAgainOnlyWhileShownAndSearching) {
  start();
  kit->type(GetParam().text);
  // Set after typing, so the first search has run in each case and only the notification is
  // tested.
  kit->panel.shown = GetParam().panelShown;
  int before = kit->searches;
  Notify::post(kIndexChangedNotification);
  kit->advance(0);
  EXPECT_EQ(kit->searches, before + (GetParam().searches ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexChanges,
                         ::testing::Values(IndexChangeCase{"ShownWithResults", true, "report", true},
                                           IndexChangeCase{"Hidden", false, "report", false},
                                           IndexChangeCase{"ShownAtHome", true, "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchModelTest, LanguageChangeSearchesAgainKeepingTheSelection) {
  start();
  kit->type("report");
  // The last row is chosen because a reset would select the first; keeping the selection and
  // losing it then look different.
  selectRow(model().navRows().back().id);
  std::string selected = *model().selectedID();
  int before = kit->searches;
  Notify::post(kLanguageChangedNotification);
  kit->advance(0);
  EXPECT_EQ(kit->searches, before + 1);
  EXPECT_EQ(model().selectedID(), selected);
}

TEST_F(SearchModelTest, LanguageChangeAtHomeRebuildsTheRowsWithoutSearching) {
  start();
  kit->tracker->pin("/srv/a");
  kit->tracker->pin("/srv/b");
  kit->advance(SearchModel::kHistoryDebounce);
  // Moves from the first pin to the second, for the same reason: a reset would go back to the
  // first.
  model().move(1);
  int before = kit->searches;
  QSignalSpy rows(&model(), &SearchModel::navRowsChanged);
  Notify::post(kLanguageChangedNotification);
  kit->advance(1);
  EXPECT_EQ(kit->searches, before);
  // At least one, because the texts of the rows must be made anew; the exact number of rebuilds is
  // left open.
  EXPECT_GE(rows.count(), 1);
  EXPECT_EQ(model().selectedID(), "pin:/srv/b");
}

// The model is destroyed with a search running, timers armed and a run pending. Whatever comes in
// later must find that it is gone instead of calling into it.
TEST_F(SearchModelTest, WorkLeftBehindByADestroyedModelDoesNothing) {
  start();
  auto gate = kit->holdNextSearch();
  model().setQuery("report");
  kit->advanceLoopOnly(SearchModel::kTypingDelay);  // a search in the store, the busy timer armed
  model().flash("bye");
  model().setQuery("report x");                      // a run pending
  kit->tracker->pin("/srv/a");                       // a history debounce pending
  kit->model.reset();
  // Opened after the model is gone, so the answer arrives with no one to receive it.
  gate->open();
  kit->settle();
  kit->advance(5);
  // The model listened to both notifications, so its registrations must have ended with it.
  Notify::post(kIndexChangedNotification);
  Notify::post(kLanguageChangedNotification);
  kit->advance(1);
  // A new model over the same kit shows that the leftover work has not damaged the store or the
  // history.
  kit->makeModel();
  kit->type("invoice");
  EXPECT_EQ(itemNames(), Strings{"invoice.pdf"});
}

struct MoveCase {
  const char* name;
  int start;  // -1: nothing selected
  int by;
  int expected;
};

class MoveSelection : public SearchModelTest, public ::testing::WithParamInterface<MoveCase> {};

// Ten pinned folders give rows 0 to 9. The target row is held within that range, and the list
// scrolls to whatever is selected, even when the selection stays where it was.
TEST_P(MoveSelection, ClampsToTheListWithoutWrapping) {
  start();
  for (int i = 0; i < 10; ++i) kit->tracker->pin("/srv/f" + std::to_string(i));
  kit->advance(SearchModel::kHistoryDebounce);
  ASSERT_EQ(model().navRows().size(), 10u);
  if (GetParam().start < 0)
    model().setSelectedID(std::nullopt);
  else
    model().setSelectedID(model().navRows()[static_cast<std::size_t>(GetParam().start)].id);
  model().move(GetParam().by);
  EXPECT_EQ(model().selectedID(), model().navRows()[static_cast<std::size_t>(GetParam().expected)].id);
  EXPECT_EQ(model().scrollTarget(), model().selectedID());
}

// No selection counts as standing just before the first row: -1 + 8 gives row 7, and going up
// stops at row 0. From row 6 a step of 8 would be 14 and stops at 9. Adding 5 and 2147483647
// doesn't fit in an int, so the sum must not be formed in that type.
INSTANTIATE_TEST_SUITE_P(Cases, MoveSelection,
                         ::testing::Values(MoveCase{"UpOnFirstStays", 0, -1, 0},
                                           MoveCase{"DownOne", 3, 1, 4},
                                           MoveCase{"PageNearTheEndStopsOnLast", 6, 8, 9},
                                           MoveCase{"FromNothingDownSelectsFirst", -1, 1, 0},
                                           MoveCase{"FromNothingUpSelectsFirst", -1, -1, 0},
                                           MoveCase{"FromNothingEightSelectsEighth", -1, 8, 7},
                                           MoveCase{"HugeJumps", 5, 2147483647, 9},
                                           MoveCase{"HugeJumpsBack", 5, -2147483647 - 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchModelTest, MoveWithNoRowsChangesNothing) {
  start();
  // No text and no history give an empty list, which move() must accept without selecting or
  // indexing anything.
  model().rebuildNav(true);
  ASSERT_TRUE(model().navRows().empty());
  model().move(1);
  EXPECT_EQ(model().selectedID(), std::nullopt);
  EXPECT_EQ(model().selectedTarget(), std::nullopt);
  EXPECT_EQ(model().selectedPath(), std::nullopt);
}

// ---- Show-all rows ------------------------------------------------------------------------------

class ShowAllRows : public SearchModelTest {
 protected:
  void SetUp() override {
    // The base comes first; the files below are then added before any test calls start().
    SearchModelTest::SetUp();
    // Nine files in a folder visited lately (a cut recent section), then eight PDFs and seven
    // Word files elsewhere (two cut kind sections).
    for (int i = 0; i < 9; ++i) tree.file("docs/work/plan-" + std::to_string(i) + ".txt", 1, 1000 + i);
    for (int i = 0; i < 8; ++i) tree.file("docs/pdfs/plan-" + std::to_string(i) + ".pdf", 1, 1000 + i);
    for (int i = 0; i < 7; ++i) tree.file("docs/words/plan-" + std::to_string(i) + ".docx", 1, 1000 + i);
  }
};

TEST_F(ShowAllRows, CutSectionsEndWithTheirShowAllRow) {
  start();
  kit->tracker->pin(tree.path("docs/work"));
  kit->type("plan");
  const SearchResult& r = model().result();
  ASSERT_FALSE(r.expanded);
  Strings expected;
  // Builds the expected rows from the result: the items of a section, then "all:" and the
  // section's id where fewer items are shown than it has in total.
  for (const ResultSection& s : r.sections) {
    for (const ResultItem& i : s.items) expected.push_back(i.id);
    if (static_cast<std::int64_t>(s.items.size()) < s.total) expected.push_back("all:" + s.id());
  }
  EXPECT_EQ(kit->rowIds(), expected);
  // Without this check the comparison above would also pass if no section had been cut.
  for (const char* id : {"all:recent", "all:c3", "all:c6"})
    EXPECT_NE(std::find(expected.begin(), expected.end(), id), expected.end()) << id;

  // Return on the PDF section's show-all row: the PDF chip alone, which expands the section.
  selectRow("all:c3");
  ASSERT_EQ(model().selectedTarget()->kind(), NavTarget::Case::showAll);
  // A show-all row stands for a section rather than a file, so it is a valid target that has no
  // path.
  EXPECT_EQ(model().selectedPath(), std::nullopt);
  actions().activate(false);
  EXPECT_EQ(model().chips(), std::set<Chip>{kPdf});
  kit->settle();
  EXPECT_TRUE(model().result().expanded);
  for (const std::string& id : kit->rowIds()) EXPECT_FALSE(id.starts_with("all:")) << id;
  // The selected show-all row is gone from the expanded result, so the selection falls back to the
  // first row.
  EXPECT_EQ(model().selectedID(), model().navRows().front().id);
}

// ---- Notices ------------------------------------------------------------------------------------

TEST_F(SearchModelTest, AFolderThatCannotBeSavedInIsToldOnce) {
  start();
  // Takes out what may already be waiting, so that only the folders reported below can cause a
  // notice.
  SaveTrouble::take();
  // The path stands between Unicode isolate marks, which keep its direction apart from the text
  // around it, also in a right-to-left sentence.
  const std::string message = tr("Quarvelin can't save in %@", {"\u2066/data/q\u2069"});
  // The panel shows: said at once.
  SaveTrouble::report("/data/q");
  kit->settle();
  EXPECT_EQ(model().notice(), message);
  kit->advance(SearchModel::kNoticeLife);
  EXPECT_EQ(model().notice(), std::nullopt);
  // The same folder again: nothing more.
  SaveTrouble::report("/data/q");
  kit->settle();
  EXPECT_EQ(model().notice(), std::nullopt);

  // The panel is hidden: said when it opens next, and only then.
  kit->panel.shown = false;
  // A different folder, because the first has been told and would stay silent whether the panel is
  // shown or not.
  SaveTrouble::report("/config/q");
  kit->settle();
  EXPECT_EQ(model().notice(), std::nullopt);
  kit->panel.shown = true;
  model().prepare(false);
  EXPECT_EQ(model().notice(), tr("Quarvelin can't save in %@", {"\u2066/config/q\u2069"}));
  kit->advance(SearchModel::kNoticeLife);
  // The second opening finds nothing left to tell: the first one used the report up.
  model().prepare(false);
  EXPECT_EQ(model().notice(), std::nullopt);
}

// When the time of the first notice runs out, the second is on show and must stay. The end is
// matched by text, not by flash, so flashing the same text again does not prolong it.
TEST_F(SearchModelTest, NoticesLiveTwoAndAHalfSecondsFromTheirOwnFlash) {
  start();
  model().flash("first");
  kit->advance(1);
  model().flash("second");
  kit->advance(1.6);  // 2.6 s after the first: the second stays
  EXPECT_EQ(model().notice(), "second");
  kit->advance(0.8);
  EXPECT_EQ(model().notice(), "second");  // 2.4 s after the second
  kit->advance(0.1);
  EXPECT_EQ(model().notice(), std::nullopt);
  // The same text twice: cleared 2.5 s after the first flash.
  model().flash("same");
  kit->advance(1);
  model().flash("same");
  kit->advance(1.6);
  EXPECT_EQ(model().notice(), std::nullopt);
  // Opening the panel clears the notice.
  model().flash("x");
  model().prepare(false);
  EXPECT_EQ(model().notice(), std::nullopt);
}

// ---- Chips --------------------------------------------------------------------------------------

struct CycleCase {
  const char* name;
  std::vector<Chip> on;
  bool forward;
  std::optional<Chip> expected;  // nothing: no chip
};

class CycleChips : public SearchModelTest, public ::testing::WithParamInterface<CycleCase> {};

// The steps form a ring: no chip, then the offered chips in order, then no chip again. With two
// chips on there is no single place in the ring, so Tab begins as if none were on.
TEST_P(CycleChips, TabStepsThroughNoChipAndEachOfferedChip) {
  start();  // no history: the offer starts with logos and ends with the last application
  model().setChips(std::set<Chip>(GetParam().on.begin(), GetParam().on.end()));
  model().cycleChip(GetParam().forward);
  // Stays empty when the case expects no chip, which is the stop between the last chip and the
  // first.
  std::set<Chip> expected;
  if (GetParam().expected) expected.insert(*GetParam().expected);
  EXPECT_EQ(model().chips(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CycleChips,
    ::testing::Values(CycleCase{"NoneForwardGivesFirst", {}, true, Chip::logos()},
                      CycleCase{"NoneBackGivesLast", {}, false, Chip::tag(AppTag::teams)},
                      CycleCase{"TwoOnForwardGivesFirst", {kPdf, kWord}, true, Chip::logos()},
                      CycleCase{"LastForwardGivesNone", {Chip::tag(AppTag::teams)}, true, std::nullopt},
                      CycleCase{"FirstBackGivesNone", {Chip::logos()}, false, std::nullopt},
                      CycleCase{"OneStepOn", {kPdf}, true, Chip::cat(Category::indesign)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchModelTest, ToggleAddsAndRemovesOneChip) {
  start();
  model().toggle(kPdf);
  model().toggle(kWord);
  EXPECT_EQ(model().chips(), (std::set<Chip>{kPdf, kWord}));
  // Switching one chip off leaves the other on; toggling never replaces the set.
  model().toggle(kPdf);
  EXPECT_EQ(model().chips(), std::set<Chip>{kWord});
}

// ---- Opening the panel --------------------------------------------------------------------------

TEST_F(SearchModelTest, OpeningOverTheFileManagerSetsItsFolderLater) {
  start();
  // Chosen before any folder is known. The scope has to survive the time until the file manager
  // answers, or the choice would be lost at each opening.
  model().setScope(SearchScope::fileManagerFolder());
  model().prepare(true);
  EXPECT_EQ(model().fileManagerFolder(), std::nullopt);
  ASSERT_EQ(kit->files.pendingAnswers.size(), 1u);
  // The answer comes after prepare() has returned, so opening the panel does not wait for the file
  // manager.
  kit->files.pendingAnswers[0](docs());
  EXPECT_EQ(model().fileManagerFolder(), docs());
  EXPECT_EQ(model().scope(), SearchScope::fileManagerFolder());
  EXPECT_EQ(model().scopeOptions().back(), SearchScope::fileManagerFolder());
  EXPECT_EQ(model().focusToken(), 1);

  SearchRequest request = model().buildRequest();
  // The folder travels as a path in scope, while roots stays unset: this search is narrowed by
  // folder and not by a list of places.
  EXPECT_EQ(request.scope, docs());
  EXPECT_FALSE(request.roots.has_value());

  // Opening over another application drops the folder and its scope, stored as "all".
  model().prepare(false);
  EXPECT_EQ(model().fileManagerFolder(), std::nullopt);
  EXPECT_EQ(model().scope(), SearchScope::everywhere());
  EXPECT_EQ(Defaults::string("scope"), "all");
  EXPECT_EQ(model().focusToken(), 2);
}

TEST_F(SearchModelTest, NoAnswerFromTheFileManagerFallsBackToEverywhere) {
  start();
  model().prepare(true);
  // The first opening is answered, so a folder exists and the second opening has something to
  // lose.
  kit->files.pendingAnswers[0]("/srv/x");
  model().setScope(SearchScope::fileManagerFolder());
  model().prepare(true);
  // Each opening asks anew, hence the second entry. An answer without a folder withdraws the one
  // from before, and the scope that depended on it goes too.
  kit->files.pendingAnswers[1](std::nullopt);
  EXPECT_EQ(model().scope(), SearchScope::everywhere());
  EXPECT_EQ(Defaults::string("scope"), "all");
}

TEST_F(SearchModelTest, AStoredScopeNoLongerOfferedIsReplacedAtOpening) {
  Defaults::set("scope", "drive:/mnt/Gone");
  start();
  // The start takes the stored scope as it is; whether it is offered is first checked by
  // prepare().
  EXPECT_EQ(model().scope(), SearchScope::drive("/mnt/Gone"));
  model().prepare(false);
  EXPECT_EQ(model().scope(), SearchScope::everywhere());
  EXPECT_EQ(Defaults::string("scope"), "all");
  // An unavailable scope too: no connected server.
  model().setScope(SearchScope::servers());
  model().prepare(false);
  EXPECT_EQ(model().scope(), SearchScope::everywhere());
}

TEST_F(SearchModelTest, ReopeningWithASearchKeepsTheSelectionAtHomeResetsIt) {
  start();
  kit->type("report");
  selectRow(model().navRows().back().id);
  std::string selected = *model().selectedID();
  int before = kit->searches;
  model().prepare(false);
  kit->advance(0);
  // Opening searches again, as the index may have changed while the panel was hidden and no search
  // followed.
  EXPECT_EQ(kit->searches, before + 1);
  EXPECT_EQ(model().selectedID(), selected);

  kit->tracker->pin("/srv/a");
  kit->tracker->pin("/srv/b");
  kit->type("");
  model().setSelectedID("pin:/srv/b");
  model().prepare(false);
  // At home the first row is selected anew, although the row chosen before is still there.
  EXPECT_EQ(model().selectedID(), "pin:/srv/a");
}

TEST_F(SearchModelTest, AScopeWhosePathIsNoUtf8IsStoredWithoutHarm) {
  start();
  model().setScope(SearchScope::drive("/mnt/Disk\xff\xfe"));
  // Before reloading, the value comes back byte for byte.
  EXPECT_EQ(Defaults::string("scope"), "drive:/mnt/Disk\xff\xfe");
  model().setSort(SortKey::added);
  // Reads the stored values back. Only the start of the path is compared afterwards, since bytes
  // that are not UTF-8 may come back changed; the sort saved beside them must be intact.
  Defaults::reload();
  EXPECT_EQ(Defaults::string("sort"), "added");
  std::optional<std::string> stored = Defaults::string("scope");
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->starts_with("drive:/mnt/Disk"));
  // Read back at the next start, the scope names no offered place and falls back at opening.
  kit->makeModel();
  model().prepare(false);
  EXPECT_EQ(model().scope(), SearchScope::everywhere());
}

// ---- The request ---------------------------------------------------------------------------------

TEST_F(SearchModelTest, RequestCarriesChipsSortScoresAndThePlacesOfTheScope) {
  start();
  kit->tracker->record("/srv/often", kit->loop().wallNow());
  kit->tracker->pin("/srv/pinned");
  model().setQuery("report");
  model().setChips({kPdf});
  model().setSort(SortKey::created);
  // The request is built straight from the model's present state, so no delay has to pass first.
  SearchRequest r = model().buildRequest();
  EXPECT_EQ(r.query.raw, "report");
  EXPECT_EQ(r.chips, std::set<Chip>{kPdf});
  EXPECT_EQ(r.sort, SortKey::created);
  EXPECT_FALSE(r.scope.has_value());
  EXPECT_FALSE(r.roots.has_value());
  ASSERT_EQ(r.folderScores.count("/srv/pinned"), 1u);
  // The first number counts visits: none for the folder that was only pinned, whose score is the
  // pin bonus alone, and one for the folder recorded once.
  EXPECT_EQ(r.folderScores.at("/srv/pinned").first, 0);
  EXPECT_DOUBLE_EQ(r.folderScores.at("/srv/pinned").second, FolderTracker::pinBonus);
  EXPECT_EQ(r.folderScores.at("/srv/often").first, 1);

  model().setScope(SearchScope::thisComputer());
  r = model().buildRequest();
  ASSERT_TRUE(r.roots.has_value());
  EXPECT_EQ(r.roots->size(), 1u);
  EXPECT_EQ(r.roots->count(docs()), 1u);

  // A scope that admits no enabled place searches nothing.
  model().setScope(SearchScope::drive("/mnt/Gone"));
  r = model().buildRequest();
  ASSERT_TRUE(r.roots.has_value());
  // An empty set differs from no set: unset roots above mean no restriction, while an empty set
  // admits no place at all.
  EXPECT_TRUE(r.roots->empty());
  kit->settle();
  EXPECT_TRUE(model().result().sections.empty());
  EXPECT_TRUE(model().navRows().empty());
}

// ---- Input of any kind ----------------------------------------------------------------------------

struct TextCase {
  const char* name;
  // A std::string rather than a plain pointer, so that a text can contain a NUL and keep its
  // length.
  std::string text;
};

class AnyText : public SearchModelTest, public ::testing::WithParamInterface<TextCase> {};

// The text runs through search, movement, chips and actions in turn. The result for it is not
// checked; a normal search at the end must still find its file.
TEST_P(AnyText, SearchesWithoutHarmAndTheModelStaysUsable) {
  start();
  model().setChips({kPdf});
  kit->type(GetParam().text);
  model().move(1);
  model().cycleChip(true);
  model().cycleChip(false);
  (void)model().availableChips();
  actions().copySelectedPath();
  actions().togglePin();
  actions().activate(false);
  // Longer than a notice lives, so those raised by the actions have ended before the last search.
  kit->advance(3);
  kit->type("invoice");
  EXPECT_EQ(itemNames(), Strings{"invoice.pdf"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnyText,
    ::testing::Values(TextCase{"ControlCharacters", std::string("re\x01\x1b[2J\t\r\npo\x7f", 13)},
                      TextCase{"NulInside", std::string("rep\0ort", 7)},
                      TextCase{"InvalidUtf8", "rep\xff\xfe\xc3(\xe2\x82ort\xf0\x9f"},
                      TextCase{"OverlongAndSurrogates", "\xc0\xaf\xed\xa0\x80report"},
                      TextCase{"HundredThousandCharacters", std::string(100000, 'r')},
                      TextCase{"HundredThousandWords", [] {
                         // Adds seven characters a round: 14286 rounds give 100002 characters,
                         // with two words in each round.
                         std::string s;
                         while (s.size() < 100000) s += "re pdf ";
                         return s;
                       }()},
                      TextCase{"LoneCombiningMarks", "\xcc\x81\xcc\x88\xcc\xa7"},
                      TextCase{"RightToLeftMarks", "\xe2\x80\x8freport\xe2\x80\x8e\xe2\x80\xae"},
                      TextCase{"ArabicLetters", "\xd8\xaa\xd9\x82\xd8\xb1\xd9\x8a\xd8\xb1"},
                      TextCase{"OnlySeparators", " ,_-\t"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchModelTest, APlaceVanishingWhileItsSearchRunsHarmsNothing) {
  start({docs(), tree.path("drive")});
  tree.file("drive/report-x.pdf", 1, 900);
  // The file was added after the start, so the place has to be scanned for the search to know it.
  kit->store->scan(tree.path("drive"));
  kit->settle();
  auto gate = kit->holdNextSearch();
  model().setQuery("report");
  kit->advanceLoopOnly(SearchModel::kTypingDelay);
  // The folder disappears from the disk and then from the store while the search is held, so the
  // answer speaks of files that are gone.
  tree.remove("drive");
  kit->store->remove(tree.path("drive"));
  kit->advanceLoopOnly(0);
  gate->open();
  kit->settle();
  EXPECT_EQ(model().result().query.raw, "report");
  // Activates each row, including any whose file no longer exists, to show that acting on such a
  // row does no harm.
  for (const NavRow& row : model().navRows()) {
    model().setSelectedID(row.id);
    actions().activate(false);
  }
  kit->advance(3);
  // Its saved list is still searched, marked not connected.
  kit->type("report pdf");
  // Without this flag the test would also pass if the file were missing from the result, as the
  // check inside the loop would never run.
  bool found = false;
  for (const ResultSection& s : model().result().sections) {
    for (const ResultItem& i : s.items) {
      if (i.name != "report-x.pdf") continue;
      found = true;
      EXPECT_FALSE(i.connected);
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace qvn

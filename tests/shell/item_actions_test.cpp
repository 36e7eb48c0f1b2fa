// The actions on items and folders on the manual main loop, over the search model, a real
// folder history and stand-ins for the clipboard, the panel and the file manager: opening,
// revealing and going to folders with the visits they record, what is missing or refused,
// the actions on the selection, pinning, copying paths, the preview, and the notices, which are
// the same whichever way an action is reached.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Lang.h"
#include "tests/support/SearchFixture.h"

namespace qvn {
namespace {

using Strings = std::vector<std::string>;

// Adds nothing to the shared fixture. Its own name lets the plain tests and the parameterized
// suites below run under the same setup, since gtest groups tests by the class they are written
// for.
class ItemActionsTest : public test::SearchFixture {};

// The path doubles as the id, so tests can compare rows, calls and visits by path. The name is
// what follows the last slash: "/srv/proj/logo.svg" gives "logo.svg". A path without a slash would
// be its own name, because npos + 1 wraps to 0. The folder is passed in and not checked against
// the path.
ResultItem fileItem(const std::string& path, const std::string& folder, bool connected = true) {
  ResultItem item;
  item.id = path;
  item.name = path.substr(path.rfind('/') + 1);
  item.folder = folder;
  item.location = "Backup Disk";
  item.connected = connected;
  return item;
}

// Builds on fileItem with the parent as the folder: "/srv/proj/art" gets the name "art" and the
// folder "/srv/proj". Opening it must record the item's own path, not this folder, which is what
// tells the two kinds apart in the visits below.
ResultItem folderItem(const std::string& path) {
  ResultItem item = fileItem(path, path.substr(0, path.rfind('/')));
  item.isDir = true;
  return item;
}

struct OpenCase {
  const char* name;
  bool isDir;
  bool reveal;
  bool fileManagerWasFront;
  const char* call;
  const char* visit;
};

// The same table drives both tests of this suite, so each way of opening is checked once when the
// desktop obliges and once when it refuses.
class OpenItems : public ItemActionsTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenItems, OpensRevealsAndRecordsTheFolder) {
  start();
  const OpenCase& c = GetParam();
  ResultItem item = c.isDir ? folderItem("/srv/proj/art") : fileItem("/srv/proj/logo.svg", "/srv/proj");
  kit->files.present.insert(item.id);
  model().prepare(c.fileManagerWasFront);
  for (auto& answer : kit->files.pendingAnswers) answer(std::nullopt);
  actions().open(item, c.reveal);
  // Comparing the whole list also proves that the desktop was called once, and not, say, once to
  // open and once more to reveal.
  EXPECT_EQ(kit->files.calls, Strings{c.call});
  EXPECT_EQ(kit->panel.hides, 1);
  ASSERT_EQ(kit->tracker->recent().size(), 1u);
  EXPECT_EQ(kit->tracker->recent()[0].path, c.visit);
}

// The refusing half of the table: the item exists, so the action does go to the desktop, and the
// failure arrives through the answer to that call. The call logged is therefore the same as in the
// test above; what differs is the panel, the notice and the history.
TEST_P(OpenItems, WhatTheDesktopCannotOpenIsToldAndNotRecorded) {
  // No permission, or no application for the file: the opener reports a failure.
  start();
  const OpenCase& c = GetParam();
  ResultItem item = c.isDir ? folderItem("/srv/proj/art") : fileItem("/srv/proj/logo.svg", "/srv/proj");
  kit->files.present.insert(item.id);
  // Present and refused together are what separate this case from a missing item, which would be
  // told in other words and without any call.
  kit->files.refused.insert(item.id);
  model().prepare(c.fileManagerWasFront);
  for (auto& answer : kit->files.pendingAnswers) answer(std::nullopt);
  actions().open(item, c.reveal);
  EXPECT_EQ(kit->files.calls, Strings{c.call});
  // The panel went away with the action and comes back to say so.
  EXPECT_EQ(kit->panel.hides, 1);
  // One hide followed by one show: the panel is not kept open on suspicion, it returns once the
  // failure is known. The notice would otherwise appear on a panel nobody sees.
  EXPECT_EQ(kit->panel.shows, 1);
  EXPECT_TRUE(kit->panel.shown);
  EXPECT_EQ(model().notice(), tr("That item is not available."));
  EXPECT_TRUE(kit->tracker->recent().empty());
  // Moves the manual clock by exactly the life of a notice, after which it must be gone without
  // any further action.
  kit->advance(SearchModel::kNoticeLife);
  EXPECT_EQ(model().notice(), std::nullopt);
}

// A folder behaves unlike a file in two ways: opening it is a "go" that ends in "front" or
// "window", and revealing it becomes a plain "open". The last word of a call follows
// fileManagerWasFront, so a revealed file gives "front" when it is true and "viewer" when it is
// false. The case names become part of the test names, so they must be unique and without blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenItems,
    ::testing::Values(
        OpenCase{"FileOpensWithItsApplication", false, false, true, "open /srv/proj/logo.svg", "/srv/proj"},
        OpenCase{"FileRevealedInTheFrontWindow", false, true, true, "reveal /srv/proj/logo.svg front", "/srv/proj"},
        OpenCase{"FileRevealedInTheViewer", false, true, false, "reveal /srv/proj/logo.svg viewer", "/srv/proj"},
        OpenCase{"FolderShownInTheFrontWindow", true, false, true, "go /srv/proj/art front", "/srv/proj/art"},
        OpenCase{"FolderShownByTheWorkspace", true, false, false, "go /srv/proj/art window", "/srv/proj/art"},
        OpenCase{"FolderRevealedOpensThroughTheWorkspace", true, true, true, "open /srv/proj/art", "/srv/proj/art"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tells apart three reasons for a refusal, each with its own notice: a file deleted from a place
// that is still there, a file whose whole place is gone, and a folder that is not available. In
// each of them the desktop must not be called.
TEST_F(ItemActionsTest, ActionsOnAFileThatIsGoneGiveTheirNotice) {
  start({docs(), tree.path("drive")});
  // Written after start() has been given the drive, so the explicit scan that follows is what
  // brings this file into the results.
  tree.file("drive/report-x.pdf", 1, 900);
  // The second place is scanned, then unplugged.
  kit->store->scan(tree.path("drive"));
  kit->settle();
  kit->type("report pdf");
  tree.remove("docs/report-a.pdf");
  tree.remove("drive");
  // The trailing blank makes the text differ from the previous query, so the search is asked again
  // after the removals. Both removed files must still be listed, or selectRow below would have
  // nothing to pick.
  kit->type("report pdf ");

  const std::string gone = tree.path("docs/report-a.pdf");
  selectRow(gone);
  actions().activate(false);
  EXPECT_EQ(model().notice(), tr("That item is no longer there."));
  // The flag chooses another action on the same row, yet the notice for a missing file must not
  // depend on it.
  actions().activate(true);
  EXPECT_EQ(model().notice(), tr("That item is no longer there."));

  const std::string unplugged = tree.path("drive/report-x.pdf");
  selectRow(unplugged);
  // Looks at the row itself before acting on it: the item must already be marked as not connected,
  // which is what sets its notice apart from that of the deleted file.
  std::optional<NavTarget> target = model().selectedTarget();
  ASSERT_TRUE(target.has_value());
  // A target need not be an item, in which case asItem() gives null; hence the assertion before
  // the pointer is used.
  const ResultItem* item = target->asItem();
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->connected);
  actions().activate(false);
  EXPECT_EQ(model().notice(), tr("%@ is not connected.", {item->location}));

  // This one takes a path and not the selection, so the row selected above plays no part. The path
  // is the root of the removed place.
  actions().goTo(tree.path("drive"), false);
  EXPECT_EQ(model().notice(), tr("That folder isn't available - its drive may not be connected."));

  // Checked once for all four refused actions. The panel must also not have been hidden, so a
  // refusal known beforehand differs from one the desktop reports later, where it hides and comes
  // back.
  EXPECT_TRUE(kit->files.calls.empty());
  EXPECT_EQ(kit->panel.hides, 0);
  EXPECT_TRUE(kit->tracker->recent().empty());
  kit->advance(SearchModel::kNoticeLife);
  EXPECT_EQ(model().notice(), std::nullopt);
  // The model goes on working.
  kit->type("invoice");
  EXPECT_EQ(itemNames(), Strings{"invoice.pdf"});
}

// Nothing is typed here, so the rows are those of the home list and the pinned folder is the one
// that activate() acts on.
TEST_F(ItemActionsTest, GoToAFolderOfTheHomeList) {
  start();
  kit->tracker->pin("/srv/p");
  kit->files.present.insert("/srv/p");
  // A change in the history reaches the list only after this delay. Without the wait the row of
  // the new pin might not be there to activate.
  kit->advance(SearchModel::kHistoryDebounce);
  // Both passes say that the file manager was in front. The plain action uses that window, while
  // newWindow must override it and give "window".
  for (bool newWindow : {false, true}) {
    model().prepare(true);
    for (auto& answer : kit->files.pendingAnswers) answer(std::nullopt);
    // Answers already given stay in the list, so without clearing it the second pass would call
    // those of the first again. The calls are cleared for the same reason: each pass expects
    // exactly one.
    kit->files.pendingAnswers.clear();
    kit->files.calls.clear();
    actions().activate(newWindow);
    EXPECT_EQ(kit->files.calls, Strings{newWindow ? "go /srv/p window" : "go /srv/p front"});
  }
  EXPECT_EQ(kit->panel.hides, 2);
}

// The same rule for actions that start from a bare path: a refusal brings the panel back with a
// notice and leaves no visit. The second half repeats one of them with the refusal lifted.
TEST_F(ItemActionsTest, FolderOrCopyTheDesktopCannotShowIsToldAndNotRecorded) {
  start();
  for (const char* path : {"/srv/locked", "/srv/copy.txt"}) {
    kit->files.present.insert(path);
    kit->files.refused.insert(path);
  }
  actions().goTo("/srv/locked", false);
  EXPECT_EQ(model().notice(), tr("That item is not available."));
  EXPECT_EQ(kit->panel.shows, 1);
  actions().showCopy("/srv/copy.txt");
  EXPECT_EQ(kit->panel.shows, 2);
  // The outer parentheses are needed: the preprocessor does not group by braces, so the comma
  // between the two strings would split the macro's arguments.
  EXPECT_EQ(kit->files.calls, (Strings{"go /srv/locked window", "reveal /srv/copy.txt viewer"}));
  EXPECT_TRUE(kit->tracker->recent().empty());

  // Opened: the visit is recorded, nothing is said.
  kit->files.refused.clear();
  // Lets the notice of the refusals run out first. Otherwise the check that success says nothing
  // would find the old text.
  kit->advance(SearchModel::kNoticeLife);
  actions().goTo("/srv/locked", false);
  EXPECT_EQ(model().notice(), std::nullopt);
  // Still 2, the count from the two refusals: a success does not bring the panel back.
  EXPECT_EQ(kit->panel.shows, 2);
  ASSERT_EQ(kit->tracker->recent().size(), 1u);
  EXPECT_EQ(kit->tracker->recent()[0].path, "/srv/locked");
}

// The key works on the selection, so what gets pinned depends on the kind of row: the folder that
// holds a file, or the folder of the row itself.
TEST_F(ItemActionsTest, PinningFromAFileRowPinsItsFolderAndAgainUnpins) {
  start();
  kit->type("report docx");
  const std::string file = tree.path("docs/sub/report-notes.docx");
  selectRow(file);
  actions().togglePin();
  EXPECT_EQ(kit->tracker->pinned(), Strings{tree.path("docs/sub")});
  // The notice names the last part of the path alone: ".../docs/sub" is told as "sub".
  EXPECT_EQ(model().notice(), tr("Pinned %@", {"sub"}));
  // The file row is still selected, so the second press finds its folder pinned and takes the pin
  // away.
  actions().togglePin();
  EXPECT_TRUE(kit->tracker->pinned().empty());
  EXPECT_EQ(model().notice(), tr("Unpinned"));
  // A folder row pins the folder itself.
  kit->type("reports");
  selectRow(tree.path("docs/reports"));
  actions().togglePin();
  EXPECT_EQ(kit->tracker->pinned(), Strings{tree.path("docs/reports")});
}

TEST_F(ItemActionsTest, CopyPathPutsThePathOnTheClipboard) {
  start();
  kit->type("invoice");
  // No row is picked by hand; the one hit for "invoice" is the selection. The call after it takes
  // a path that is in no list, so it must not look the path up among the rows.
  actions().copySelectedPath();
  actions().copyPath("/given/path");
  EXPECT_EQ(kit->clipboard.texts, (Strings{tree.path("docs/invoice.pdf"), "/given/path"}));
  EXPECT_EQ(model().notice(), tr("Path copied"));
}


// ---- Empty selection, pins and the preview ------------------------------------------------------

TEST_F(ItemActionsTest, EveryActionOnAnEmptySelectionIsIgnored) {
  start();
  // With no text and no history the list is empty. The assertion after it guards the test: with a
  // row present, the actions below would have something to act on.
  model().rebuildNav(true);
  ASSERT_TRUE(model().navRows().empty());
  actions().activate(false);
  actions().activate(true);
  actions().copySelectedPath();
  actions().togglePin();
  EXPECT_TRUE(kit->files.calls.empty());
  EXPECT_TRUE(kit->clipboard.texts.empty());
  EXPECT_TRUE(kit->tracker->pinned().empty());
  EXPECT_EQ(model().notice(), std::nullopt);
}

// The ways a folder is pinned and unpinned: the key on the selected row, the menus' entries and
// the preview's button. Each gives the same history; only the key tells what it did.
struct PinWay {
  const char* name;
  // Each way gets the path, but the key ignores it and uses the selection. That is why the test
  // selects this very folder before calling either function.
  std::function<void(ItemActions&, const std::string& path)> pin;
  std::function<void(ItemActions&, const std::string& path)> unpin;
  // False means that the notice must stay empty, not merely that its text is left open.
  bool tells;
};

class PinWays : public ItemActionsTest, public ::testing::WithParamInterface<PinWay> {};

TEST_P(PinWays, TellWhatTheyDidInTheSameWords) {
  start();
  kit->type("reports");
  const std::string folder = tree.path("docs/reports");
  selectRow(folder);
  GetParam().pin(actions(), folder);
  EXPECT_EQ(kit->tracker->pinned(), Strings{folder});
  EXPECT_TRUE(actions().isPinned(folder));
  // Turns the words of the notice into what this way should show: the text itself when it tells,
  // and no notice otherwise. One body can then check both kinds.
  const auto told = [&](const std::string& text) {
    return GetParam().tells ? std::optional<std::string>(text) : std::nullopt;
  };
  EXPECT_EQ(model().notice(), told(tr("Pinned %@", {"reports"})));
  GetParam().unpin(actions(), folder);
  EXPECT_TRUE(kit->tracker->pinned().empty());
  EXPECT_FALSE(actions().isPinned(folder));
  EXPECT_EQ(model().notice(), told(tr("Unpinned")));
  kit->advance(SearchModel::kNoticeLife);
  EXPECT_EQ(model().notice(), std::nullopt);
}

// togglePin() and togglePin(path) are two overloads: the first uses the selected row and gives a
// notice, the second takes the named folder and stays silent.
INSTANTIATE_TEST_SUITE_P(
    Ways, PinWays,
    ::testing::Values(
        PinWay{"KeyOnTheSelection", [](ItemActions& a, const std::string&) { a.togglePin(); },
               [](ItemActions& a, const std::string&) { a.togglePin(); }, true},
        PinWay{"MenuEntries", [](ItemActions& a, const std::string& p) { a.pin(p); },
               [](ItemActions& a, const std::string& p) { a.unpin(p); }, false},
        PinWay{"PreviewButton", [](ItemActions& a, const std::string& p) { a.togglePin(p); },
               [](ItemActions& a, const std::string& p) { a.togglePin(p); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemActionsTest, PinsMoveAndFoldersLeaveTheListsWithoutANotice) {
  start();
  for (const char* p : {"/srv/a", "/srv/b", "/srv/c"}) kit->tracker->pin(p);
  // -1 moves a pin one place towards the front, so a, b, c becomes a, c, b.
  actions().movePin("/srv/c", -1);
  EXPECT_EQ(kit->tracker->pinned(), (Strings{"/srv/a", "/srv/c", "/srv/b"}));
  actions().movePin("/srv/a", -1);  // the first stays first
  EXPECT_EQ(kit->tracker->pinned(), (Strings{"/srv/a", "/srv/c", "/srv/b"}));

  const std::string visited = "/srv/visited";
  // Recorded straight into the history, so the list has an entry to remove without going through
  // an action that opens something.
  kit->tracker->record(visited, kit->loop().wallNow());
  ASSERT_EQ(kit->tracker->recent().size(), 1u);
  actions().removeFromList(visited);
  EXPECT_TRUE(kit->tracker->recent().empty());
  EXPECT_EQ(model().notice(), std::nullopt);
}

TEST_F(ItemActionsTest, ThePreviewOfAnItemSelectsItsRowFirst) {
  start();
  kit->type("report pdf");
  const std::string second = tree.path("docs/report-a.pdf");
  // The preview must have a selection to change. If this row were selected already, the check
  // after preview() would pass without it having done anything.
  ASSERT_NE(model().selectedID(), second);
  actions().preview(second);
  EXPECT_EQ(model().selectedID(), second);
  EXPECT_EQ(kit->panel.previewToggles, 1);
  // The second toggle names no item and keeps the selection; both ways end in the same request to
  // the panel.
  actions().togglePreview();
  EXPECT_EQ(kit->panel.previewToggles, 2);
  // Selected by pointer: the list does not scroll.
  EXPECT_NE(model().scrollTarget(), second);
}

TEST_F(ItemActionsTest, AFolderOfTheStatusMenuIsRecordedAndShownWithoutThePanel) {
  start();
  for (bool inFront : {true, false}) {
    kit->files.calls.clear();
    // Unlike the other ways of going to a folder, this one does not hide the panel, and the window
    // is chosen by the argument with no prepare() before it.
    actions().openFolder("/srv/menu", inFront);
    EXPECT_EQ(kit->files.calls, Strings{inFront ? "go /srv/menu front" : "go /srv/menu window"});
  }
  // Two visits to one folder leave a single entry, since the history keeps one per path.
  ASSERT_EQ(kit->tracker->recent().size(), 1u);
  EXPECT_EQ(kit->tracker->recent()[0].path, "/srv/menu");
  EXPECT_EQ(kit->panel.hides, 0);
  EXPECT_EQ(model().notice(), std::nullopt);
}

// A desktop that answers only when the test says so.
class LateFiles final : public FileOpener {
 public:
  // Says yes to any path, so the actions pass their check for missing items and really hand over a
  // callback.
  bool exists(const std::string&) const override { return true; }
  // Keeps the callback instead of running it. The three calls share one list in the order they
  // were made, so a test answers them by index.
  void open(const std::string&, Done done) override { pending.push_back(std::move(done)); }
  void go(const std::string&, bool, Done done) override { pending.push_back(std::move(done)); }
  void reveal(const std::string&, bool, Done done) override { pending.push_back(std::move(done)); }
  // Drops the question without an answer; a callback stored here would be of another type than
  // those in pending.
  void frontFolder(FolderAnswer) override {}
  std::vector<Done> pending;
};

// The desktop may answer long after it was asked, when the object that asked is gone. Its
// callbacks must then neither touch that object nor change the history or the panel, which outlive
// it.
TEST_F(ItemActionsTest, AnswersAfterTheActionsAreGoneDoNothing) {
  start();
  LateFiles late;
  // Shares the fixture's history, clipboard and loop, and replaces just the file manager. Any
  // effect of a late answer would therefore show in the same places the other tests check.
  ItemActions::Services s{kit->tracker.get(), &late, &kit->clipboard, &kit->loop()};
  auto gone = std::make_unique<ItemActions>(model(), s);
  gone->goTo("/srv/late", false);
  gone->showCopy("/srv/late-copy");
  ASSERT_EQ(late.pending.size(), 2u);
  gone.reset();
  // One answer of each kind: a success would record a visit, and a failure would set a notice and
  // show the panel. The checks below cover both.
  late.pending[0](true);
  late.pending[1](false);
  EXPECT_TRUE(kit->tracker->recent().empty());
  EXPECT_EQ(model().notice(), std::nullopt);
  EXPECT_EQ(kit->panel.shows, 0);

  // Answered while they live: the visit is that of the time of the action.
  ItemActions living(model(), s);
  // Taken before the action and compared after the clock has moved by 60. If the visit were
  // stamped when the answer arrives, it would be 60 later than this.
  const double then = kit->loop().wallNow();
  living.goTo("/srv/late", false);
  kit->advance(60);
  // The first two callbacks are still in the list, so the new one is at its end.
  late.pending.back()(true);
  ASSERT_EQ(kit->tracker->recent().size(), 1u);
  EXPECT_EQ(kit->tracker->recent()[0].last, then);
}

}  // namespace
}  // namespace qvn

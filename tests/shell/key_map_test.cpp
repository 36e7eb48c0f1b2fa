// The panel's key map on the offscreen platform: the table of keys with their effect on the
// search model and whether the key still reaches the search field; Escape's three steps; the
// keys of the item preview; keys of other windows; and keys caught at the native window before
// any widget sees them.
#include <gtest/gtest.h>

#include <QWindow>

#include <algorithm>
#include <functional>

#include "shell/KeyMap.h"
#include "shell/PreviewWindow.h"
#include "tests/support/PanelKit.h"

namespace qvn {
namespace {

using test::PanelKit;
using test::TreeFixture;

const Chip kPdf = Chip::cat(Category::pdf);

// Runs the real panel over a small tree with the query "report" already typed. Keys are sent as Qt
// events, and a recorder on the search field notes those that get through. A key that is not
// recorded was consumed on the way, and the tests read it so.
class KeyMapTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The application object must exist before any widget is created, so this comes first.
    test::qtApp("test_key_map");
    Defaults::reload();
    // A size, sort order or scope left in the settings would change which rows there are and in
    // what order. Removing them makes each test start from the defaults.
    for (const char* key : {"panelW", "panelH", "sort", "scope"}) Defaults::remove(key);
    tree.dir("home");
    // Several kinds, each with more files than its section shows: items and show-all rows.
    int n = 0;
    // Each kind gets the files report-10 to report-17. n runs on across the kinds from 0 to 31, so
    // no two files share either of the numbers passed with them, and the order of the rows does
    // not hang on ties.
    for (const char* ext : {"pdf", "docx", "txt", "mp3"})
      for (int i = 0; i < 8; ++i, ++n) tree.file("docs/report-" + std::to_string(10 + i) + "." + ext, 100 + n, 1000 + n);
    tree.dir("docs/reports", 1100);
    kit = std::make_unique<PanelKit>(tree.path("docs"), tree.path("home"));
    // Counts instead of opening a window, so a test can tell one request from none.
    kit->controller->onOpenSettings = [this] { ++settingsOpened; };
    kit->kit.type("report");
    kit->show();
    // The movement table starts as far down as row 9, so it needs at least ten rows. Failing here
    // names the cause better than a wrong selection would later.
    ASSERT_GE(rows().size(), 10u);
  }
  // The panel goes first, while the tree it shows and the counter its callback writes to still
  // exist.
  void TearDown() override { kit.reset(); }

  SearchModel& model() { return kit->model(); }
  std::vector<std::string> rows() { return kit->kit.rowIds(); }
  // Gives the row count, one past the last index, when nothing is selected or the selected id is
  // not among the rows. It therefore cannot be mistaken for a real row.
  std::size_t selectedIndex() {
    std::vector<std::string> ids = rows();
    auto it = std::find(ids.begin(), ids.end(), model().selectedID().value_or(""));
    return std::size_t(it - ids.begin());
  }
  // Selects the first row that is a file.
  std::string selectFile() {
    // Goes far beyond the top, which stops at the first row, so the search below starts from a
    // known place wherever the selection was.
    model().move(-1000);
    for (std::size_t i = 0; i < rows().size(); ++i) {
      std::optional<std::string> p = model().selectedPath();
      // Not each row has a path, and the folder's path has no such ending. Stepping on until a
      // .pdf is selected skips both.
      if (p && p->ends_with(".pdf")) return *p;
      model().move(1);
    }
    // Records a failure without leaving the function, since a non-void helper cannot use the fatal
    // macros. The caller goes on with an empty path.
    ADD_FAILURE() << "no file row";
    return {};
  }
  // Sends a key press to `target` as the window system would; true when it reached the field.
  bool press(QObject* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    return pressSeen(target, kit->recorder, key, mods, text);
  }
  // The same, true when the key reached the object `seen` watches.
  static bool pressSeen(QObject* target, test::KeyRecorder& seen, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                        const QString& text = {}) {
    // sendEvent delivers before it returns, so comparing the count before and after shows whether
    // this one key arrived. It also does not take over the event, which can live on the stack.
    std::size_t before = seen.keys.size();
    QKeyEvent event(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &event);
    return seen.keys.size() > before;
  }
  bool pressField(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    return press(kit->field, key, mods, text);
  }

  TreeFixture tree;
  std::unique_ptr<PanelKit> kit;
  int settingsOpened = 0;
};

// ---- The table of the panel's keys ----------------------------------------------------------

struct KeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers mods;
  const char* text;  // what the keyboard would type
  // True means that the key must not reach the search field. Some keys that are not handled are
  // listed on purpose, to show that typing and editing are left alone.
  bool handled;
  // Runs with the first file row selected, its path given.
  std::function<void(KeyMapTest&, const std::string& path)> check;
};

class KeyTable : public KeyMapTest, public ::testing::WithParamInterface<KeyCase> {};

// Looks at both sides of a key: whether the field saw it, and what became of the model. A check
// may be null when the general conditions here say all there is, as for CmdF.
TEST_P(KeyTable, ActsOnTheModelAndConsumesHandledKeys) {
  const KeyCase& c = GetParam();
  std::string path = selectFile();
  // Read after the row has been selected and right before the key, so the difference belongs to
  // the key alone.
  std::int64_t token = model().focusToken();
  bool reached = pressField(c.key, c.mods, QString::fromUtf8(c.text));
  EXPECT_EQ(reached, !c.handled);
  if (c.check) c.check(*this, path);
  // Each key must leave the token as it was, except the handled F, which raises it by exactly one.
  // This also catches a command that asks for the focus without need.
  EXPECT_EQ(model().focusToken(), token + (c.key == Qt::Key_F && c.handled ? 1 : 0));
}

using Check = std::function<void(KeyMapTest&, const std::string&)>;

// Fills in the path when the check runs: "open" becomes "open <path>", and any other word becomes
// "reveal <path> viewer". The words are captured by value, because the returned function outlives
// the argument.
Check calls(std::vector<std::string> expected) {
  return [expected](KeyMapTest& t, const std::string& path) {
    std::vector<std::string> want;
    for (const std::string& e : expected) want.push_back(e.starts_with("open") ? "open " + path : "reveal " + path + " viewer");
    EXPECT_EQ(t.kit->kit.files.calls, want);
  };
}
// For keys that are no command. Besides the calls and the clipboard it checks the chips, the text
// and the panel, so a key that did something else by mistake is noticed too.
Check nothing() {
  return [](KeyMapTest& t, const std::string&) {
    EXPECT_TRUE(t.kit->kit.files.calls.empty());
    EXPECT_TRUE(t.kit->kit.clipboard.texts.empty());
    EXPECT_TRUE(t.model().chips().empty());
    EXPECT_EQ(t.model().query(), "report");
    EXPECT_TRUE(t.kit->controller->visible());
  };
}

// The Cmd of the case names is Qt's ControlModifier, which is the Ctrl key except on macOS.
const Qt::KeyboardModifiers kCmd = Qt::ControlModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

// Keys come with the modifiers a keyboard really sends, such as KeypadModifier for Enter, so a
// command must not demand an exact match there. Elsewhere the modifier decides: Ctrl+Shift+C
// copies the path, while Ctrl+C is left to the field, where it copies text.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyTable,
    ::testing::Values(
        KeyCase{"Return", Qt::Key_Return, Qt::NoModifier, "\r", true, calls({"open"})},
        KeyCase{"Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", true, calls({"open"})},
        KeyCase{"CmdReturn", Qt::Key_Return, kCmd, "", true, calls({"reveal"})},
        KeyCase{"CmdEnter", Qt::Key_Enter, kCmd | Qt::KeypadModifier, "", true, calls({"reveal"})},
        KeyCase{"ShiftReturn", Qt::Key_Return, kShift, "\r", true, calls({"open"})},
        KeyCase{"AltReturn", Qt::Key_Return, Qt::AltModifier, "\r", true, calls({"open"})},
        KeyCase{"CmdO", Qt::Key_O, kCmd, "\x0f", true, calls({"open"})},
        KeyCase{"CmdR", Qt::Key_R, kCmd, "\x12", true, calls({"reveal"})},
        KeyCase{"CmdShiftR", Qt::Key_R, kCmd | kShift, "\x12", true, calls({"reveal"})},
        KeyCase{"Tab", Qt::Key_Tab, Qt::NoModifier, "\t", true,
                [](KeyMapTest& t, const std::string&) {
                  // No chip is set at the start, so Tab begins with the first one available and
                  // Shift+Tab, further down, with the last.
                  EXPECT_EQ(t.model().chips(), std::set<Chip>{t.model().availableChips().front()});
                }},
        KeyCase{"ShiftTab", Qt::Key_Backtab, kShift, "", true,
                [](KeyMapTest& t, const std::string&) {
                  EXPECT_EQ(t.model().chips(), std::set<Chip>{t.model().availableChips().back()});
                }},
        KeyCase{"ShiftTabAsTab", Qt::Key_Tab, kShift, "", true,
                [](KeyMapTest& t, const std::string&) {
                  // Shift+Tab can arrive as Backtab or as Tab with Shift held. Both forms must
                  // step backwards.
                  EXPECT_EQ(t.model().chips(), std::set<Chip>{t.model().availableChips().back()});
                }},
        KeyCase{"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", true,
                [](KeyMapTest& t, const std::string&) {
                  // The first press clears the text and leaves the panel open; hiding takes
                  // another one.
                  EXPECT_EQ(t.model().query(), "");
                  EXPECT_TRUE(t.kit->controller->visible());
                }},
        KeyCase{"CmdY", Qt::Key_Y, kCmd, "\x19", true,
                [](KeyMapTest& t, const std::string& path) {
                  EXPECT_TRUE(t.kit->controller->preview()->isVisible());
                  EXPECT_EQ(t.kit->controller->preview()->path(), path);
                }},
        KeyCase{"CmdComma", Qt::Key_Comma, kCmd, ",", true,
                [](KeyMapTest& t, const std::string&) { EXPECT_EQ(t.settingsOpened, 1); }},
        KeyCase{"CmdShiftComma", Qt::Key_Less, kCmd | kShift, "<", false,
                [](KeyMapTest& t, const std::string&) { EXPECT_EQ(t.settingsOpened, 0); }},
        KeyCase{"CmdP", Qt::Key_P, kCmd, "\x10", true,
                [](KeyMapTest& t, const std::string& path) {
                  std::string folder = path.substr(0, path.rfind('/'));
                  const std::vector<std::string>& pinned = t.kit->kit.tracker->pinned();
                  // The selected row is a file, so it is the folder holding it that must be among
                  // the pins.
                  EXPECT_NE(std::find(pinned.begin(), pinned.end(), folder), pinned.end());
                }},
        KeyCase{"CmdW", Qt::Key_W, kCmd, "\x17", true,
                [](KeyMapTest& t, const std::string&) { EXPECT_FALSE(t.kit->controller->visible()); }},
        KeyCase{"CmdF", Qt::Key_F, kCmd, "\x06", true, nullptr},
        KeyCase{"CmdShiftC", Qt::Key_C, kCmd | kShift, "\x03", true,
                [](KeyMapTest& t, const std::string& path) {
                  EXPECT_EQ(t.kit->kit.clipboard.texts, std::vector<std::string>{path});
                }},
        KeyCase{"CmdC", Qt::Key_C, kCmd, "\x03", false, nothing()},
        KeyCase{"Cmd2", Qt::Key_2, kCmd, "2", true,
                [](KeyMapTest& t, const std::string&) { EXPECT_EQ(t.model().scope(), SearchScope::thisComputer()); }},
        KeyCase{"Cmd9", Qt::Key_9, kCmd, "9", true,
                [](KeyMapTest& t, const std::string&) { EXPECT_EQ(t.model().scope(), SearchScope::everywhere()); }},
        KeyCase{"Cmd0", Qt::Key_0, kCmd, "0", false, nothing()},
        KeyCase{"CmdShift1", Qt::Key_Exclam, kCmd | kShift, "!", false,
                [](KeyMapTest& t, const std::string&) { EXPECT_EQ(t.model().scope(), SearchScope::everywhere()); }},
        KeyCase{"CmdQ", Qt::Key_Q, kCmd, "\x11", false, nothing()},
        KeyCase{"CmdAlone", Qt::Key_Control, kCmd, "", false, nothing()},
        KeyCase{"Letter", Qt::Key_A, Qt::NoModifier, "a", false, nothing()},
        KeyCase{"ShiftLetter", Qt::Key_Y, kShift, "Y", false, nothing()},
        KeyCase{"AltLetter", Qt::Key_Y, Qt::AltModifier, "y", false, nothing()},
        KeyCase{"Left", Qt::Key_Left, Qt::NoModifier, "", false, nothing()},
        KeyCase{"Right", Qt::Key_Right, Qt::NoModifier, "", false, nothing()},
        KeyCase{"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", false, nothing()},
        KeyCase{"Space", Qt::Key_Space, Qt::NoModifier, " ", false, nothing()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Keyboard layouts -------------------------------------------------------------------------

// A command key as a keyboard of another layout sends it: the character that layout gives (Qt's
// key) and the key's place (the X key code).
struct LayoutCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers mods;
  // Tells which physical key was pressed, whatever character it gives. Code 54, for one, is the C
  // key in both the Arabic and the Latin rows.
  quint32 code;
  bool handled;
  Check check;
};

class LayoutTable : public KeyMapTest, public ::testing::WithParamInterface<LayoutCase> {};

// Checks how the character and the place of a key work together. A character that is not Latin
// falls back to the place, while a Latin letter counts as itself.
TEST_P(LayoutTable, CommandsActByTheKeyWhateverTheLayout) {
  const LayoutCase& c = GetParam();
  std::string path = selectFile();
  std::size_t before = kit->recorder.keys.size();
  // This longer constructor is the one that carries the key code. The helpers above use the short
  // form, which has none, so the event is built here by hand. The other two native values stay 0
  // and the text empty, which leaves the key, the modifiers and the code to decide.
  QKeyEvent event(QEvent::KeyPress, c.key, c.mods, c.code, 0, 0, QString());
  QApplication::sendEvent(kit->field, &event);
  EXPECT_EQ(kit->recorder.keys.size() > before, !c.handled);
  if (c.check) c.check(*this, path);
}

Check copied() {
  return [](KeyMapTest& t, const std::string& path) {
    EXPECT_EQ(t.kit->kit.clipboard.texts, std::vector<std::string>{path});
  };
}
// Compares with the folder of the selected file: for ".../docs/report-10.pdf" the pins must
// contain ".../docs".
Check pinnedFolder() {
  return [](KeyMapTest& t, const std::string& path) {
    const std::vector<std::string>& pinned = t.kit->kit.tracker->pinned();
    EXPECT_NE(std::find(pinned.begin(), pinned.end(), path.substr(0, path.rfind('/'))), pinned.end());
  };
}

// Code 29 appears twice and shows the rule. The Greek character 0x03C5 there is not Latin, so the
// place decides and the preview opens as for Y. The German Key_Z there is a Latin letter, so it
// stays Z, is no command and reaches the field. Code 54 does the same for the modifiers: with Ctrl
// and Shift it copies the path, without them it is typing.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutTable,
    ::testing::Values(
        // Arabic: Shift turns the C key into "}".
        LayoutCase{"ArabicCtrlShiftC", Qt::Key_BraceRight, kCmd | kShift, 54, true, copied()},
        // Arabic letters where Qt found no Latin one.
        LayoutCase{"ArabicCtrlP", 0x062D, kCmd, 33, true, pinnedFolder()},
        LayoutCase{"ArabicCtrlComma", 0x0648, kCmd, 59, true,
                   [](KeyMapTest& t, const std::string&) { EXPECT_EQ(t.settingsOpened, 1); }},
        LayoutCase{"GreekCtrlY", 0x03C5, kCmd, 29, true,
                   [](KeyMapTest& t, const std::string& path) {
                     EXPECT_TRUE(t.kit->controller->preview()->isVisible());
                     EXPECT_EQ(t.kit->controller->preview()->path(), path);
                   }},
        LayoutCase{"RussianCtrlW", 0x0446, kCmd, 25, true,
                   [](KeyMapTest& t, const std::string&) { EXPECT_FALSE(t.kit->controller->visible()); }},
        // Czech: the digit row types letters.
        LayoutCase{"CzechCtrl2", 0x011B, kCmd, 11, true,
                   [](KeyMapTest& t, const std::string&) { EXPECT_EQ(t.model().scope(), SearchScope::thisComputer()); }},
        // A Latin layout's own letters win over the place: German Ctrl+Z sits where Y is on the
        // Latin layout, French Ctrl+A where Q is.
        LayoutCase{"GermanCtrlZ", Qt::Key_Z, kCmd, 29, false, nothing()},
        LayoutCase{"FrenchCtrlA", Qt::Key_A, kCmd, 24, false, nothing()},
        LayoutCase{"LatinCtrlShiftC", Qt::Key_C, kCmd | kShift, 54, true, copied()},
        // Shift on a digit or comma keeps its own character, as on the Latin layout.
        LayoutCase{"LatinCtrlShift1", Qt::Key_Exclam, kCmd | kShift, 10, false, nothing()},
        LayoutCase{"LatinCtrlShiftComma", Qt::Key_Less, kCmd | kShift, 59, false,
                   [](KeyMapTest& t, const std::string&) { EXPECT_EQ(t.settingsOpened, 0); }},
        // Without Ctrl a letter of any layout is typing.
        LayoutCase{"ArabicLetter", 0x0624, Qt::NoModifier, 54, false, nothing()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Moving the selection ---------------------------------------------------------------------

struct MoveCase {
  const char* name;
  int start;  // row selected first (negative: from the end)
  int key;
  int expected;  // row selected after (negative: from the end)
};

class MoveTable : public KeyMapTest, public ::testing::WithParamInterface<MoveCase> {};

// The arrow and page keys belong to the list even though the field has the keyboard. Each press
// must change the selection by the right step and must not reach the field, where it would move
// the cursor.
TEST_P(MoveTable, MovesTheSelectionAndNeverTheFieldsCursor) {
  const MoveCase& c = GetParam();
  int count = int(rows().size());
  // Turns a row counted from the end into an index: with 30 rows, -1 becomes 29 and -3 becomes 27.
  auto row = [count](int r) { return r < 0 ? count + r : r; };
  // The jump stops at the first row, index 0, so the move after it can use the index of the
  // starting row as its distance.
  model().move(-100000);
  model().move(row(c.start));
  // The key is worth testing only from the right row, so a wrong start ends the test here.
  ASSERT_EQ(int(selectedIndex()), row(c.start));
  EXPECT_FALSE(pressField(c.key));
  // The clamp keeps the expected row inside the list, as the movement itself must stop at both
  // ends.
  EXPECT_EQ(int(selectedIndex()), std::clamp(row(c.expected), 0, count - 1));
}

// A page is 8 rows: PageDown goes from 0 to 8 and PageUp from 9 to 1. Near the ends the step is
// cut short: from row 3, 3 - 8 = -5 becomes 0, and from the third row from the end the selection
// stops on the last. At an end the arrows stay where they are.
INSTANTIATE_TEST_SUITE_P(Table, MoveTable,
                         ::testing::Values(MoveCase{"Down", 0, Qt::Key_Down, 1}, MoveCase{"Up", 2, Qt::Key_Up, 1},
                                           MoveCase{"UpOnTheFirst", 0, Qt::Key_Up, 0},
                                           MoveCase{"DownOnTheLast", -1, Qt::Key_Down, -1},
                                           MoveCase{"PageDown", 0, Qt::Key_PageDown, 8},
                                           MoveCase{"PageDownNearTheEnd", -3, Qt::Key_PageDown, -1},
                                           MoveCase{"PageUp", 9, Qt::Key_PageUp, 1},
                                           MoveCase{"PageUpNearTheStart", 3, Qt::Key_PageUp, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Escape ----------------------------------------------------------------------------------

TEST_F(KeyMapTest, EscapeClearsTheTextAndChipsThenHides) {
  // Text and a chip are both set here, and one press must clear the two together. The second press
  // finds nothing left to clear and hides the panel.
  model().setChips({kPdf});
  kit->kit.settle();
  EXPECT_FALSE(pressField(Qt::Key_Escape));
  kit->kit.settle();
  EXPECT_EQ(model().query(), "");
  EXPECT_TRUE(model().chips().empty());
  EXPECT_TRUE(kit->controller->visible());
  EXPECT_FALSE(pressField(Qt::Key_Escape));
  EXPECT_FALSE(kit->controller->visible());
}

TEST_F(KeyMapTest, EscapeWithOnlyChipsClearsTheChipsFirst) {
  // Without text the chips still count as something to clear, so the first press must not hide the
  // panel.
  model().setQuery("");
  model().setChips({kPdf});
  kit->kit.settle();
  pressField(Qt::Key_Escape);
  EXPECT_TRUE(model().chips().empty());
  EXPECT_TRUE(kit->controller->visible());
  pressField(Qt::Key_Escape);
  EXPECT_FALSE(kit->controller->visible());
}

TEST_F(KeyMapTest, EscapeCountsBlanksAsText) {
  // One blank is enough to make the query non-empty. If Escape looked at the trimmed text, this
  // press would hide the panel instead of clearing the field.
  model().setQuery(" ");
  pressField(Qt::Key_Escape);
  EXPECT_EQ(model().query(), "");
  EXPECT_TRUE(kit->controller->visible());
}

// ---- The item preview ---------------------------------------------------------------------

TEST_F(KeyMapTest, PreviewKeysCloseItMoveThroughTheListAndPassTheRest) {
  std::string first = selectFile();
  pressField(Qt::Key_Y, Qt::ControlModifier);
  // Lets the window events of the opening preview be handled before its state is looked at.
  test::flushQt();
  PreviewWindow* preview = kit->controller->preview();
  ASSERT_TRUE(preview->isVisible());
  EXPECT_EQ(preview->path(), first);
  test::KeyRecorder previewSeen;
  preview->installEventFilter(&previewSeen);
  auto pressPreview = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return pressSeen(preview, previewSeen, key, mods);
  };

  // Down moves the list and shows the next item; a row without a path keeps the last one.
  std::string shown = first;
  // The selection may pass rows that have no path, such as the show-all rows. The expected path
  // then stays at the last file, which is why it is updated only when there is one.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(pressPreview(Qt::Key_Down));
    if (std::optional<std::string> p = model().selectedPath()) shown = *p;
    EXPECT_EQ(preview->path(), shown);
  }
  // Guards the loop: if Down never moved to another file, the comparisons above would hold without
  // proving anything.
  EXPECT_NE(shown, first);
  EXPECT_FALSE(pressPreview(Qt::Key_Up));

  // ⇧⌘Y and other keys are the preview's own.
  EXPECT_TRUE(pressPreview(Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier));
  // Return opens the item from the panel, but here it reaches the preview and the desktop is not
  // called.
  EXPECT_TRUE(pressPreview(Qt::Key_Return));
  EXPECT_TRUE(kit->kit.files.calls.empty());
  EXPECT_TRUE(preview->isVisible());

  struct Close {
    int key;
    Qt::KeyboardModifiers mods;
  };
  // Each key must close the preview by itself. It is open on the first pass; the later ones open
  // it again from the panel's field.
  for (Close close : {Close{Qt::Key_Y, Qt::ControlModifier}, Close{Qt::Key_Space, Qt::NoModifier},
                      Close{Qt::Key_Escape, Qt::NoModifier}}) {
    if (!preview->isVisible()) {
      pressField(Qt::Key_Y, Qt::ControlModifier);
      test::flushQt();
    }
    ASSERT_TRUE(preview->isVisible());
    // Counted after the preview has been opened again, so a change would mean that the closing key
    // also went on to the panel's field.
    std::size_t before = kit->recorder.keys.size();
    EXPECT_FALSE(pressPreview(close.key, close.mods));
    test::flushQt();
    EXPECT_FALSE(preview->isVisible()) << close.key;
    // Closing must give the keyboard back to the panel, or the next key typed would go nowhere
    // useful.
    EXPECT_TRUE(kit->controller->visibleAndKey()) << close.key;
    EXPECT_EQ(model().query(), "report");  // Escape reached only the preview
    EXPECT_EQ(kit->recorder.keys.size(), before);
  }
}

TEST_F(KeyMapTest, CmdYTogglesThePreviewFromThePanel) {
  selectFile();
  pressField(Qt::Key_Y, Qt::ControlModifier);
  ASSERT_TRUE(kit->controller->preview()->isVisible());
  // The panel took the keyboard back while the preview shows: ⌘Y there closes it.
  kit->controller->panel()->activateWindow();
  test::flushQt();
  pressField(Qt::Key_Y, Qt::ControlModifier);
  // The same key as at the start, again sent to the panel's field: with the preview showing it
  // closes, although the preview itself no longer has the keyboard.
  EXPECT_FALSE(kit->controller->preview()->isVisible());
}

TEST_F(KeyMapTest, PreviewOfNothingOrOfAVanishedFileBeeps) {
  std::string path = selectFile();
  // remove() wants a path relative to the tree, so the root and the slash after it are cut off:
  // with the root "/tmp/t", "/tmp/t/docs/report-10.pdf" becomes "docs/report-10.pdf".
  tree.remove(path.substr(tree.root().size() + 1));
  // The row is still selected though its file is gone. The key counts as handled and does not
  // reach the field, but no preview opens.
  EXPECT_FALSE(pressField(Qt::Key_Y, Qt::ControlModifier));
  EXPECT_FALSE(kit->controller->preview()->isVisible());
  model().setQuery("");
  kit->kit.advance(1);
  // The second case needs a list with no selection at all; without text and history there are no
  // rows.
  ASSERT_TRUE(rows().empty());
  EXPECT_FALSE(pressField(Qt::Key_Y, Qt::ControlModifier));
  EXPECT_FALSE(kit->controller->preview()->isVisible());
}

// ---- Other windows and the native window ----------------------------------------------------

TEST_F(KeyMapTest, KeysOfOtherWindowsAreNeverTaken) {
  QWidget settings;
  auto* field = new QLineEdit(&settings);
  test::KeyRecorder seen;
  field->installEventFilter(&seen);
  settings.show();
  settings.activateWindow();
  test::flushQt();
  std::size_t selected = selectedIndex();
  // Each of these keys does something in the panel, so one taken by mistake would show in the
  // selection, the text, the chips or the calls.
  for (int key : {Qt::Key_Down, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Tab}) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(field, &event);
  }
  QKeyEvent comma(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier, ",");
  QApplication::sendEvent(field, &comma);
  // Four keys from the loop and the comma: all five must arrive, and each of them once.
  EXPECT_EQ(seen.keys.size(), 5u);
  EXPECT_EQ(selectedIndex(), selected);
  EXPECT_EQ(model().query(), "report");
  EXPECT_TRUE(kit->kit.files.calls.empty());
  EXPECT_EQ(settingsOpened, 0);
}

// Sends the keys to the window object below the widgets, where the window system delivers them. Qt
// passes them on from there to the focused widget, so a key taken at this level is not seen by any
// widget.
TEST_F(KeyMapTest, KeysAreTakenAtTheNativeWindowBeforeAnyWidget) {
  QWindow* window = kit->panel().windowHandle();
  // A widget has a window handle only once its native window exists, which the show() during setup
  // has brought about.
  ASSERT_NE(window, nullptr);
  // The letter below is expected in the field, and Qt sends it to whichever widget has the focus.
  ASSERT_EQ(QApplication::focusWidget(), kit->field);
  std::size_t selected = selectedIndex();
  EXPECT_FALSE(press(window, Qt::Key_Down));
  EXPECT_EQ(selectedIndex(), selected + 1);
  EXPECT_TRUE(press(window, Qt::Key_A, Qt::NoModifier, "a"));
  EXPECT_EQ(kit->field->text(), "a");
  // The recorder holds the letter once and no Down: the handled key stopped at the window, and the
  // letter was not delivered twice on its way through window and widget.
  EXPECT_EQ(kit->recorder.keys, std::vector<int>{Qt::Key_A});
}

}  // namespace
}  // namespace qvn

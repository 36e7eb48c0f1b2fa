/*
 * Tests how HotKeys turns stored settings and the program in front into key registrations, and how
 * presses come back as actions. Most tests use an in-memory backend and a manual loop: HotKeys
 * registers with the backend, the test presses by id, and the action runs only when the loop is
 * turned. Tables cover the presets, the translation of Qt keys, stored values, portal triggers and
 * key repeat. The last group runs the real KeyGrab against a virtual X server, where a second
 * client types keys and competes for them, and is skipped when no such server starts. Stored
 * defaults outlive a single test, so they are removed before use.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <Qt>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Defaults.h"
#include "platform/FrontApp.h"
#include "platform/KeyGrab.h"
#include "platform/KeyRepeat.h"
#include "platform/ManualLoop.h"
#include "platform/Notify.h"
#include "platform/PortalShortcuts.h"
#include "shell/HotKeys.h"
#include "tests/support/DisplayVar.h"
#include "tests/support/VirtualServer.h"
#include "tests/support/WaitLoop.h"

namespace qvn {
namespace {

using test::DisplayVar;
using test::VirtualServer;

// Keysyms of Latin-1 characters equal their character codes: 0x20 is the space and 0x66 the small
// f.
constexpr std::uint32_t kSpace = 0x20;
constexpr std::uint32_t kF = 0x66;
// The chord of the first preset, which is also what an absent or unknown setting leads to.
const KeyChord kShiftCtrlSpace{kSpace, kModShift | kModControl};
const KeyChord kCtrlF{kF, kModControl};

// A backend that keeps its registrations in memory and refuses the chords it is told to.
class FakeBackend final : public HotKeyBackend {
 public:
  struct Registration {
    std::uint32_t id;
    KeyChord chord;
  };
  // HotKeys sets both callbacks and replaces them with empty ones when it goes, which hasPressed()
  // and hasRefused() make visible.
  void setPressed(Pressed pressed) override { pressed_ = std::move(pressed); }
  void setRefused(Refused refused) override { refusedLater_ = std::move(refused); }
  std::optional<Ref> registerKey(std::uint32_t id, const KeyChord& chord) override {
    // Refused attempts are counted too. They store nothing and use up no reference.
    ++registerCalls;
    if (std::find(refused.begin(), refused.end(), chord) != refused.end()) return std::nullopt;
    Ref ref = next_++;
    // The same id and chord may be stored twice. An owner that registers again without giving the
    // old key back therefore shows up as two entries in chords().
    active.emplace(ref, Registration{id, chord});
    return ref;
  }
  void unregisterKey(Ref ref) override {
    // Counted even when the reference is not active, so a test can notice a key being given back
    // twice.
    ++unregisterCalls;
    active.erase(ref);
  }
  // The id is not looked up among the registrations, so tests can also send one that nobody
  // registered.
  void press(std::uint32_t id) {
    if (pressed_) pressed_(id);
  }
  bool hasPressed() const { return static_cast<bool>(pressed_); }
  bool hasRefused() const { return static_cast<bool>(refusedLater_); }
  // Takes back a registration it had accepted, as a backend that asks the desktop does.
  void refuseLater(Ref ref) {
    // Removed before the callback runs, and without counting as an unregisterKey() call.
    active.erase(ref);
    if (refusedLater_) refusedLater_(ref);
  }
  // The reference of the one registration under `id`.
  std::optional<Ref> refOf(std::uint32_t id) const {
    // If there are several, the oldest is returned, as the map is ordered by reference; nothing
    // when there is none.
    for (const auto& [ref, r] : active)
      if (r.id == id) return ref;
    return std::nullopt;
  }
  // The chords registered under `id`.
  std::vector<KeyChord> chords(std::uint32_t id) const {
    std::vector<KeyChord> out;
    for (const auto& [ref, r] : active)
      if (r.id == id) out.push_back(r.chord);
    return out;
  }

  // Compared as whole chords, key and modifiers together, so refusing Alt+Space leaves
  // Shift+Alt+Space available.
  std::vector<KeyChord> refused;
  std::map<Ref, Registration> active;
  int registerCalls = 0;
  int unregisterCalls = 0;

 private:
  Pressed pressed_;
  Refused refusedLater_;
  // References only count up, so one that was given back cannot come to mean a later registration.
  Ref next_ = 1;
};

// Each test starts from no stored defaults, on a manual main loop, without a display.
class HotKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainLoop::setMain(&loop_);
    Defaults::remove("hotkey");
    Defaults::remove("finderCommandF");
  }
  // Runs while the members still exist, so whatever follows the front program is stopped before
  // the loop is destroyed.
  void TearDown() override { FrontApp::stop(); }

  // The order of the members matters. `keys_` comes last and is destroyed first, while the backend
  // it gives its keys back to and the flag its lambda reads are still alive.
  ManualLoop loop_;
  DisplayVar noDisplay_{nullptr};
  FakeBackend backend_;
  bool fileManager_ = false;
  // The flag is read at each question, but changing it does nothing by itself: HotKeys asks again
  // only on updateFileManagerKey() or an activation notice.
  HotKeys keys_{backend_, [this] { return fileManager_; }};
};

// ---- Presets and stored choices -------------------------------------------------------------

struct PresetCase {
  const char* id;
  const char* title;
  KeyChord chord;
};

// The index is part of the case, so moving a preset within the list fails as well.
class PresetTest : public ::testing::TestWithParam<std::pair<std::size_t, PresetCase>> {};

TEST_P(PresetTest, OrderTitleAndKeyOnTheKeyboard) {
  const auto& [index, c] = GetParam();
  // Stops the test before a shortened list would be read past its end.
  ASSERT_LT(index, HotKeys::presets().size());
  const HotKeys::Preset& p = HotKeys::presets()[index];
  EXPECT_EQ(p.id, c.id);
  EXPECT_EQ(p.title, c.title);
  EXPECT_EQ(HotKeys::chord(p.key, p.mods), c.chord);
}

// The ids are the stored values and do not name the keys of this platform: "cmd" stands beside
// Ctrl, "opt" beside Alt and "ctrl" beside Super. So "ctrl-opt-space" is Super+Alt+Space.
INSTANTIATE_TEST_SUITE_P(
    Table, PresetTest,
    ::testing::Values(std::pair{0, PresetCase{"shift-cmd-space", "Shift+Ctrl+Space", {kSpace, kModShift | kModControl}}},
                      std::pair{1, PresetCase{"opt-space", "Alt+Space", {kSpace, kModAlt}}},
                      std::pair{2, PresetCase{"shift-opt-space", "Shift+Alt+Space", {kSpace, kModShift | kModAlt}}},
                      std::pair{3, PresetCase{"ctrl-opt-space", "Super+Alt+Space", {kSpace, kModSuper | kModAlt}}},
                      std::pair{4, PresetCase{"opt-cmd-f", "Alt+Ctrl+F", {kF, kModControl | kModAlt}}}),
    [](const auto& info) {
      std::string name = info.param.second.id;
      // Test names may not contain hyphens, so "opt-cmd-f" becomes "opt_cmd_f".
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// Sets drop duplicates, so five entries left in each mean that no two presets share an id or a
// key.
TEST(HotKeysPresetsTest, ThereAreFiveWithDistinctIdsAndKeys) {
  const auto& list = HotKeys::presets();
  ASSERT_EQ(list.size(), 5u);
  std::set<std::string> ids;
  std::set<std::pair<std::uint32_t, std::uint32_t>> keys;
  for (const auto& p : list) {
    ids.insert(p.id);
    keys.insert({p.key, p.mods});
  }
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(keys.size(), 5u);
}

struct ChordCase {
  const char* name;
  std::uint32_t key;
  std::uint32_t mods;
  // Nothing means that no chord can be made from the key.
  std::optional<KeyChord> chord;
};

class ChordTest : public ::testing::TestWithParam<ChordCase> {};

TEST_P(ChordTest, QtKeysBecomeTheKeysymsTheKeysType) {
  EXPECT_EQ(HotKeys::chord(GetParam().key, GetParam().mods), GetParam().chord);
}

// Qt names letters by their capital, so Key_F is 0x46 and has to come out as 0x66. The keypad flag
// is dropped, while a function key or no key at all gives no chord instead of a wrong one.
INSTANTIATE_TEST_SUITE_P(
    Table, ChordTest,
    ::testing::Values(ChordCase{"LetterIsLowerCase", Qt::Key_F, Qt::ControlModifier, KeyChord{0x66, kModControl}},
                      ChordCase{"Digit", Qt::Key_7, Qt::AltModifier, KeyChord{'7', kModAlt}},
                      ChordCase{"MetaIsSuper", Qt::Key_Space, Qt::MetaModifier, KeyChord{0x20, kModSuper}},
                      ChordCase{"AllFour", Qt::Key_Z,
                                Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier,
                                KeyChord{'z', kModShift | kModControl | kModAlt | kModSuper}},
                      ChordCase{"KeypadFlagIgnored", Qt::Key_Space, Qt::KeypadModifier, KeyChord{0x20, 0}},
                      ChordCase{"FunctionKeyUnnamed", Qt::Key_F1, 0, std::nullopt},
                      ChordCase{"NoKey", 0, Qt::ControlModifier, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct StoredHotkeyCase {
  const char* name;
  std::optional<std::string> stored;  // nothing: absent
  const char* id;
  KeyChord registered;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base
// beside the one of the fixture.
class StoredHotkeyTest : public HotKeysTest, public ::testing::WithParamInterface<StoredHotkeyCase> {};

TEST_P(StoredHotkeyTest, RegistersThePresetItNames) {
  const StoredHotkeyCase& c = GetParam();
  // For an absent value nothing needs doing, as SetUp() has removed the setting.
  if (c.stored) Defaults::set("hotkey", *c.stored);
  EXPECT_EQ(HotKeys::current().id, c.id);
  EXPECT_TRUE(keys_.registerMain());
  EXPECT_EQ(backend_.chords(HotKeys::kMainKeyId), std::vector<KeyChord>{c.registered});
}

// Ids are matched exactly: "OPT-SPACE" is not "opt-space" and falls back to the first preset just
// as an unknown id does.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredHotkeyTest,
    ::testing::Values(StoredHotkeyCase{"Absent", std::nullopt, "shift-cmd-space", kShiftCtrlSpace},
                      StoredHotkeyCase{"OptSpace", "opt-space", "opt-space", {kSpace, kModAlt}},
                      StoredHotkeyCase{"OptCmdF", "opt-cmd-f", "opt-cmd-f", {kF, kModControl | kModAlt}},
                      StoredHotkeyCase{"Unknown", "hyper-space", "shift-cmd-space", kShiftCtrlSpace},
                      StoredHotkeyCase{"OtherCase", "OPT-SPACE", "shift-cmd-space", kShiftCtrlSpace},
                      StoredHotkeyCase{"Empty", "", "shift-cmd-space", kShiftCtrlSpace}),
    [](const auto& info) { return std::string(info.param.name); });

// The type counts as well as the value: a stored number is not turned into text, so the default
// applies.
TEST_F(HotKeysTest, AStoredHotkeyThatIsNoStringCountsAsAbsent) {
  Defaults::set("hotkey", 3.0);
  EXPECT_EQ(HotKeys::current().id, "shift-cmd-space");
}

// `boolValue` is used for kinds 1 and 3 only; a string is stored as "no" whatever it says.
struct FileManagerOptionCase {
  const char* name;
  int kind;  // 0 absent, 1 bool, 2 string, 3 number
  bool boolValue;
  bool expected;
};

class FileManagerOptionTest : public HotKeysTest, public ::testing::WithParamInterface<FileManagerOptionCase> {};

TEST_P(FileManagerOptionTest, OnUnlessStoredOff) {
  const FileManagerOptionCase& c = GetParam();
  if (c.kind == 1) Defaults::set("finderCommandF", c.boolValue);
  if (c.kind == 2) Defaults::set("finderCommandF", "no");
  if (c.kind == 3) Defaults::set("finderCommandF", c.boolValue ? 1.0 : 0.0);
  EXPECT_EQ(HotKeys::fileManagerCtrlF(), c.expected);
  // With a file manager in front, the option alone decides whether the key is registered.
  fileManager_ = true;
  keys_.updateFileManagerKey();
  EXPECT_EQ(backend_.chords(HotKeys::kFileManagerKeyId).size(), c.expected ? 1u : 0u);
}

// Only a stored false or 0 turns the option off. The text "no" is not read as an answer and leaves
// it on.
INSTANTIATE_TEST_SUITE_P(Table, FileManagerOptionTest,
                         ::testing::Values(FileManagerOptionCase{"Absent", 0, false, true},
                                           FileManagerOptionCase{"On", 1, true, true},
                                           FileManagerOptionCase{"Off", 1, false, false},
                                           FileManagerOptionCase{"StringCountsAsOn", 2, false, true},
                                           FileManagerOptionCase{"NumberZeroIsOff", 3, false, false},
                                           FileManagerOptionCase{"NumberOneIsOn", 3, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Registering --------------------------------------------------------------------------

TEST_F(HotKeysTest, RegisteringTheMainKeyTwiceReplacesTheRegistration) {
  EXPECT_TRUE(keys_.registerMain());
  EXPECT_TRUE(keys_.registerMain());
  EXPECT_EQ(backend_.registerCalls, 2);
  // The second call gives the first registration back, so two registrations and one return leave
  // exactly one key. Without the return the old chord would stay taken.
  EXPECT_EQ(backend_.unregisterCalls, 1);
  EXPECT_EQ(backend_.chords(HotKeys::kMainKeyId), std::vector<KeyChord>{kShiftCtrlSpace});
  EXPECT_TRUE(keys_.mainOK);
}

TEST_F(HotKeysTest, ARefusedMainKeyLeavesNoMainKeyUntilALaterOneSucceeds) {
  ASSERT_TRUE(keys_.registerMain());
  Defaults::set("hotkey", "opt-space");
  // The old key is given back although the new one is refused, and it is not restored, so for now
  // there is no main key at all.
  backend_.refused = {KeyChord{kSpace, kModAlt}};
  EXPECT_FALSE(keys_.registerMain());
  EXPECT_FALSE(keys_.mainOK);
  EXPECT_TRUE(backend_.chords(HotKeys::kMainKeyId).empty()) << "the previous key is gone too";

  Defaults::set("hotkey", "shift-opt-space");
  EXPECT_TRUE(keys_.registerMain());
  EXPECT_TRUE(keys_.mainOK);
  EXPECT_EQ(backend_.chords(HotKeys::kMainKeyId), (std::vector<KeyChord>{{kSpace, kModShift | kModAlt}}));
}

TEST_F(HotKeysTest, AMainKeyRefusedLaterClearsMainOKAndTellsTheSettings) {
  // Counts the notices that the main key has changed; only a later refusal of the current key may
  // add one.
  int told = 0;
  std::uint64_t token = Notify::observe(kMainKeyChangedNotification, [&] { ++told; });
  keys_.start();
  ASSERT_TRUE(keys_.mainOK);
  // The reference is remembered because only it tells the old registration from the new one: both
  // have the same id and chord.
  std::optional<HotKeyBackend::Ref> first = backend_.refOf(HotKeys::kMainKeyId);
  ASSERT_TRUE(first);

  // A registration given back by a later registerMain() and refused afterwards is not the
  // main key any more.
  ASSERT_TRUE(keys_.registerMain());
  std::optional<HotKeyBackend::Ref> second = backend_.refOf(HotKeys::kMainKeyId);
  ASSERT_TRUE(second);
  // Neither the flag nor the count may move here. If the handler went by the id instead of the
  // reference, this late answer would switch off a working key.
  backend_.refuseLater(*first);
  EXPECT_TRUE(keys_.mainOK);
  EXPECT_EQ(told, 0);

  backend_.refuseLater(*second);
  EXPECT_FALSE(keys_.mainOK);
  EXPECT_EQ(told, 1);
  // The refused registration is already gone from the backend. Remembering the count shows that
  // the next registerMain() has forgotten its reference.
  const int unregistered = backend_.unregisterCalls;
  Defaults::set("hotkey", "opt-space");
  EXPECT_TRUE(keys_.registerMain());
  EXPECT_EQ(backend_.unregisterCalls, unregistered) << "the refused key is not given back again";
  EXPECT_TRUE(keys_.mainOK);
  EXPECT_EQ(backend_.chords(HotKeys::kMainKeyId), (std::vector<KeyChord>{{kSpace, kModAlt}}));
  // The observer refers to a local variable, so it has to be removed before the test returns.
  Notify::remove(token);
}

TEST_F(HotKeysTest, CommandFCanGoToABackendOfItsOwn) {
  FakeBackend fileManager;
  bool fm = true;
  int mainPresses = 0;
  int fileManagerPresses = 0;
  {
    // In a block of its own, so that the destructor runs while both backends can still be
    // inspected.
    HotKeys keys(backend_, fileManager, [&] { return fm; });
    keys.onMain = [&] { ++mainPresses; };
    keys.onFileManagerCtrlF = [&] { ++fileManagerPresses; };
    keys.start();
    EXPECT_EQ(backend_.chords(HotKeys::kMainKeyId), std::vector<KeyChord>{kShiftCtrlSpace});
    EXPECT_TRUE(backend_.chords(HotKeys::kFileManagerKeyId).empty());
    EXPECT_EQ(fileManager.chords(HotKeys::kFileManagerKeyId), std::vector<KeyChord>{kCtrlF});
    EXPECT_TRUE(fileManager.chords(HotKeys::kMainKeyId).empty());
    fileManager.press(HotKeys::kFileManagerKeyId);
    backend_.press(HotKeys::kMainKeyId);
    // Both presses are waiting by now, one from each backend, and a single turn runs both.
    loop_.runPending();
    EXPECT_EQ(fileManagerPresses, 1);
    EXPECT_EQ(mainPresses, 1);
    fm = false;
    keys.updateFileManagerKey();
    EXPECT_TRUE(fileManager.active.empty());
    // Registered once more so that the destructor has a key to give back to the second backend,
    // not just to the first.
    fm = true;
    keys.updateFileManagerKey();
  }
  EXPECT_TRUE(fileManager.active.empty());
  EXPECT_FALSE(fileManager.hasPressed());
  EXPECT_FALSE(backend_.hasPressed());
  EXPECT_FALSE(backend_.hasRefused());
}

class PresetTriggerTest : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(PresetTriggerTest, EveryPresetHasAPortalTrigger) {
  for (const HotKeys::Preset& p : HotKeys::presets()) {
    // Walks the list to the id of this case. The return after the checks keeps the failure at the
    // end for an id that no preset has.
    if (p.id != GetParam().first) continue;
    std::optional<KeyChord> c = HotKeys::chord(p.key, p.mods);
    ASSERT_TRUE(c);
    EXPECT_EQ(PortalShortcuts::trigger(*c), GetParam().second);
    return;
  }
  ADD_FAILURE() << "no preset " << GetParam().first;
}

// The portal wants text: modifiers first, joined by plus signs, and then the name of the key, such
// as "space" or "f". Super is written LOGO there.
INSTANTIATE_TEST_SUITE_P(Table, PresetTriggerTest,
                         ::testing::Values(std::pair{"shift-cmd-space", "CTRL+SHIFT+space"},
                                           std::pair{"opt-space", "ALT+space"},
                                           std::pair{"shift-opt-space", "ALT+SHIFT+space"},
                                           std::pair{"ctrl-opt-space", "ALT+LOGO+space"},
                                           std::pair{"opt-cmd-f", "CTRL+ALT+f"}),
                         [](const auto& info) {
                           std::string name = info.param.first;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST_F(HotKeysTest, CommandFFollowsTheFileManagerAndTheOption) {
  keys_.updateFileManagerKey();
  EXPECT_TRUE(backend_.chords(HotKeys::kFileManagerKeyId).empty()) << "no file manager in front";

  fileManager_ = true;
  keys_.updateFileManagerKey();
  // The repeated call must see that the key is already held. A second registration would push the
  // count below to 2.
  keys_.updateFileManagerKey();
  EXPECT_EQ(backend_.chords(HotKeys::kFileManagerKeyId), std::vector<KeyChord>{kCtrlF});
  EXPECT_EQ(backend_.registerCalls, 1) << "a second activation keeps the one registration";

  fileManager_ = false;
  keys_.updateFileManagerKey();
  EXPECT_TRUE(backend_.chords(HotKeys::kFileManagerKeyId).empty());

  fileManager_ = true;
  keys_.updateFileManagerKey();
  ASSERT_EQ(backend_.chords(HotKeys::kFileManagerKeyId).size(), 1u);
  Defaults::set("finderCommandF", false);
  keys_.updateFileManagerKey();
  EXPECT_TRUE(backend_.chords(HotKeys::kFileManagerKeyId).empty()) << "turning the option off removes it";
  // One return for leaving the file manager and one for turning the option off. The first update
  // of the test, with nothing registered, adds none.
  EXPECT_EQ(backend_.unregisterCalls, 2);
}

TEST_F(HotKeysTest, ARefusedCommandFIsSilentAndTriedAgain) {
  ASSERT_TRUE(keys_.registerMain());
  // Only Ctrl+F is refused. The failure must not be remembered as a held key, or the later update
  // would skip the new attempt; nor may it touch mainOK, which speaks of the main key alone.
  backend_.refused = {kCtrlF};
  fileManager_ = true;
  keys_.updateFileManagerKey();
  EXPECT_TRUE(backend_.chords(HotKeys::kFileManagerKeyId).empty());
  EXPECT_TRUE(keys_.mainOK);
  backend_.refused.clear();
  keys_.updateFileManagerKey();
  EXPECT_EQ(backend_.chords(HotKeys::kFileManagerKeyId), std::vector<KeyChord>{kCtrlF});
}

TEST_F(HotKeysTest, StartRegistersBothAndFollowsActivations) {
  fileManager_ = true;
  keys_.start();
  EXPECT_TRUE(backend_.hasPressed());
  EXPECT_EQ(backend_.chords(HotKeys::kMainKeyId), std::vector<KeyChord>{kShiftCtrlSpace});
  EXPECT_EQ(backend_.chords(HotKeys::kFileManagerKeyId), std::vector<KeyChord>{kCtrlF});

  // The changed flag has no effect until the notice arrives. The loop is not turned here, so the
  // key is given up within post() itself.
  fileManager_ = false;
  Notify::post(kAppActivatedNotification);
  EXPECT_TRUE(backend_.chords(HotKeys::kFileManagerKeyId).empty());
  fileManager_ = true;
  Notify::post(kAppActivatedNotification);
  EXPECT_EQ(backend_.chords(HotKeys::kFileManagerKeyId), std::vector<KeyChord>{kCtrlF});
}

TEST_F(HotKeysTest, DestroyingGivesTheKeysBackAndStopsFollowing) {
  // A backend of its own that outlives the HotKeys object, so what the destructor did can be read
  // afterwards.
  FakeBackend backend;
  bool fm = true;
  {
    HotKeys keys(backend, [&] { return fm; });
    keys.start();
    EXPECT_EQ(backend.active.size(), 2u);
  }
  EXPECT_TRUE(backend.active.empty());
  EXPECT_FALSE(backend.hasPressed());
  Notify::post(kAppActivatedNotification);  // no observer left to call the instance
  EXPECT_TRUE(backend.active.empty());
}

// ---- Presses --------------------------------------------------------------------------------

struct PressCase {
  const char* name;
  std::uint32_t id;
  int main;
  int fileManager;
};

class PressTest : public HotKeysTest, public ::testing::WithParamInterface<PressCase> {};

// The backend calls in from its key handler. The action is only queued there and runs when the
// loop is turned, so it can do longer work without holding up the handler.
TEST_P(PressTest, ActionRunsOnTheNextTurnOfTheMainLoop) {
  int main = 0, fileManager = 0;
  keys_.onMain = [&] { ++main; };
  keys_.onFileManagerCtrlF = [&] { ++fileManager; };
  keys_.start();
  backend_.press(GetParam().id);
  EXPECT_EQ(main + fileManager, 0) << "nothing runs inside the key handler";
  loop_.runPending();
  EXPECT_EQ(main, GetParam().main);
  EXPECT_EQ(fileManager, GetParam().fileManager);
}

// Only the id of the file manager key selects its action; others, here 0 and 77, run the main one.
INSTANTIATE_TEST_SUITE_P(Table, PressTest,
                         ::testing::Values(PressCase{"Main", HotKeys::kMainKeyId, 1, 0},
                                           PressCase{"CommandF", HotKeys::kFileManagerKeyId, 0, 1},
                                           PressCase{"UnknownCountsAsMain", 0, 1, 0},
                                           PressCase{"OtherNumberCountsAsMain", 77, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HotKeysTest, PressesWithoutActionsOrAfterTheInstanceWentDoNothing) {
  keys_.start();
  backend_.press(HotKeys::kMainKeyId);
  backend_.press(HotKeys::kFileManagerKeyId);
  // Both presses were queued although no action is set. The check for an empty action happens when
  // the task runs.
  EXPECT_EQ(loop_.runPending(), 2u);

  // A press read just before the instance went is dropped.
  FakeBackend backend;
  int main = 0;
  auto keys = std::make_unique<HotKeys>(backend, [] { return false; });
  keys->onMain = [&] { ++main; };
  keys->start();
  // Queued while the instance is alive and run after it has gone. The task still counts as run, so
  // it must notice by itself that its owner no longer exists.
  backend.press(HotKeys::kMainKeyId);
  keys.reset();
  EXPECT_EQ(loop_.runPending(), 1u);
  EXPECT_EQ(main, 0);
}

// The fixture has removed the display, so there is no server to connect to. start() still has to
// return normally, leaving mainOK false.
TEST_F(HotKeysTest, WithoutADisplayTheMainKeyFails) {
  KeyGrab grab;
  HotKeys keys(grab, [] { return true; });
  keys.start();
  EXPECT_FALSE(keys.mainOK);
  EXPECT_FALSE(keys.registerMain());
  EXPECT_FALSE(grab.connected());
}

// ---- Keys held down ------------------------------------------------------------------------

struct RepeatEvent {
  bool press;
  std::uint32_t keycode;
  std::uint32_t time;
  bool repeat;  // for a press: whether it only repeats a held key
};

struct RepeatCase {
  const char* name;
  std::vector<RepeatEvent> events;
};

class KeyRepeatTest : public ::testing::TestWithParam<RepeatCase> {};

// While a key is held, X sends a release and a press with the same time stamp for each repeat.
// KeyRepeat keeps the last release and takes a press of the same key at that very time as part of
// the hold.
TEST_P(KeyRepeatTest, OnlyAPressAtTheTimeOfTheReleaseBeforeItRepeats) {
  KeyRepeat r;
  for (std::size_t i = 0; i < GetParam().events.size(); ++i) {
    const RepeatEvent& e = GetParam().events[i];
    if (e.press) {
      EXPECT_EQ(r.pressIsRepeat(e.keycode, e.time), e.repeat) << "event " << i;
    } else {
      r.released(e.keycode, e.time);
    }
  }
}

// In "HeldDown" the presses at 600 and 640 match the releases just before them and are repeats. In
// "PressedAgain" 400 differs from 180, so it is a new press. "AnswersOncePerRelease" shows that a
// match uses the release up. Times are compared for equality only, so a clock going from
// 0xffffffff back to 1 needs no special care.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyRepeatTest,
    ::testing::Values(
        RepeatCase{"FirstPress", {{true, 65, 100, false}}},
        RepeatCase{"HeldDown",
                   {{true, 65, 100, false}, {false, 65, 600, false}, {true, 65, 600, true},
                    {false, 65, 640, false}, {true, 65, 640, true}, {false, 65, 700, false}}},
        RepeatCase{"PressedAgain", {{true, 65, 100, false}, {false, 65, 180, false}, {true, 65, 400, false}}},
        RepeatCase{"OtherKeyAtTheSameTime", {{false, 65, 100, false}, {true, 66, 100, false}}},
        RepeatCase{"AnswersOncePerRelease",
                   {{false, 65, 100, false}, {true, 65, 100, true}, {true, 65, 100, false}}},
        RepeatCase{"MissedReleaseSwallowsNothing", {{true, 65, 100, false}, {true, 65, 900, false}}},
        RepeatCase{"ClockWrapsAround",
                   {{false, 65, 0xffffffffu, false}, {true, 65, 0xffffffffu, true}, {false, 65, 1, false},
                    {true, 65, 2, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- On a virtual X server -----------------------------------------------------------------

// A second client of the test server: types keys through the XTEST extension and grabs keys
// the way another program would.
class XClient {
 public:
  explicit XClient(const std::string& display) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    // Leaves xtestPresent_ false, so ok() reports the failed connection.
    if (xcb_connection_has_error(conn_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    // This answer belongs to the connection and must not be freed, unlike the replies below.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xtest_);
    xtestPresent_ = ext && ext->present;
  }
  // xcb_connect() does not return null even when it fails, and the object it gives has to be
  // released in both cases.
  ~XClient() { xcb_disconnect(conn_); }
  bool ok() const { return !xcb_connection_has_error(conn_) && xtestPresent_; }

  // Finds the key that types `sym` without modifiers by looking at the first entry of each key's
  // row. With a lowest keycode of 8 and 7 entries per key, a match at index 14 is keycode 10. The
  // result is 0 when there is none, which is no valid keycode, as those start at 8.
  xcb_keycode_t keycode(xcb_keysym_t sym) {
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    auto* r = xcb_get_keyboard_mapping_reply(
        conn_, xcb_get_keyboard_mapping(conn_, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
        nullptr);
    if (!r) return 0;
    xcb_keycode_t out = 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    const int n = xcb_get_keyboard_mapping_keysyms_length(r);
    for (int i = 0; r->keysyms_per_keycode && i * r->keysyms_per_keycode < n && !out; ++i)
      if (syms[i * r->keysyms_per_keycode] == sym) out = static_cast<xcb_keycode_t>(setup->min_keycode + i);
    std::free(r);
    return out;
  }

  // Presses the keys in order and releases them in the reverse order. The server holds the
  // first press back 2 ms, so that no two typings share a time stamp (a person's never do, and
  // a press at the time of the last release is a key held down).
  void type(const std::vector<xcb_keysym_t>& syms) {
    for (std::size_t i = 0; i < syms.size(); ++i) fake(XCB_KEY_PRESS, keycode(syms[i]), i == 0 ? 2 : 0);
    for (auto it = syms.rbegin(); it != syms.rend(); ++it) fake(XCB_KEY_RELEASE, keycode(*it));
    sync();
  }

  // Grabs a key as another program would; false when the server refused it.
  bool grab(xcb_keysym_t sym, std::uint16_t mods) {
    // The checked request waits for the server's verdict, so a refusal is returned here instead of
    // arriving later as an event. The modifiers count exactly: the same key with Caps Lock or Num
    // Lock on is a separate grab.
    xcb_generic_error_t* e = xcb_request_check(
        conn_, xcb_grab_key_checked(conn_, 1, root_, mods, keycode(sym), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::free(e);
    return !e;
  }
  void ungrabAll() {
    // Releases this client's own grabs only; those of other clients stay.
    xcb_ungrab_key(conn_, XCB_GRAB_ANY, root_, XCB_MOD_MASK_ANY);
    sync();
  }
  // Asks for something harmless and waits for the reply. The server answers a client's requests in
  // order, so everything sent before has been handled by then.
  void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

 private:
  // XTEST FakeInput (minor opcode 2), written out so that no extension library is needed.
  // `delayMs` holds the event back that long (the request's time field).
  void fake(std::uint8_t type, xcb_keycode_t code, std::uint32_t delayMs = 0) {
    // The layout has to match the protocol byte for byte. The first three fields stay zero because
    // xcb fills in the opcode, the minor opcode and the length when sending.
    struct {
      std::uint8_t major, minor;
      std::uint16_t length;
      std::uint8_t type, detail, pad0[2];
      std::uint32_t time;
      xcb_window_t root;
      std::uint8_t pad1[8];
      std::int16_t x, y;
      std::uint8_t pad2[7];
      std::uint8_t device;
    } req{};
    static_assert(sizeof(req) == 36);
    req.type = type;
    req.detail = code;
    req.time = delayMs;
    req.root = XCB_NONE;
    // xcb uses the two entries in front of the one it is given for itself, which is why the data
    // starts at index 2 and `parts + 2` is passed. The last entry is padding, empty here since 36
    // is already a multiple of 4.
    iovec parts[4];
    parts[2].iov_base = &req;
    parts[2].iov_len = sizeof req;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    // Two parts, the extension, minor opcode 2, and 1 for a request without a reply.
    xcb_protocol_request_t proto{2, &xtest_, 2, 1};
    xcb_send_request(conn_, 0, parts + 2, &proto);
  }

  // xcb finds the extension through this object, so the query in the constructor and the requests
  // in fake() have to share it.
  xcb_extension_t xtest_{"XTEST", 0};
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  bool xtestPresent_ = false;
};

constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kShiftL = 0xffe1;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kCapsLock = 0xffe5;

TEST(KeyGrabOnXTest, AGrabbedKeyReachesTheMainActionWhateverTheLocks) {
  VirtualServer server;
  if (!server.valid()) GTEST_SKIP() << "Xvfb is missing or did not start";
  test::WaitLoop& loop = test::WaitLoop::shared();
  // Set before the grab exists, so that it connects to the test server and not to the desktop of
  // whoever runs the tests.
  DisplayVar display(server.display().c_str());
  Defaults::remove("hotkey");
  XClient typist(server.display());
  ASSERT_TRUE(typist.ok());

  KeyGrab grab;
  int main = 0, fileManager = 0;
  HotKeys keys(grab, [] { return false; });
  keys.onMain = [&] { ++main; };
  keys.onFileManagerCtrlF = [&] { ++fileManager; };
  keys.start();
  ASSERT_TRUE(keys.mainOK);
  EXPECT_TRUE(grab.connected());

  typist.type({kControlL, kShiftL, kSpace});
  // The whole path in one step: typed key, grab on the server, event, queued action.
  ASSERT_TRUE(loop.runUntil([&] { return main >= 1; }));

  // Other modifiers are another key: nothing arrives for them. Caps Lock on is still the key.
  typist.type({kControlL, kSpace});
  typist.type({kCapsLock});
  typist.type({kControlL, kShiftL, kSpace});
  ASSERT_TRUE(loop.runUntil([&] { return main >= 2; }));
  // Caps Lock is a toggle, so a second press turns it off again for the typing below.
  typist.type({kCapsLock});
  EXPECT_EQ(main, 2);
  EXPECT_EQ(fileManager, 0);

  // Given back: another program can take the key now.
  Defaults::set("hotkey", "opt-space");
  // Storing the choice is not enough; registerMain() reads it and swaps the keys.
  ASSERT_TRUE(keys.registerMain());
  // The server grants this only if KeyGrab has really released the old chord.
  EXPECT_TRUE(typist.grab(kSpace, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
  typist.type({kAltL, kSpace});
  ASSERT_TRUE(loop.runUntil([&] { return main >= 3; }));
  Defaults::remove("hotkey");
  FrontApp::stop();
  grab.disconnect();
}

TEST(KeyGrabOnXTest, AKeyAnotherProgramHoldsFailsAndHoldsNothing) {
  VirtualServer server;
  if (!server.valid()) GTEST_SKIP() << "Xvfb is missing or did not start";
  test::WaitLoop::shared();
  DisplayVar display(server.display().c_str());
  XClient other(server.display());
  ASSERT_TRUE(other.ok());
  // The other program holds the key only with Num Lock on: every lock variant counts.
  ASSERT_TRUE(other.grab(kSpace, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_2));

  KeyGrab grab;
  Defaults::remove("hotkey");
  HotKeys keys(grab, [] { return false; });
  // A registration covers the chord with each state of the locks, so one variant held elsewhere
  // makes the whole of it fail, although plain Ctrl+Shift+Space is free.
  EXPECT_FALSE(keys.registerMain());
  EXPECT_FALSE(keys.mainOK);

  // What was granted before the refusal was given back: the other program can have it.
  XClient third(server.display());
  // A new client asks, since a refusal here would mean that KeyGrab had kept the variants it was
  // granted first.
  EXPECT_TRUE(third.grab(kSpace, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
  // Released again, as this grab would otherwise make the registration below fail.
  third.ungrabAll();

  other.ungrabAll();
  // The same object succeeds once the key is free: an earlier refusal leaves nothing behind that
  // blocks it.
  EXPECT_TRUE(keys.registerMain());
  grab.disconnect();
}

TEST(KeyGrabOnXTest, WhenTheServerGoesTheRegistrationsGoToo) {
  auto server = std::make_unique<VirtualServer>();
  if (!server->valid()) GTEST_SKIP() << "Xvfb is missing or did not start";
  test::WaitLoop::shared();
  DisplayVar display(server->display().c_str());
  KeyGrab grab;
  // Makes the connection while the server is alive, so that the loss is met later by an object
  // that believes it is connected.
  ASSERT_TRUE(grab.registerKey(1, kShiftCtrlSpace));
  server->kill();
  // Writing to the gone server's socket raises SIGPIPE in the writing thread: held back here
  // and dropped afterwards.
  sigset_t pipeSignal, old;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  // Blocked, the signal stays pending instead of ending the test program. The old mask is kept to
  // be restored.
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  // The registration must return nothing, and noticing the failure must also drop the connection.
  EXPECT_FALSE(grab.registerKey(1, kShiftCtrlSpace));
  EXPECT_FALSE(grab.connected());
  // A zero timeout: the wait below returns at once when no signal is pending, which ends the loop.
  const timespec now{};
  while (sigtimedwait(&pipeSignal, nullptr, &now) > 0) {
  }
  // Only after the pending signal has been taken. Unblocking it earlier would deliver it and end
  // the process.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The connection is already lost, so this also covers disconnecting a second time.
  grab.disconnect();
  EXPECT_FALSE(grab.connected());
}

}  // namespace
}  // namespace qvn

// Hot keys through the desktop portal's global shortcuts: the trigger texts, and registrations
// against a stand-in portal on a private bus (its own dbus-daemon) that binds, refuses, answers
// with the wrong types, never answers, or is not there at all. Time limits run on a virtual
// clock; replies from the bus are waited for on the test's main loop.
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/DBusClient.h"
#include "platform/ManualLoop.h"
#include "platform/PortalShortcuts.h"
#include "platform/WaylandSession.h"
#include "tests/support/BusDaemon.h"
#include "tests/support/BusService.h"
#include "tests/support/ScopedEnv.h"

namespace qvn {
namespace {

using test::BusDaemon;
using test::BusService;
using Ref = HotKeyBackend::Ref;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr std::uint32_t kSpace = 0x20;
// Seconds a registration may wait for the portal. The backend gets this limit, and it is measured
// on the virtual clock, so no test really waits that long.
constexpr double kLimit = 30;

// ---- Trigger texts -------------------------------------------------------------------------

struct TriggerCase {
  const char* name;
  KeyChord chord;
  // Empty means that the chord has no trigger text, and registerKey() then refuses it without
  // asking the portal.
  std::optional<std::string> trigger;
};

class TriggerText : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(TriggerText, KeyAsThePortalWritesIt) { EXPECT_EQ(PortalShortcuts::trigger(GetParam().chord), GetParam().trigger); }

// Modifiers come out in the fixed order CTRL, ALT, SHIFT, LOGO, however the chord combines them:
// kModShift | kModControl with 0x20 gives "CTRL+SHIFT+space". Letters and digits stand for
// themselves with their case kept, while space and punctuation go by keysym name. 0x1f and 0x7f
// lie just outside printable ASCII and give no text, and an unknown modifier bit rejects the whole
// chord instead of being dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, TriggerText,
    ::testing::Values(
        TriggerCase{"ShiftCtrlSpace", {kSpace, kModShift | kModControl}, "CTRL+SHIFT+space"},
        TriggerCase{"AltSpace", {kSpace, kModAlt}, "ALT+space"},
        TriggerCase{"ShiftAltSpace", {kSpace, kModShift | kModAlt}, "ALT+SHIFT+space"},
        TriggerCase{"SuperAltSpace", {kSpace, kModSuper | kModAlt}, "ALT+LOGO+space"},
        TriggerCase{"CtrlAltF", {'f', kModControl | kModAlt}, "CTRL+ALT+f"},
        TriggerCase{"AllModifiers", {'k', kModShift | kModControl | kModAlt | kModSuper}, "CTRL+ALT+SHIFT+LOGO+k"},
        TriggerCase{"NoModifier", {'5', 0}, "5"},
        TriggerCase{"UpperCaseLetter", {'A', kModControl}, "CTRL+A"},
        TriggerCase{"Slash", {'/', kModControl}, "CTRL+slash"},
        TriggerCase{"Plus", {'+', kModControl}, "CTRL+plus"},
        TriggerCase{"Exclam", {'!', 0}, "exclam"},
        TriggerCase{"Backslash", {'\\', 0}, "backslash"},
        TriggerCase{"Grave", {'`', 0}, "grave"},
        TriggerCase{"Tilde", {'~', kModAlt}, "ALT+asciitilde"},
        TriggerCase{"ControlCharacter", {0x1f, kModControl}, std::nullopt},
        TriggerCase{"Delete", {0x7f, kModControl}, std::nullopt},
        TriggerCase{"ReturnKeysym", {0xff0d, kModControl}, std::nullopt},
        TriggerCase{"UnknownModifierBit", {kSpace, kModControl | 16}, std::nullopt}),
    [](const ::testing::TestParamInfo<TriggerCase>& info) { return std::string(info.param.name); });

struct PathCase {
  const char* name;
  const char* sender;
  const char* token;
  const char* path;
};

class RequestPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(RequestPath, SenderWithoutColonAndDotsAsUnderscores) {
  EXPECT_EQ(PortalShortcuts::requestPath(GetParam().sender, GetParam().token), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestPath,
    ::testing::Values(PathCase{"Short", ":1.42", "qvn1", "/org/freedesktop/portal/desktop/request/1_42/qvn1"},
                      PathCase{"ManyParts", ":12.3456", "t", "/org/freedesktop/portal/desktop/request/12_3456/t"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

struct SessionCase {
  const char* name;
  const char* waylandDisplay;  // null: unset
  const char* sessionType;     // null: unset
  bool wayland;
};

class WaylandSessionTest : public ::testing::TestWithParam<SessionCase> {};

// Both variables are set or unset in every case, so the desktop session in which the tests run
// can't change the result.
TEST_P(WaylandSessionTest, FromTheEnvironment) {
  test::ScopedEnv env;
  env.set("WAYLAND_DISPLAY", GetParam().waylandDisplay);
  env.set("XDG_SESSION_TYPE", GetParam().sessionType);
  EXPECT_EQ(waylandSession(), GetParam().wayland);
}

// A non-empty WAYLAND_DISPLAY is enough, even when the session type says x11. An empty one counts
// as unset, and the session type is compared with its case, so "Wayland" doesn't match.
INSTANTIATE_TEST_SUITE_P(Table, WaylandSessionTest,
                         ::testing::Values(SessionCase{"Nothing", nullptr, nullptr, false},
                                           SessionCase{"X11", nullptr, "x11", false},
                                           SessionCase{"WaylandDisplay", "wayland-0", "x11", true},
                                           SessionCase{"EmptyWaylandDisplay", "", "x11", false},
                                           SessionCase{"WaylandSessionType", nullptr, "wayland", true},
                                           SessionCase{"SessionTypeOtherCase", nullptr, "Wayland", false},
                                           SessionCase{"TtySession", nullptr, "tty", false}),
                         [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

// ---- Against a stand-in portal -------------------------------------------------------------

// The test program's main loop: timers on a virtual clock (ManualLoop), and a wait for the work
// the bus thread posts. The time limit of runUntil() only guards against a hang.
class BusClockLoop final : public MainLoop {
 public:
  // Called from other threads too. The task is queued before the count goes up: in the other order
  // runUntil() could wake, find nothing to run, take the new count as seen and sleep while the
  // task sits in the queue.
  void post(Task task) override {
    manual_.post(std::move(task));
    {
      std::lock_guard lock(mutex_);
      ++posted_;
    }
    cv_.notify_all();
  }
  Cancellable after(double seconds, Task task) override { return manual_.after(seconds, std::move(task)); }
  Cancellable every(double seconds, Task task) override { return manual_.every(seconds, std::move(task)); }
  double now() const override { return manual_.now(); }
  double wallNow() const override { return manual_.wallNow(); }

  // Runs posted tasks on the calling thread until done() holds, and gives false after 30 real
  // seconds. The condition is looked at again only after a post, so a change made on another
  // thread needs a post to be noticed.
  bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      std::uint64_t seen;
      {
        std::lock_guard lock(mutex_);
        // The count is read before the tasks run. If it is 4 here and a post during runPending()
        // makes it 5, the wait below returns at once instead of missing that task.
        seen = posted_;
      }
      // mutex_ must be free here, because a task may itself call post(), which locks it.
      manual_.runPending();
      if (done()) return true;
      std::unique_lock lock(mutex_);
      if (!cv_.wait_until(lock, deadline, [&] { return posted_ != seen; })) return false;
    }
  }
  // Moves virtual time, which is how the tests reach a time limit without waiting.
  void advance(double seconds) { manual_.advance(seconds); }

  // The one loop of the test program, never destroyed: a bus thread that posts late never
  // finds it gone.
  static BusClockLoop& shared() {
    static BusClockLoop* loop = new BusClockLoop;
    // Makes this the loop that code asking MainLoop for the main one will get. Each test's SetUp()
    // repeats it with the same pointer. Since the loop is shared, its virtual time carries over
    // from test to test, so tests should count on time passed and not on absolute times.
    MainLoop::setMain(loop);
    return *loop;
  }

 private:
  ManualLoop manual_;
  std::mutex mutex_;
  std::condition_variable cv_;
  // Guarded by mutex_. It only goes up, and runUntil() compares it for change, not for a
  // particular value.
  std::uint64_t posted_ = 0;
};

// How the stand-in portal behaves.
enum class Mode {
  binds,                  // binds what it is asked to
  bindCancelled,          // BindShortcuts' Response is 1
  bindFailed,             // BindShortcuts' Response is 2
  createCancelled,        // CreateSession's Response is 1
  bindsOtherShortcut,     // binds, but answers with another shortcut
  versionZero,            // the interface at version 0
  noInterface,            // reading the version is an error
  versionAsString,        // the version is a string
  createReplyNotAPath,    // CreateSession answers a string
  responseCodeAsString,   // CreateSession's Response has a string code
  sessionHandleAsNumber,  // CreateSession's results give the session handle as a number
  shortcutsAsStrings,     // BindShortcuts' results give the shortcuts as "as"
  createSilent,           // never answers CreateSession
  bindNoResponse,         // answers BindShortcuts but never sends its Response
};

// Reads an a{sv}, keeping the string values.
std::map<std::string, std::string> readOptions(sd_bus_message* m) {
  std::map<std::string, std::string> out;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return out;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) break;
    // Strings read from a message point into its memory. Key and values are copied, so the map can
    // outlive the message.
    std::string k = key;
    char type = 0;
    const char* contents = nullptr;
    sd_bus_message_peek_type(m, &type, &contents);
    const char* value = nullptr;
    // The variant's content type is peeked first, since reading it as a string fails for another
    // type. Other values are skipped, not left unread, because an entry can't be exited before its
    // end: a "handle_token" of type "s" is kept, a boolean option is passed over.
    if (contents && std::string(contents) == "s" && sd_bus_message_read(m, "v", "s", &value) >= 0)
      out[k] = value;
    else
      sd_bus_message_skip(m, "v");
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  return out;
}

class PortalBus : public ::testing::Test {
 protected:
  // A skip here still leads to TearDown(), which then only resets empty pointers.
  void SetUp() override {
    if (!BusDaemon::available()) GTEST_SKIP() << "dbus-daemon is missing";
    loop_ = &BusClockLoop::shared();
    daemon_ = std::make_unique<BusDaemon>();
    ASSERT_TRUE(daemon_->valid());
    client_ = DBusClient::open(daemon_->address());
    ASSERT_TRUE(client_);
  }
  // Users go before what they use: the backend, its client, the portal, then the bus. Left to the
  // destructor, members would go in reverse order of declaration, and mutex_ and the recorded
  // values would be gone before portal_, whose handler uses them.
  void TearDown() override {
    shortcuts_.reset();
    client_.reset();
    portal_.reset();
    daemon_.reset();
  }

  // Starts the stand-in portal in `mode`.
  void startPortal(Mode mode) {
    mode_ = mode;
    portal_ = std::make_unique<BusService>(daemon_->address(), kPortalName, [this](sd_bus_message* m) {
      return handle(m);
    });
    ASSERT_TRUE(portal_->ok());
  }

  // The backend under test, on the test's own client, recording presses and refusals.
  PortalShortcuts& backend() {
    if (!shortcuts_) {
      // The text given for an id becomes the shortcut's description: id 1 is bound as "Shortcut
      // 1".
      shortcuts_ = std::make_unique<PortalShortcuts>([](std::uint32_t id) { return "Shortcut " + std::to_string(id); },
                                                     [this] { return client_; }, kLimit);
      shortcuts_->setPressed([this](std::uint32_t id) {
        EXPECT_EQ(std::this_thread::get_id(), testThread_) << "presses run on the main loop";
        pressed_.push_back(id);
      });
      shortcuts_->setRefused([this](Ref ref) {
        EXPECT_EQ(std::this_thread::get_id(), testThread_);
        refused_.push_back(ref);
      });
    }
    return *shortcuts_;
  }

  // Sends a Response on `path` from the portal (service thread).
  void respond(const std::string& path, const std::function<void(sd_bus_message*)>& fill) {
    portal_->sendSignal(path, kRequestInterface, "Response", fill);
  }

  // Plays the portal for one method call, on the service thread. True means the call was dealt
  // with, which includes leaving it unanswered on purpose; false leaves it to BusService. mode_
  // picks the step that goes wrong, and the steps before it behave well.
  bool handle(sd_bus_message* m) {
    // Wakes the test's loop, which may be waiting for this call (BusService counts it first).
    loop_->post([] {});
    const std::string member = sd_bus_message_get_member(m);
    // The interface is optional in a D-Bus method call, and a std::string can't be made from null.
    const std::string interface = sd_bus_message_get_interface(m) ? sd_bus_message_get_interface(m) : "";
    const std::string sender = sd_bus_message_get_sender(m);
    if (member == "Get") {
      if (mode_ == Mode::noInterface) {
        BusService::replyError(m, "org.freedesktop.DBus.Error.UnknownInterface", "no such interface");
      } else if (mode_ == Mode::versionAsString) {
        BusService::reply(m, [](sd_bus_message* r) { sd_bus_message_append(r, "v", "s", "1"); });
      } else {
        const std::uint32_t version = mode_ == Mode::versionZero ? 0 : 1;
        BusService::reply(m, [version](sd_bus_message* r) { sd_bus_message_append(r, "v", "u", version); });
      }
      return true;
    }
    if (member == "CreateSession") {
      std::map<std::string, std::string> options = readOptions(m);
      // The caller picks the tokens and the portal builds the paths from them, so both sides reach
      // the same path independently. A missing token becomes an empty entry in the map, which the
      // binding test would notice in seenOptions_.
      const std::string request = PortalShortcuts::requestPath(sender, options["handle_token"]);
      std::string session = PortalShortcuts::requestPath(sender, options["session_handle_token"]);
      // Request and session paths differ in one element, and "/request/" is 9 characters long.
      // Sender ":1.42" with session token "s1" gives ".../request/1_42/s1" and from that
      // ".../session/1_42/s1".
      session.replace(session.find("/request/"), 9, "/session/");
      {
        std::lock_guard lock(mutex_);
        seenOptions_ = options;
      }
      // Handled but without a reply, so the registration stays pending until its time limit.
      if (mode_ == Mode::createSilent) return true;
      if (mode_ == Mode::createReplyNotAPath) {
        BusService::reply(m, [&](sd_bus_message* r) { sd_bus_message_append(r, "s", request.c_str()); });
        return true;
      }
      // The method reply only names the request. The outcome follows in the Response signal on
      // that path, sent after the reply.
      BusService::reply(m, [&](sd_bus_message* r) { sd_bus_message_append(r, "o", request.c_str()); });
      // The results hold one entry, the session handle, sent as a string and not as an object
      // path. A cancelled creation carries the handle as well, so the backend has to go by the
      // code.
      respond(request, [&](sd_bus_message* s) {
        if (mode_ == Mode::responseCodeAsString)
          sd_bus_message_append(s, "sa{sv}", "0", 1, "session_handle", "s", session.c_str());
        else if (mode_ == Mode::sessionHandleAsNumber)
          sd_bus_message_append(s, "ua{sv}", 0u, 1, "session_handle", "u", 7u);
        else
          sd_bus_message_append(s, "ua{sv}", mode_ == Mode::createCancelled ? 1u : 0u, 1, "session_handle", "s",
                                session.c_str());
      });
      return true;
    }
    if (member == "BindShortcuts") {
      // Arguments are read in the order of the signature: session path, array of shortcuts, parent
      // window, options. Each has to be read to its end before the next can be reached.
      const char* session = nullptr;
      sd_bus_message_read(m, "o", &session);
      std::string sessionText = session ? session : "";
      std::vector<std::pair<std::string, std::map<std::string, std::string>>> shortcuts;
      if (sd_bus_message_enter_container(m, 'a', "(sa{sv})") > 0) {
        while (sd_bus_message_enter_container(m, 'r', "sa{sv}") > 0) {
          const char* id = nullptr;
          sd_bus_message_read(m, "s", &id);
          std::string idText = id ? id : "";
          // readOptions() takes the dictionary that follows the id, which leaves the struct at its
          // end so that it can be exited.
          shortcuts.emplace_back(idText, readOptions(m));
          sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
      }
      const char* parent = nullptr;
      sd_bus_message_read(m, "s", &parent);
      // "?" marks a parent that couldn't be read, so that the test can tell it from the empty
      // parent it expects.
      std::string parentText = parent ? parent : "?";
      std::map<std::string, std::string> options = readOptions(m);
      const std::string request = PortalShortcuts::requestPath(sender, options["handle_token"]);
      // Empty unless exactly one shortcut was asked for, so a request with several gets an answer
      // that names none of them.
      const std::string boundId = shortcuts.size() == 1 ? shortcuts[0].first : "";
      {
        // Recorded before the reply goes out, so a test that sees the binding's outcome also finds
        // these values.
        std::lock_guard lock(mutex_);
        boundSession_ = sessionText;
        boundShortcuts_ = shortcuts;
        boundParent_ = parentText;
      }
      BusService::reply(m, [&](sd_bus_message* r) { sd_bus_message_append(r, "o", request.c_str()); });
      if (mode_ == Mode::bindNoResponse) return true;
      respond(request, [&](sd_bus_message* s) {
        // Response codes: 0 is success, 1 is cancelled by the user, 2 is ended in some other way.
        const std::uint32_t code = mode_ == Mode::bindCancelled ? 1 : mode_ == Mode::bindFailed ? 2 : 0;
        const std::string id = mode_ == Mode::bindsOtherShortcut ? "someone-else" : boundId;
        sd_bus_message_append(s, "u", code);
        // Built container by container, because the variant's type depends on the mode. The
        // nesting is array, entry, variant, array, struct, and they are closed in reverse: the
        // inner three in the branch that opened them, the entry and the outer array after it.
        sd_bus_message_open_container(s, 'a', "{sv}");
        sd_bus_message_open_container(s, 'e', "sv");
        sd_bus_message_append(s, "s", "shortcuts");
        if (mode_ == Mode::shortcutsAsStrings) {
          sd_bus_message_append(s, "v", "as", 1, id.c_str());
        } else {
          sd_bus_message_open_container(s, 'v', "a(sa{sv})");
          sd_bus_message_open_container(s, 'a', "(sa{sv})");
          sd_bus_message_open_container(s, 'r', "sa{sv}");
          sd_bus_message_append(s, "sa{sv}", id.c_str(), 1, "trigger_description", "s", "Ctrl+Shift+Space");
          sd_bus_message_close_container(s);
          sd_bus_message_close_container(s);
          sd_bus_message_close_container(s);
        }
        sd_bus_message_close_container(s);
        sd_bus_message_close_container(s);
      });
      return true;
    }
    // The interface is checked because the portal's Request objects have a Close method too, and
    // only closed sessions are to be recorded.
    if (member == "Close" && interface == "org.freedesktop.portal.Session") {
      {
        std::lock_guard lock(mutex_);
        closed_.push_back(sd_bus_message_get_path(m));
      }
      closedCv_.notify_all();
      BusService::reply(m);
      return true;
    }
    return false;
  }

  // Sends Activated from the portal.
  void activate(const std::string& session, const std::string& shortcut) {
    portal_->onThread([&] {
      portal_->sendSignal(kPortalPath, kShortcutsInterface, "Activated", [&](sd_bus_message* s) {
        // The "t" format takes 64 bits from the variable arguments, so the timestamp needs its
        // type spelled out; a plain 1234 would be passed as an int.
        sd_bus_message_append(s, "ost", session.c_str(), shortcut.c_str(), std::uint64_t(1234));
        sd_bus_message_append(s, "a{sv}", 0);
      });
    });
  }

  // Registers ⇧⌘Space under 1 and runs the loop until the portal bound it.
  Ref bindMain() {
    std::optional<Ref> ref = backend().registerKey(1, {kSpace, kModShift | kModControl});
    // EXPECT and an early return, because the ASSERT macros can't be used in a function that
    // returns a value.
    EXPECT_TRUE(ref);
    if (!ref) return 0;
    // A refusal ends the wait as well, so a failed binding shows at once and not after the loop's
    // 30 seconds. This needs refused_ to be empty beforehand.
    EXPECT_TRUE(loop_->runUntil([&] { return backend().bound(*ref) || !refused_.empty(); }));
    EXPECT_TRUE(backend().bound(*ref));
    return *ref;
  }

  // Session of the latest BindShortcuts call, copied under the lock; empty before the first one. A
  // later binding overwrites it, so tests with two keys keep the first value themselves.
  std::string boundSession() {
    std::lock_guard lock(mutex_);
    return boundSession_;
  }
  // Waits in real time without turning the main loop, so a Close that needed another loop task to
  // be sent would not arrive. The whole list is searched, since other sessions may have been
  // closed before.
  bool waitClosed(const std::string& session) {
    std::unique_lock lock(mutex_);
    return closedCv_.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::find(closed_.begin(), closed_.end(), session) != closed_.end();
    });
  }

  BusClockLoop* loop_ = nullptr;
  std::unique_ptr<BusDaemon> daemon_;
  std::unique_ptr<BusService> portal_;
  std::shared_ptr<DBusClient> client_;
  std::unique_ptr<PortalShortcuts> shortcuts_;
  // The fixture is constructed on the thread that runs the test, which is also the one that runs
  // the loop.
  std::thread::id testThread_ = std::this_thread::get_id();
  std::vector<std::uint32_t> pressed_;
  std::vector<Ref> refused_;

  Mode mode_ = Mode::binds;  // set before the portal's thread starts
  // Guards the fields below it, which the portal's thread writes and the test reads.
  std::mutex mutex_;
  std::condition_variable closedCv_;
  std::map<std::string, std::string> seenOptions_;
  std::string boundSession_;
  std::string boundParent_;
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> boundShortcuts_;
  std::vector<std::string> closed_;
};

TEST_F(PortalBus, BindsTheKeyAsItsPreferredTrigger) {
  startPortal(Mode::binds);
  const Ref ref = bindMain();
  EXPECT_TRUE(refused_.empty());
  std::lock_guard lock(mutex_);
  EXPECT_FALSE(seenOptions_["handle_token"].empty());
  EXPECT_FALSE(seenOptions_["session_handle_token"].empty());
  EXPECT_NE(seenOptions_["handle_token"], seenOptions_["session_handle_token"]);
  // rfind() with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(boundSession_.rfind("/org/freedesktop/portal/desktop/session/", 0), 0u) << boundSession_;
  EXPECT_EQ(boundParent_, "");
  ASSERT_EQ(boundShortcuts_.size(), 1u);
  EXPECT_FALSE(boundShortcuts_[0].first.empty());
  EXPECT_EQ(boundShortcuts_[0].second["preferred_trigger"], "CTRL+SHIFT+space");
  EXPECT_EQ(boundShortcuts_[0].second["description"], "Shortcut 1");
  EXPECT_TRUE(backend().bound(ref));
}

TEST_F(PortalBus, ActivatedOfOurShortcutIsAPressOnTheMainLoop) {
  startPortal(Mode::binds);
  bindMain();
  std::string shortcut;
  {
    std::lock_guard lock(mutex_);
    ASSERT_EQ(boundShortcuts_.size(), 1u);
    shortcut = boundShortcuts_[0].first;
  }
  const std::string session = boundSession();
  // Signals of one sender arrive in order: the two that are not ours come before ours.
  activate(session, "someone-else");
  activate("/org/freedesktop/portal/desktop/session/1_1/other", shortcut);
  activate(session, shortcut);
  ASSERT_TRUE(loop_->runUntil([&] { return !pressed_.empty(); }));
  // Exactly one press: had either of the two foreign signals counted, it would have been recorded
  // before ours.
  EXPECT_EQ(pressed_, std::vector<std::uint32_t>{1});
  activate(session, shortcut);
  ASSERT_TRUE(loop_->runUntil([&] { return pressed_.size() == 2; }));
  EXPECT_TRUE(refused_.empty());
}

TEST_F(PortalBus, GivingTheKeyBackClosesItsSession) {
  startPortal(Mode::binds);
  const Ref ref = bindMain();
  const std::string session = boundSession();
  backend().unregisterKey(ref);
  // The key counts as unbound at once, before the portal has heard of the Close.
  EXPECT_FALSE(backend().bound(ref));
  EXPECT_TRUE(waitClosed(session));
  backend().unregisterKey(ref);  // a second time: nothing
  EXPECT_TRUE(refused_.empty());
}

// Both bindings use the same id and chord, so what keeps them apart is the reference and the
// session each registration gets.
TEST_F(PortalBus, ASecondKeyGetsASessionOfItsOwn) {
  startPortal(Mode::binds);
  const Ref first = bindMain();
  const std::string firstSession = boundSession();
  const Ref second = bindMain();
  EXPECT_NE(first, second);
  EXPECT_NE(boundSession(), firstSession);
  EXPECT_TRUE(backend().bound(first));
  EXPECT_TRUE(backend().bound(second));
}

struct RefusalCase {
  const char* name;
  Mode mode;
  bool sessionMade;  // the portal had made a session, which must be closed again
  bool offers;       // afterwards: the desktop offers global keys (a refusal of one key)
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base
// besides the one from PortalBus.
class PortalRefusal : public PortalBus, public ::testing::WithParamInterface<RefusalCase> {};

// registerKey() succeeds although the portal will refuse: the failure comes later, once, through
// the refused callback and with the same reference.
TEST_P(PortalRefusal, RegistrationIsRefusedOnTheMainLoop) {
  startPortal(GetParam().mode);
  std::optional<Ref> ref = backend().registerKey(1, {kSpace, kModShift | kModControl});
  ASSERT_TRUE(ref) << "the request is under way until the portal answers";
  ASSERT_TRUE(loop_->runUntil([&] { return !refused_.empty(); }));
  EXPECT_EQ(refused_, std::vector<Ref>{*ref});
  EXPECT_FALSE(backend().bound(*ref));
  if (GetParam().sessionMade) {
    // The session is known only from BindShortcuts, so sessionMade may be true only for modes that
    // get as far as that call.
    EXPECT_TRUE(waitClosed(boundSession()));
  }
  backend().unregisterKey(*ref);  // already gone: nothing
  EXPECT_EQ(refused_.size(), 1u);
  EXPECT_EQ(backend().offersGlobalKeys(), GetParam().offers);
}

// A failed version read means the desktop has no usable global shortcuts, so offersGlobalKeys()
// turns false. A failure at CreateSession or BindShortcuts concerns one key and leaves it true.
INSTANTIATE_TEST_SUITE_P(
    Table, PortalRefusal,
    ::testing::Values(RefusalCase{"BindCancelled", Mode::bindCancelled, true, true},
                      RefusalCase{"BindFailed", Mode::bindFailed, true, true},
                      RefusalCase{"BindsAnotherShortcut", Mode::bindsOtherShortcut, true, true},
                      RefusalCase{"ShortcutsOfWrongType", Mode::shortcutsAsStrings, true, true},
                      RefusalCase{"CreateCancelled", Mode::createCancelled, false, true},
                      RefusalCase{"VersionZero", Mode::versionZero, false, false},
                      RefusalCase{"NoInterface", Mode::noInterface, false, false},
                      RefusalCase{"VersionOfWrongType", Mode::versionAsString, false, false},
                      RefusalCase{"CreateReplyOfWrongType", Mode::createReplyNotAPath, false, true},
                      RefusalCase{"ResponseCodeOfWrongType", Mode::responseCodeAsString, false, true},
                      RefusalCase{"SessionHandleOfWrongType", Mode::sessionHandleAsNumber, false, true}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// startPortal() isn't called, so the bus is there but nobody owns the portal's name.
TEST_F(PortalBus, NoPortalOnTheBusIsARefusal) {
  EXPECT_TRUE(backend().offersGlobalKeys()) << "nothing is known before a registration";
  std::optional<Ref> ref = backend().registerKey(1, {kSpace, kModAlt});
  ASSERT_TRUE(ref);
  ASSERT_TRUE(loop_->runUntil([&] { return !refused_.empty(); }));
  EXPECT_EQ(refused_, std::vector<Ref>{*ref});
  EXPECT_FALSE(backend().offersGlobalKeys()) << "this desktop lets no program take a global key";
}

TEST_F(PortalBus, NoBusIsARefusal) {
  // Replaced before the first backend() call. Opening a dead address still gives a client; the
  // failure shows only when a registration tries to use it.
  client_ = DBusClient::open(BusDaemon::deadAddress());
  ASSERT_TRUE(client_);
  std::optional<Ref> ref = backend().registerKey(1, {kSpace, kModAlt});
  ASSERT_TRUE(ref);
  ASSERT_TRUE(loop_->runUntil([&] { return !refused_.empty(); }));
  EXPECT_EQ(refused_, std::vector<Ref>{*ref});
}

// Losing the bus after a successful binding is reported through the same callback as a refused
// registration, so the owner of the key learns that it no longer works.
TEST_F(PortalBus, ABoundKeyIsRefusedWhenTheBusGoesAway) {
  startPortal(Mode::binds);
  const Ref ref = bindMain();
  daemon_->kill();
  ASSERT_TRUE(loop_->runUntil([&] { return !refused_.empty(); }));
  EXPECT_EQ(refused_, std::vector<Ref>{ref});
  EXPECT_FALSE(backend().bound(ref));
}

TEST_F(PortalBus, KeyWithoutTriggerTextIsRefusedAtOnce) {
  startPortal(Mode::binds);
  EXPECT_FALSE(backend().registerKey(1, {0xff0d, kModControl}));
  // No call reached the portal, not even the version read: the chord is checked before anything is
  // sent.
  EXPECT_EQ(portal_->callCount(), 0);
}

class PortalSilence : public PortalBus, public ::testing::WithParamInterface<Mode> {};

TEST_P(PortalSilence, RefusedWhenNotBoundWithinTheTimeLimit) {
  startPortal(GetParam());
  std::optional<Ref> ref = backend().registerKey(1, {kSpace, kModShift | kModControl});
  ASSERT_TRUE(ref);
  // The version read, then CreateSession; with bindNoResponse, BindShortcuts too.
  const int calls = GetParam() == Mode::bindNoResponse ? 3 : 2;
  // Virtual time must not move before the portal holds the call that it leaves open, or the limit
  // would be tested at an earlier step.
  ASSERT_TRUE(loop_->runUntil([&] { return portal_->callCount() >= calls; }));
  if (GetParam() == Mode::bindNoResponse) {
    // The call is counted before handle() stores the session, so the count alone doesn't mean the
    // session can be read.
    ASSERT_TRUE(loop_->runUntil([&] { return !boundSession().empty(); }));
  }
  // The clock has stood still since registerKey(), so 29 seconds are within the limit of 30 and
  // one more reaches it exactly. The limit covers the whole registration and doesn't start anew
  // with each portal call.
  loop_->advance(kLimit - 1);
  EXPECT_TRUE(refused_.empty());
  EXPECT_FALSE(backend().bound(*ref));
  loop_->advance(1);
  EXPECT_EQ(refused_, std::vector<Ref>{*ref});
  if (GetParam() == Mode::bindNoResponse) {
    EXPECT_TRUE(waitClosed(boundSession()));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PortalSilence, ::testing::Values(Mode::createSilent, Mode::bindNoResponse),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return std::string(info.param == Mode::createSilent ? "CreateSessionUnanswered"
                                                                               : "BindShortcutsWithoutResponse");
                         });

TEST_F(PortalBus, BackendGoneBeforeTheAnswerCallsNothing) {
  // A mode that ends in a refusal, so an answer that still reached the callbacks would show in
  // refused_.
  startPortal(Mode::bindCancelled);
  std::optional<Ref> ref = backend().registerKey(1, {kSpace, kModAlt});
  ASSERT_TRUE(ref);
  // The portal has the version read; the loop has not turned, so none of its answers was
  // handled and the registration is still waiting when the backend goes.
  ASSERT_TRUE(portal_->waitForCalls(1));
  shortcuts_.reset();
  // Whatever the bus still delivers finds the backend gone.
  bool marker = false;
  loop_->post([&] { marker = true; });
  ASSERT_TRUE(loop_->runUntil([&] { return marker; }));
  // Twice the limit, 60 seconds, so a timer left behind by the backend would fire here.
  loop_->advance(kLimit * 2);
  EXPECT_TRUE(refused_.empty());
}

}  // namespace
}  // namespace qvn

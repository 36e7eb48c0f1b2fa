// The session-bus client: typed values written into and read back from real messages, errors,
// time limits, a bus that is absent or goes away, signals delivered on the main loop. Every test
// runs its own dbus-daemon with an echo service written with sd-bus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <thread>

#include "platform/DBusClient.h"
#include "platform/DBusValue.h"
#include "tests/support/BusDaemon.h"
#include "tests/support/BusService.h"
#include "tests/support/MuteBus.h"
#include "tests/support/StandIn.h"
#include "tests/support/WaitLoop.h"

namespace qvn {
namespace {

using Clock = std::chrono::steady_clock;
using test::BusDaemon;
using test::BusService;
using test::WaitLoop;
using V = DBusValue;

// Serves as the service's bus name and as its interface name.
constexpr const char* kEchoName = "org.qvn.Echo";
constexpr const char* kEchoPath = "/org/qvn/Echo";

// ---- Values without a bus ------------------------------------------------------------------

struct SigCase {
  const char* name;
  DBusValue value;
  const char* signature;
  // Whether the value may be sent. A value that is not well formed still has a signature text,
  // which the table checks as well.
  bool wellFormed;
};

class ValueSignature : public ::testing::TestWithParam<SigCase> {};

TEST_P(ValueSignature, SignatureAndForm) {
  EXPECT_EQ(GetParam().value.signature(), GetParam().signature);
  EXPECT_EQ(GetParam().value.wellFormed(), GetParam().wellFormed);
}

// The malformed cases break D-Bus type rules: an array has exactly one complete element type, a
// structure has at least one field, and a dictionary key is a basic type. The mixed array declares
// "s" but holds a uint32, so its signature looks right and the elements give it away. A signature
// value has type "g" whatever its text says; the text decides whether it is well formed.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueSignature,
    ::testing::Values(
        SigCase{"String", V::string("x"), "s", true}, SigCase{"Path", V::objectPath("/a"), "o", true},
        SigCase{"Bool", V::boolean(true), "b", true}, SigCase{"Uint32", V::uint32(7), "u", true},
        SigCase{"Int32", V::int32(-7), "i", true}, SigCase{"EmptyStrings", V::strings({}), "as", true},
        SigCase{"Vardict", V::vardict({{"k", V::uint32(1)}}), "a{sv}", true},
        SigCase{"EmptyVardict", V::vardict({}), "a{sv}", true},
        SigCase{"Shortcuts",
                V::array("(sa{sv})", {V::structure({V::string("id"), V::vardict({{"description", V::string("d")}})})}),
                "a(sa{sv})", true},
        SigCase{"ArrayOfMixedElements", V::array("s", {V::string("a"), V::uint32(1)}), "as", false},
        SigCase{"ArrayWithBadElementSignature", V::array("(", {}), "a(", false},
        SigCase{"ArrayOfTwoTypes", V::array("ss", {}), "ass", false},
        SigCase{"EmptyStructure", V::structure({}), "()", false},
        SigCase{"DictEntryWithContainerKey", V::array("{asv}", {V::dictEntry(V::strings({}), V::variant(V::uint32(1)))}),
                "a{asv}", false},
        SigCase{"SignatureOfSeveralTypes", V::signature("sa{sv}u"), "g", true},
        SigCase{"BrokenSignature", V::signature("a{"), "g", false}),
    [](const ::testing::TestParamInfo<SigCase>& info) { return std::string(info.param.name); });

TEST(DBusValueReads, TypedReadsRefuseOtherTypes) {
  // vardict takes plain values and makes variants of them, as its signature a{sv} shows.
  V dict = V::vardict({{"handle_token", V::string("t1")}, {"n", V::uint32(3)}, {"list", V::strings({"a", "b"})}});
  ASSERT_TRUE(dict.asVardict());
  EXPECT_EQ(dict.asVardict()->size(), 3u);
  // Asserted, because the next lines dereference the pointer.
  ASSERT_NE(dict.lookup("n"), nullptr);
  // The value found reads as its own type, with no call to inner() for the variant around it.
  EXPECT_EQ(dict.lookup("n")->asUint32(), 3u);
  // 3 would fit an int32, but typed reads do not convert between number types.
  EXPECT_EQ(dict.lookup("n")->asInt32(), std::nullopt);
  EXPECT_EQ(dict.lookup("list")->asStrings(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(dict.lookup("missing"), nullptr);
  EXPECT_EQ(dict.asStrings(), std::nullopt);
  EXPECT_EQ(V::strings({"x"}).asVardict(), std::nullopt);
  EXPECT_EQ(V::strings({"x"}).lookup("x"), nullptr);
  EXPECT_EQ(V::uint32(1).asString(), std::nullopt);
  EXPECT_EQ(V::string("1").asUint32(), std::nullopt);
  // An object path does read as a string, unlike the numbers above.
  EXPECT_EQ(V::objectPath("/p").asString(), "/p");
  // The read gives an optional, so comparing it with false also fails when it is empty: a false
  // value is told apart from a value of another type.
  EXPECT_EQ(V::variant(V::boolean(false)).inner()->asBool(), false);
  EXPECT_EQ(V::string("x").inner(), nullptr);
  EXPECT_TRUE(V::string("x").items().empty());
}

// ---- On a private bus ----------------------------------------------------------------------

// An echo service: "Echo" answers with its arguments, "Emit" sends them back as the signal
// "Echoed" before answering, "Fail" answers with an error, "Silent" never answers.
class EchoBus : public ::testing::Test {
 protected:
  // The order matters: the service needs the daemon's address, and the client is opened last, when
  // handle() can already use service_. A skip or a failed assertion here keeps the test body from
  // running, but TearDown still runs, with pointers that may be null.
  void SetUp() override {
    if (!BusDaemon::available()) GTEST_SKIP() << "dbus-daemon is missing";
    loop_ = &WaitLoop::shared();
    daemon_ = std::make_unique<BusDaemon>();
    ASSERT_TRUE(daemon_->valid());
    // The handler runs on a thread other than the test's, which is often blocked in call() while
    // the answer is made.
    service_ = std::make_unique<BusService>(daemon_->address(), kEchoName, [this](sd_bus_message* m) {
      return handle(m);
    });
    ASSERT_TRUE(service_->ok());
    client_ = DBusClient::open(daemon_->address());
    ASSERT_TRUE(client_);
  }
  // Takes things down in reverse, so the client closes while its bus is still there and the
  // service goes before the daemon it is connected to. Resetting an empty pointer does nothing,
  // which covers a SetUp that stopped early.
  void TearDown() override {
    client_.reset();
    service_.reset();
    daemon_.reset();
  }

  // Returns whether the message was taken care of. False leaves it to BusService, as for members
  // not named here.
  bool handle(sd_bus_message* m) {
    std::string member = sd_bus_message_get_member(m);
    if (member == "Echo" || member == "Emit") {
      auto copy = [m](sd_bus_message* out) {
        // Goes back to the first argument before each copy. "Emit" copies the same message twice,
        // and without this the second copy would start at the end and carry nothing.
        sd_bus_message_rewind(m, 1);
        sd_bus_message_copy(out, m, 1);
      };
      // The signal goes out before the reply on the same connection, and the bus keeps that order.
      // A caller that has its reply knows the signal was sent ahead of it.
      if (member == "Emit") service_->sendSignal(kEchoPath, kEchoName, "Echoed", copy);
      BusService::reply(m, copy);
      return true;
    }
    if (member == "Fail") {
      BusService::replyError(m, "org.qvn.Test.Failed", "as asked");
      return true;
    }
    // True for "Silent" claims the call without replying, so the caller waits until its limit or
    // the loss of the bus.
    return member == "Silent";
  }

  DBusCall echo(const std::string& member, std::vector<DBusValue> args) {
    DBusCall c;
    c.destination = kEchoName;
    c.path = kEchoPath;
    c.interface = kEchoName;
    c.member = member;
    c.args = std::move(args);
    return c;
  }

  // Runs the main loop until everything posted so far has run.
  void drainLoop() {
    // Relies on posted work running in order: once the marker is set, whatever was posted before
    // it has run. It lets a test show that something did not arrive without sleeping.
    bool marker = false;
    loop_->post([&] { marker = true; });
    ASSERT_TRUE(loop_->runUntil([&] { return marker; }));
  }

  // The shared loop outlives the fixture, which therefore holds a plain pointer and never deletes
  // it.
  WaitLoop* loop_ = nullptr;
  std::unique_ptr<BusDaemon> daemon_;
  std::unique_ptr<BusService> service_;
  std::shared_ptr<DBusClient> client_;
};

struct RoundTrip {
  const char* name;
  std::vector<DBusValue> args;
};

class EchoRoundTrip : public EchoBus, public ::testing::WithParamInterface<RoundTrip> {};

// The arguments are written by the client, copied by the service and parsed by the client again,
// so a mistake in either direction shows up here.
TEST_P(EchoRoundTrip, ArgumentsComeBackAsTheyWent) {
  DBusReply r = client_->call(echo("Echo", GetParam().args), 10);
  ASSERT_TRUE(r.ok) << r.errorName << ": " << r.errorMessage;
  EXPECT_EQ(r.args, GetParam().args);
}

// The numbers sit at the ends of their ranges, such as 4294967295 for 32 bits and
// 18446744073709551615 for 64. The lowest int32 is written as -2147483647 - 1 because 2147483648
// does not fit an int. Empty arrays and dictionaries have no element to tell their type, so it
// must travel in the signature. "nested" puts a dictionary inside a variant of another dictionary.
INSTANTIATE_TEST_SUITE_P(
    Table, EchoRoundTrip,
    ::testing::Values(
        RoundTrip{"Nothing", {}},
        RoundTrip{"Basics",
                  {V::string("caf\xC3\xA9 'q' \"d\""), V::objectPath("/org/x/y_1"), V::boolean(true), V::boolean(false),
                   V::uint32(4294967295u), V::int32(-2147483647 - 1), V::byte(255), V::int16(-3), V::uint16(65535),
                   V::int64(-1), V::uint64(18446744073709551615u), V::real(0.25), V::signature("a{sv}")}},
        RoundTrip{"EmptyTexts", {V::string(""), V::strings({}), V::vardict({})}},
        RoundTrip{"Strings", {V::strings({"file:///a%20b", "", "x"})}},
        RoundTrip{"OptionsWithVariants",
                  {V::vardict({{"handle_token", V::string("qvn1")},
                               {"modal", V::boolean(true)},
                               {"count", V::uint32(2)},
                               {"offset", V::int32(-5)},
                               {"list", V::strings({"a"})},
                               {"nested", V::vardict({{"inner", V::objectPath("/p")}})}})}},
        RoundTrip{"Shortcuts",
                  {V::objectPath("/org/freedesktop/portal/desktop/session/1_42/qvn"),
                   V::array("(sa{sv})",
                            {V::structure({V::string("show-panel"),
                                           V::vardict({{"description", V::string("Show the panel")},
                                                       {"preferred_trigger", V::string("CTRL+space")}})}),
                             V::structure({V::string("other"), V::vardict({})})}),
                   V::string(""), V::vardict({})}},
        RoundTrip{"Response", {V::uint32(0), V::vardict({{"session_handle", V::string("/s")}})}},
        RoundTrip{"WindowsWithLocations",
                  {V::array("{sas}", {V::dictEntry(V::string("w1"), V::strings({"file:///a", "file:///b"})),
                                      V::dictEntry(V::string("w2"), V::strings({}))})}}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST_F(EchoBus, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  // Each call has one thing wrong: a value that is not well formed, text that D-Bus cannot carry,
  // or a bad path, signature or member name. The explicit length 10 keeps the NUL and the six
  // letters after it, which a plain literal would lose.
  const std::vector<DBusCall> calls = {
      echo("Echo", {V::array("s", {V::string("a"), V::uint32(1)})}),
      echo("Echo", {V::string(std::string("nul\0inside", 10))}),
      echo("Echo", {V::objectPath("not/a/path")}),
      echo("Echo", {V::string("\xFF\xFE not UTF-8")}),
      echo("Echo", {V::signature("a{")}),
      echo("Bad member!", {}),
      [&] {
        DBusCall c = echo("Echo", {});
        c.path = "relative";
        return c;
      }(),
  };
  for (const DBusCall& c : calls) {
    DBusReply r = client_->call(c, 10);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorName, DBusReply::kInvalidArgs);
  }
  // The connection is still good, and the service never saw a call.
  EXPECT_TRUE(client_->call(echo("Echo", {V::uint32(1)}), 10).ok);
  // Seven refused calls and one good one leave the count at 1.
  EXPECT_EQ(service_->callCount(), 1);
}

// The errors come from different places: the first is the service's own reply, the second comes
// from the bus, which finds no owner for the name.
TEST_F(EchoBus, ErrorsKeepTheirNames) {
  DBusReply failed = client_->call(echo("Fail", {}), 10);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.errorName, "org.qvn.Test.Failed");
  EXPECT_EQ(failed.errorMessage, "as asked");

  DBusCall nobody = echo("Echo", {});
  nobody.destination = "org.qvn.NobodyHere";
  DBusReply unknown = client_->call(nobody, 10);
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.errorName, "org.freedesktop.DBus.Error.ServiceUnknown");

  // getProperty has no error to hand back; a failed read is simply nullopt.
  EXPECT_EQ(client_->getProperty(kEchoName, kEchoPath, kEchoName, "Nothing", 10), std::nullopt);
}

TEST_F(EchoBus, PropertyReplyThatIsNoVariantGivesNothing) {
  // The echo answers Get with its two strings, which is no variant.
  DBusCall get = echo("Echo", {V::string("a"), V::string("b")});
  EXPECT_TRUE(client_->call(get, 10).ok);
  EXPECT_EQ(client_->getProperty(kEchoName, kEchoPath, kEchoName, "x", 10), std::nullopt);
}

TEST_F(EchoBus, PeerThatNeverAnswersTimesOut) {
  auto start = Clock::now();
  // Limits are in seconds, so this is 200 ms.
  DBusReply r = client_->call(echo("Silent", {}), 0.2);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorName, DBusReply::kTimeout);
  // Checks that the call really waited. The 10 ms below the limit leave room for rounding in
  // timers.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
  // The late call takes nothing from the next one.
  DBusReply next = client_->call(echo("Echo", {V::string("after")}), 10);
  ASSERT_TRUE(next.ok);
  EXPECT_EQ(next.args, std::vector<DBusValue>{V::string("after")});
}

TEST_F(EchoBus, BusGoingAwayMidCallEndsTheCallAtOnce) {
  std::optional<DBusReply> reply;
  int lost = 0;
  client_->onDisconnected([&] { ++lost; });
  auto start = Clock::now();
  // The call blocks, so it needs a thread of its own while this one kills the bus. reply is
  // written there and read here after join(), so it needs no lock.
  std::thread caller([&] { reply = client_->call(echo("Silent", {}), 60); });
  // Without this wait the bus could die before the call was sent, and the test would cover a
  // failed send instead of a pending call.
  ASSERT_TRUE(service_->waitForCalls(1));
  daemon_->kill();
  caller.join();
  // The loss is reported through the main loop, so the loop has to run before the count can
  // change.
  ASSERT_TRUE(loop_->runUntil([&] { return lost == 1; }));
  client_->onDisconnected([&] { ++lost; });  // already lost: told at once
  ASSERT_TRUE(loop_->runUntil([&] { return lost == 2; }));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  // The call may last 60 seconds, so ending within 30 shows that the loss of the bus ended it and
  // not the time limit.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));  // far below the call's limit
  EXPECT_FALSE(client_->connected());
  // Later calls fail at once.
  DBusReply later = client_->call(echo("Echo", {}), 60);
  EXPECT_FALSE(later.ok);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  bool asyncDone = false;
  // An asynchronous call on a lost connection still reports to its handler; a caller waiting for
  // the callback is not left hanging.
  client_->callAsync(echo("Echo", {}), 60, [&](DBusReply r) {
    EXPECT_FALSE(r.ok);
    asyncDone = true;
  });
  EXPECT_TRUE(loop_->runUntil([&] { return asyncDone; }));
}

TEST_F(EchoBus, ManyThreadsCallAtOnce) {
  constexpr int kThreads = 6, kCalls = 25;
  std::vector<std::thread> threads;
  // Atomic because six threads add to it. asyncGood below can be a plain int, as its callbacks run
  // on the main loop in this thread.
  std::atomic<int> good{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        // The arguments differ for each call, so a reply handed to the wrong caller is noticed:
        // thread 2, call 7 sends 2, 7 and "2007".
        std::vector<DBusValue> args = {V::int32(t), V::int32(i), V::strings({std::to_string(t * 1000 + i)})};
        DBusReply r = client_->call(echo("Echo", args), 10);
        if (r.ok && r.args == args) ++good;
      }
    });
  int asyncGood = 0;
  for (int i = 0; i < kCalls; ++i)
    client_->callAsync(echo("Echo", {V::uint32(i)}), 10, [&, i](DBusReply r) {
      if (r.ok && r.args == std::vector<DBusValue>{V::uint32(static_cast<std::uint32_t>(i))}) ++asyncGood;
    });
  // The main thread is blocked here and its loop stands still, so the blocking calls must finish
  // without it. The asynchronous replies are collected afterwards.
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, kThreads * kCalls);
  ASSERT_TRUE(loop_->runUntil([&] { return asyncGood == kCalls; }));
}

TEST_F(EchoBus, ClosingTheClientEndsItsCalls) {
  std::optional<DBusReply> reply;
  client_->callAsync(echo("Silent", {}), 60, [&](DBusReply r) { reply = std::move(r); });
  // Makes sure the call is pending at the service before the client goes.
  ASSERT_TRUE(service_->waitForCalls(1));
  auto start = Clock::now();
  // Drops the fixture's reference while the call is open. The handler must still be called, once
  // the loop runs, with the error for a lost connection.
  client_.reset();
  ASSERT_TRUE(loop_->runUntil([&] { return reply.has_value(); }));
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->errorName, DBusReply::kDisconnected);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

TEST_F(EchoBus, AsynchronousReplyRunsOnTheMainLoop) {
  std::optional<DBusReply> reply;
  const auto mainThread = std::this_thread::get_id();
  client_->callAsync(echo("Echo", {V::vardict({{"k", V::boolean(true)}})}), 10, [&](DBusReply r) {
    // Handlers may touch main-thread state without locks because they run on this thread.
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    reply = std::move(r);
  });
  ASSERT_TRUE(loop_->runUntil([&] { return reply.has_value(); }));
  ASSERT_TRUE(reply->ok);
  ASSERT_EQ(reply->args.size(), 1u);
  EXPECT_EQ(reply->args[0].lookup("k")->asBool(), true);

  std::optional<DBusReply> late;
  // A time limit that runs out is delivered the same way as a reply, through the loop.
  client_->callAsync(echo("Silent", {}), 0.1, [&](DBusReply r) { late = std::move(r); });
  ASSERT_TRUE(loop_->runUntil([&] { return late.has_value(); }));
  EXPECT_EQ(late->errorName, DBusReply::kTimeout);
}

TEST_F(EchoBus, SignalsReachTheMainLoopUntilUnsubscribed) {
  std::vector<DBusSignal> got;
  std::optional<bool> ready;
  const auto mainThread = std::this_thread::get_id();
  // The returned token is what unsubscribe takes, and 0 means refused. The last argument is told
  // later whether the bus accepted the subscription.
  std::uint64_t token = client_->subscribe(
      {kEchoName, kEchoPath, kEchoName, "Echoed"},
      [&](const DBusSignal& s) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        got.push_back(s);
      },
      [&](bool ok) { ready = ok; });
  ASSERT_NE(token, 0u);
  // The signal must not be sent before the subscription is in force, or the bus would not pass it
  // on and the test would fail by chance.
  ASSERT_TRUE(loop_->runUntil([&] { return ready.has_value(); }));
  EXPECT_EQ(ready, true);

  const std::vector<DBusValue> args = {V::objectPath("/s/1"), V::string("show-panel"), V::uint64(12345),
                                       V::vardict({})};
  ASSERT_TRUE(client_->call(echo("Emit", args), 10).ok);
  // The reply to "Emit" came back to a blocking call, but the signal waits on the main loop until
  // that runs.
  ASSERT_TRUE(loop_->runUntil([&] { return !got.empty(); }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args, args);
  EXPECT_EQ(got[0].member, "Echoed");
  EXPECT_EQ(got[0].interface, kEchoName);
  EXPECT_EQ(got[0].path, kEchoPath);
  // The bus stamps messages with the sender's unique name, although the subscription used the
  // well-known one.
  EXPECT_EQ(got[0].sender, service_->uniqueName());

  // Nothing is delivered after unsubscribing.
  client_->unsubscribe(token);
  // The signal is sent again before the reply. Draining the loop then gives a wrongly delivered
  // one its chance to arrive before the count is checked.
  ASSERT_TRUE(client_->call(echo("Emit", args), 10).ok);
  drainLoop();
  EXPECT_EQ(got.size(), 1u);
}

// An empty field matches anything, so each of the first four filters is refused for its one bad
// field: path, interface, sender or member. The last filter is acceptable, but it has no handler
// to call.
TEST_F(EchoBus, SubscriptionWithInvalidNamesIsRefused) {
  auto handler = [](const DBusSignal&) {};
  EXPECT_EQ(client_->subscribe({"", "no/path", "", ""}, handler), 0u);
  EXPECT_EQ(client_->subscribe({"", "", "no-dots", ""}, handler), 0u);
  EXPECT_EQ(client_->subscribe({"bad name!", "", "", ""}, handler), 0u);
  EXPECT_EQ(client_->subscribe({"", "", "", "Bad.Member"}, handler), 0u);
  EXPECT_EQ(client_->subscribe({}, {}), 0u);
}

TEST_F(EchoBus, UniqueName) {
  std::string name = client_->uniqueName(10);
  ASSERT_FALSE(name.empty());
  // Unique names given out by the bus begin with a colon.
  EXPECT_EQ(name[0], ':');
  EXPECT_NE(name, service_->uniqueName());
}

struct AbsentCase {
  const char* name;
  std::string address;
};

class AbsentBus : public ::testing::TestWithParam<AbsentCase> {};

// open() gives a client even for an address that cannot work; the trouble shows in what is asked
// of it. Each limit is 60 seconds and the whole test must end within 30, so no step may wait for
// its limit.
TEST_P(AbsentBus, FailsWithoutHanging) {
  WaitLoop& loop = WaitLoop::shared();
  std::shared_ptr<DBusClient> client = DBusClient::open(GetParam().address);
  ASSERT_TRUE(client);
  auto start = Clock::now();
  DBusCall c;
  c.destination = kEchoName;
  c.path = kEchoPath;
  c.member = "Echo";
  DBusReply r = client->call(c, 60);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(client->connected());
  EXPECT_EQ(client->uniqueName(60), "");
  EXPECT_EQ(client->getProperty(kEchoName, kEchoPath, kEchoName, "x", 60), std::nullopt);
  std::optional<bool> ready;
  // The names are valid, so a token is given. That the bus cannot be reached is told through the
  // ready callback instead.
  EXPECT_NE(client->subscribe({}, [](const DBusSignal&) {}, [&](bool ok) { ready = ok; }), 0u);
  ASSERT_TRUE(loop.runUntil([&] { return ready.has_value(); }));
  EXPECT_EQ(ready, false);
  bool lost = false;
  // Registered after the connection is already known to be lost, and still called.
  client->onDisconnected([&] { lost = true; });
  ASSERT_TRUE(loop.runUntil([&] { return lost; }));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

// The addresses fail at different stages: one has a usable form but nobody behind it, one is not
// in the form of an address, and one names a transport that does not exist.
INSTANTIATE_TEST_SUITE_P(Table, AbsentBus,
                         ::testing::Values(AbsentCase{"NoSocket", BusDaemon::deadAddress()},
                                           AbsentCase{"NotAnAddress", "no address at all"},
                                           AbsentCase{"UnknownTransport", "carrier:pigeon=1"}),
                         [](const ::testing::TestParamInfo<AbsentCase>& info) { return std::string(info.param.name); });

TEST(MuteBus, SocketThatNeverAnswersTimesOut) {
  // Something listens where the bus should be, but never says a word.
  WaitLoop::shared();
  test::MuteBus mute;
  ASSERT_FALSE(mute.address().empty());
  std::shared_ptr<DBusClient> client = DBusClient::open(mute.address());
  ASSERT_TRUE(client);
  DBusCall c;
  c.destination = kEchoName;
  c.path = kEchoPath;
  c.member = "Echo";
  auto start = Clock::now();
  // The connection can be made here, unlike on an absent bus, so just the time limit can end the
  // wait. It therefore has to cover setting up the connection as well as the call.
  DBusReply r = client->call(c, 0.3);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorName, DBusReply::kTimeout);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(client->uniqueName(0.2), "");
  // Closes the client while the silent socket is still open, so closing must not depend on an
  // answer from it.
  client.reset();
}

TEST(DBusSession, FollowsTheSessionAddress) {
  if (!BusDaemon::available()) GTEST_SKIP() << "dbus-daemon is missing";
  WaitLoop::shared();
  std::shared_ptr<DBusClient> first;
  {
    // A running BusDaemon is also the session bus of this process: its address is what
    // sessionAddress() returns.
    BusDaemon a;
    ASSERT_TRUE(a.valid());
    EXPECT_EQ(DBusClient::sessionAddress(), a.address());
    first = DBusClient::session();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->address(), a.address());
    // As long as the address stays the same, the same client is shared.
    EXPECT_EQ(DBusClient::session(), first);
    EXPECT_FALSE(first->uniqueName(10).empty());
  }
  BusDaemon b;
  ASSERT_TRUE(b.valid());
  std::shared_ptr<DBusClient> second = DBusClient::session();
  ASSERT_TRUE(second);
  // first is still held here, so its memory cannot have been reused and different pointers really
  // mean different clients.
  EXPECT_NE(second, first);
  EXPECT_EQ(second->address(), b.address());
  EXPECT_FALSE(second->uniqueName(10).empty());
  first.reset();

  // Without any address there is no session bus.
  std::string runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("XDG_RUNTIME_DIR");
  // With neither variable set there is nothing to derive an address from, and session() gives null
  // rather than a client that fails.
  EXPECT_EQ(DBusClient::sessionAddress(), "");
  EXPECT_EQ(DBusClient::session(), nullptr);
  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  // The fallback is the runtime folder plus "/bus". The address is just put together, so the
  // folder need not exist.
  EXPECT_EQ(DBusClient::sessionAddress(), "unix:path=/run/user/4242/bus");
  // Puts the environment back for tests that run later in the process. An empty value counts as
  // unset.
  if (runtime.empty()) {
    ::unsetenv("XDG_RUNTIME_DIR");
  } else {
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", b.address().c_str(), 1);
}

}  // namespace
}  // namespace qvn

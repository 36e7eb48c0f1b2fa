/*
 * Runs one sd-bus connection on its own thread, which other threads reach through a queue of
 * commands. Public methods enqueue a closure and wake the thread; its loop runs the closures, lets
 * sd-bus send and receive, fails overdue calls and sleeps in poll. A reply goes through its call's
 * deliver closure, either to a waiting caller or to the main loop; signals, readiness and loss
 * notices go to the main loop. The sd-bus objects and the maps of pending calls and matches belong
 * to the bus thread and need no lock, while the queue and the subscriber map are guarded by the
 * mutex.
 */
#include "platform/DBusClient.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/MainLoop.h"
#include "platform/Sys.h"

namespace qvn {
namespace {

using Usec = std::uint64_t;

// The monotonic clock does not jump when the wall time is set, and it is the clock sd-bus uses for
// its timeouts, so waitForWork() can compare the two directly.
Usec monotonicUsec() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return Usec(ts.tv_sec) * 1000000u + Usec(ts.tv_nsec) / 1000u;
}

// Seconds as microseconds: at least 1 ms, at most a day.
Usec limitUsec(double seconds) {
  // Written as a negation so that NaN, for which every comparison is false, also becomes 1 ms.
  if (!(seconds > 0.001)) seconds = 0.001;
  if (seconds > 86400) seconds = 86400;
  return static_cast<Usec>(seconds * 1e6);
}

DBusReply failure(const char* name, std::string message) {
  DBusReply r;
  r.errorName = name;
  r.errorMessage = std::move(message);
  return r;
}

// ---- Writing and reading values ------------------------------------------------------------

bool writeValue(sd_bus_message* m, const DBusValue& v) {
  using T = DBusValue::Type;
  // The enum's values serve as sd-bus type codes, so the cast is all the translation there is.
  const char code = static_cast<char>(v.type());
  switch (v.type()) {
    case T::byte: {
      // sd-bus reads through a pointer as many bytes as the type code says, so each value first
      // goes into a variable of exactly that width.
      std::uint8_t x = static_cast<std::uint8_t>(v.unsignedValue());
      return sd_bus_message_append_basic(m, code, &x) >= 0;
    }
    case T::boolean: {
      // sd-bus takes a boolean as an int; a one-byte bool here would make it read past the
      // variable.
      int x = v.unsignedValue() != 0;
      return sd_bus_message_append_basic(m, code, &x) >= 0;
    }
    case T::int16: {
      std::int16_t x = static_cast<std::int16_t>(v.signedValue());
      return sd_bus_message_append_basic(m, code, &x) >= 0;
    }
    case T::uint16: {
      std::uint16_t x = static_cast<std::uint16_t>(v.unsignedValue());
      return sd_bus_message_append_basic(m, code, &x) >= 0;
    }
    case T::int32: {
      std::int32_t x = static_cast<std::int32_t>(v.signedValue());
      return sd_bus_message_append_basic(m, code, &x) >= 0;
    }
    case T::uint32: {
      std::uint32_t x = static_cast<std::uint32_t>(v.unsignedValue());
      return sd_bus_message_append_basic(m, code, &x) >= 0;
    }
    case T::int64: {
      std::int64_t x = v.signedValue();
      return sd_bus_message_append_basic(m, code, &x) >= 0;
    }
    case T::uint64: {
      std::uint64_t x = v.unsignedValue();
      return sd_bus_message_append_basic(m, code, &x) >= 0;
    }
    case T::real: {
      double x = v.realValue();
      return sd_bus_message_append_basic(m, code, &x) >= 0;
    }
    case T::string:
    case T::objectPath:
    case T::signature:
      // The wire format has no room for a NUL inside a string.
      if (v.text().find('\0') != std::string::npos) return false;
      return sd_bus_message_append_basic(m, code, v.text().c_str()) >= 0;
    case T::array:
    case T::structure:
    case T::dictEntry:
    case T::variant: {
      std::string contents;
      if (v.type() == T::array) {
        // An array names its element type itself, so an empty array can still be written with the
        // right signature.
        contents = v.elementSignature();
      } else if (v.type() == T::variant) {
        if (!v.inner()) return false;
        contents = v.inner()->signature();
      } else {
        std::string sig = v.signature();
        // sd-bus wants the contents without the brackets: "(su)" becomes "su" and "{sv}" becomes
        // "sv".
        contents = sig.substr(1, sig.size() - 2);
      }
      if (sd_bus_message_open_container(m, code, contents.c_str()) < 0) return false;
      // A failure leaves the container open, so the message is of no use afterwards; startCall()
      // drops it.
      for (const DBusValue& item : v.items())
        if (!writeValue(m, item)) return false;
      return sd_bus_message_close_container(m) >= 0;
    }
  }
  return false;
}

// Declared ahead because readValues() and readValue() call each other, once per level of nesting.
bool readValue(sd_bus_message* m, char type, const char* contents, DBusValue& out);

// The values left in the current container (or the body), or nothing when one cannot be read.
bool readValues(sd_bus_message* m, std::vector<DBusValue>& out) {
  for (;;) {
    char type = 0;
    const char* contents = nullptr;
    // Zero means the end of the current container, or of the body at the outermost level, so one
    // loop serves both.
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0) return false;
    if (r == 0) return true;
    DBusValue v;
    if (!readValue(m, type, contents, v)) return false;
    out.push_back(std::move(v));
  }
}

// C must be the type sd-bus stores for `type`, for example int for 'b'. A result of 0 means
// nothing was left to read and counts as a failure here.
template <class C>
bool readBasic(sd_bus_message* m, char type, C& x) {
  return sd_bus_message_read_basic(m, type, &x) > 0;
}

bool readValue(sd_bus_message* m, char type, const char* contents, DBusValue& out) {
  switch (type) {
    case 'y': {
      std::uint8_t x;
      if (!readBasic(m, type, x)) return false;
      out = DBusValue::byte(x);
      return true;
    }
    case 'b': {
      int x;
      if (!readBasic(m, type, x)) return false;
      out = DBusValue::boolean(x != 0);
      return true;
    }
    case 'n': {
      std::int16_t x;
      if (!readBasic(m, type, x)) return false;
      out = DBusValue::int16(x);
      return true;
    }
    case 'q': {
      std::uint16_t x;
      if (!readBasic(m, type, x)) return false;
      out = DBusValue::uint16(x);
      return true;
    }
    case 'i': {
      std::int32_t x;
      if (!readBasic(m, type, x)) return false;
      out = DBusValue::int32(x);
      return true;
    }
    case 'u': {
      std::uint32_t x;
      if (!readBasic(m, type, x)) return false;
      out = DBusValue::uint32(x);
      return true;
    }
    case 'x': {
      std::int64_t x;
      if (!readBasic(m, type, x)) return false;
      out = DBusValue::int64(x);
      return true;
    }
    case 't': {
      std::uint64_t x;
      if (!readBasic(m, type, x)) return false;
      out = DBusValue::uint64(x);
      return true;
    }
    case 'd': {
      double x;
      if (!readBasic(m, type, x)) return false;
      out = DBusValue::real(x);
      return true;
    }
    case 's':
    case 'o':
    case 'g': {
      const char* x = nullptr;
      if (!readBasic(m, type, x) || !x) return false;
      out = type == 's' ? DBusValue::string(x) : type == 'o' ? DBusValue::objectPath(x) : DBusValue::signature(x);
      return true;
    }
    case 'a':
    case 'r':
    case 'e':
    case 'v': {
      if (!contents) return false;
      // Copied before the container is entered, because the peeked pointer belongs to the message.
      // An array needs it later: with no items, "s" is all that tells it is an array of strings.
      std::string inner = contents;
      if (sd_bus_message_enter_container(m, type, contents) <= 0) return false;
      std::vector<DBusValue> items;
      // On failure the message stays inside this container; callers give up the whole message, so
      // nothing is read from it afterwards.
      if (!readValues(m, items)) return false;
      if (sd_bus_message_exit_container(m) < 0) return false;
      if (type == 'a') {
        out = DBusValue::array(std::move(inner), std::move(items));
      } else if (type == 'r') {
        out = DBusValue::structure(std::move(items));
      } else if (type == 'e') {
        if (items.size() != 2) return false;
        out = DBusValue::dictEntry(std::move(items[0]), std::move(items[1]));
      } else {
        if (items.size() != 1) return false;
        out = DBusValue::variant(std::move(items[0]));
      }
      return true;
    }
    default:
      // Unix descriptors and anything unknown are not taken.
      return false;
  }
}

// Turns a received message into a reply. An error message keeps its D-Bus error name, and a body
// that can be read only in part becomes a failure, so a caller never sees half the arguments.
DBusReply replyOf(sd_bus_message* m) {
  if (sd_bus_message_is_method_error(m, nullptr)) {
    const sd_bus_error* e = sd_bus_message_get_error(m);
    return failure(e && e->name ? e->name : DBusReply::kBadReply, e && e->message ? e->message : "");
  }
  DBusReply r;
  if (!readValues(m, r.args)) return failure(DBusReply::kBadReply, "the reply could not be read");
  r.ok = true;
  return r;
}

// sd-bus takes a null pointer as "not given", whereas an empty string would be an invalid name.
const char* orNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// An empty field places no condition on the signal. The check runs on the caller's thread, so
// subscribe() can refuse a bad match at once with token 0.
bool validMatch(const DBusMatch& m) {
  return (m.sender.empty() || sd_bus_service_name_is_valid(m.sender.c_str()) > 0) &&
         (m.path.empty() || sd_bus_object_path_is_valid(m.path.c_str()) > 0) &&
         (m.interface.empty() || sd_bus_interface_name_is_valid(m.interface.c_str()) > 0) &&
         (m.member.empty() || sd_bus_member_name_is_valid(m.member.c_str()) > 0);
}

}  // namespace

// ---- The bus thread ------------------------------------------------------------------------

struct DBusClient::Impl {
  using Command = std::function<void()>;
  using Deliver = std::function<void(DBusReply)>;

  // What a subscriber's handler needs on the main loop; the flag is the main loop's.
  struct Subscriber {
    // Cleared by unsubscribe() and looked at just before the handler runs, so a signal already
    // queued on the main loop is dropped too.
    std::atomic<bool> active{true};
    SignalHandler handler;
  };

  // One call waiting for its reply (bus thread only).
  struct Pending {
    // Owned reference; giving it up makes sd-bus forget the call.
    sd_bus_slot* slot = nullptr;
    // A point on the monotonic clock, not a duration.
    Usec deadline = 0;
    Deliver deliver;
  };
  // What sd-bus hands back to the callbacks.
  struct CallTag {
    // sd-bus keeps a bare pointer to the tag, so tags live in unique_ptrs, whose objects stay put
    // while the maps change, and must not go while sd-bus can still call back with them.
    Impl* impl;
    std::uint64_t id;
  };
  struct SubTag {
    Impl* impl;
    std::uint64_t token;
    // Shared with the closures posted to the main loop, so the handler outlives the match while a
    // signal is on its way.
    std::shared_ptr<Subscriber> subscriber;
    std::function<void(bool)> ready;
  };

  // Set before the thread starts and not changed later, so address() reads it without the lock.
  std::string address;
  UniqueFd wake;
  std::thread thread;

  std::mutex mutex;  // guards commands, stopping, subscribers
  std::deque<Command> commands;
  bool stopping = false;
  // Lets unsubscribe() find the flag from any thread; the bus thread's part of a subscription is
  // in `matches` under the same token.
  std::map<std::uint64_t, std::shared_ptr<Subscriber>> subscribers;
  // Starts at 1 because subscribe() returns 0 for a refused subscription.
  std::atomic<std::uint64_t> nextToken{1};
  // Goes from false to true once and never back; a lost connection is replaced by a new client,
  // not reopened. Atomic because connected() reads it without the lock.
  std::atomic<bool> dead{false};
  std::vector<std::function<void()>> disconnectHandlers;  // guarded by mutex

  // Bus thread only.
  sd_bus* bus = nullptr;
  std::uint64_t nextCall = 1;
  std::map<std::uint64_t, Pending> pending;
  std::map<std::uint64_t, std::unique_ptr<CallTag>> callTags;
  std::map<std::uint64_t, std::pair<sd_bus_slot*, std::unique_ptr<SubTag>>> matches;
  std::vector<sd_bus_slot*> spentSlots;  // slots whose callback ran, released after processing
  std::vector<std::function<void(std::string)>> nameWaiters;

  // The thread uses the members, so it must be joined before they are destroyed. For the same
  // reason the last owner must not let go on the bus thread, which would then join itself. After a
  // failed open() there may be no wake descriptor or no thread, hence the two tests.
  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    if (wake) Sys::signalWake(wake.get());
    if (thread.joinable()) thread.join();
  }

  // Hands `command` to the bus thread; false once it is stopping.
  bool enqueue(Command command) {
    {
      std::lock_guard lock(mutex);
      // Tested under the lock that guards the push, so a command is either refused here or still
      // found by the last sweep in shutDown().
      if (stopping) return false;
      commands.push_back(std::move(command));
    }
    Sys::signalWake(wake.get());
    return true;
  }

  // The order within a turn matters. Commands run first so that process() can send them in the
  // same turn, and expire() comes after process() so that a reply already received wins over its
  // time limit.
  void run() {
    connect();
    for (;;) {
      std::deque<Command> todo;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        // Taken out in one go so the commands run without the lock; startCall() locks the same
        // mutex through stoppingNow() and would otherwise deadlock.
        todo.swap(commands);
      }
      for (Command& c : todo) c();
      process();
      expire();
      answerNameWaiters();
      waitForWork();
    }
    shutDown();
  }

  void connect() {
    if (sd_bus_new(&bus) < 0) {
      bus = nullptr;
      lose();
      return;
    }
    // Starting only begins the connection. Authentication and the hello to the bus go on in later
    // turns of process(), and calls made meanwhile wait in sd-bus's queue.
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0)
      lose();
  }

  // The connection failed or is gone: every waiting call fails, later ones fail at once.
  void lose() {
    std::vector<std::function<void()>> handlers;
    {
      // The flag and the handler list change under one lock, so onDisconnected() either adds its
      // handler in time to be swapped out here or sees the flag and posts it itself.
      std::lock_guard lock(mutex);
      dead = true;
      handlers.swap(disconnectHandlers);
    }
    if (MainLoop::hasMain())
      for (auto& h : handlers) MainLoop::main().post(std::move(h));
    std::map<std::uint64_t, Pending> failed;
    failed.swap(pending);
    for (auto& [id, p] : failed) {
      // The slot goes before the tag, so sd-bus has let go of the tag's address by the time it is
      // freed.
      if (p.slot) sd_bus_slot_unref(p.slot);
      callTags.erase(id);
      p.deliver(failure(DBusReply::kDisconnected, "the bus connection was lost"));
    }
    for (auto& [token, m] : matches) sd_bus_slot_unref(m.first);
    matches.clear();
    releaseSpent();
    if (bus) {
      sd_bus_close(bus);
      bus = sd_bus_unref(bus);
    }
  }

  void process() {
    if (dead) return;
    for (;;) {
      // One call handles a limited amount of work, so it is repeated until it reports 0, nothing
      // left to do. Reply and signal callbacks run inside it.
      int r = sd_bus_process(bus, nullptr);
      releaseSpent();
      if (r < 0 || sd_bus_is_open(bus) <= 0) {
        // This releases the bus, so the loop must not go round again.
        lose();
        return;
      }
      if (r == 0) return;
    }
  }

  void releaseSpent() {
    for (sd_bus_slot* s : spentSlots) sd_bus_slot_unref(s);
    spentSlots.clear();
  }

  void expire() {
    const Usec now = monotonicUsec();
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->second.deadline > now) {
        ++it;
        continue;
      }
      Pending p = std::move(it->second);
      callTags.erase(it->first);
      it = pending.erase(it);
      // Without the slot sd-bus ignores a late reply, so no callback arrives with the freed tag.
      if (p.slot) sd_bus_slot_unref(p.slot);
      p.deliver(failure(DBusReply::kTimeout, "no reply within the time limit"));
    }
  }

  void answerNameWaiters() {
    if (nameWaiters.empty()) return;
    std::string name;
    if (!dead) {
      // Still connecting: the waiters stay in the list and are tried again next turn. On a dead
      // connection they get an empty name instead.
      if (sd_bus_is_ready(bus) <= 0) return;
      const char* unique = nullptr;
      if (sd_bus_get_unique_name(bus, &unique) >= 0 && unique) name = unique;
    }
    auto waiters = std::move(nameWaiters);
    nameWaiters.clear();
    for (auto& w : waiters) w(name);
  }

  void waitForWork() {
    // The second entry is filled in only while there is a connection; otherwise count stays 1 and
    // poll does not look at it.
    pollfd fds[2] = {{wake.get(), POLLIN, 0}, {-1, 0, 0}};
    nfds_t count = 1;
    Usec until = UINT64_MAX;
    if (!dead) {
      int events = sd_bus_get_events(bus);
      int fd = sd_bus_get_fd(bus);
      if (events >= 0 && fd >= 0) {
        fds[1] = {fd, static_cast<short>(events), 0};
        count = 2;
      }
      Usec busTimeout = UINT64_MAX;
      if (sd_bus_get_timeout(bus, &busTimeout) >= 0) until = std::min(until, busTimeout);
    }
    // The nearest of sd-bus's own timeout and the deadlines of the calls decides how long to
    // sleep; UINT64_MAX means nothing is due, and then only a descriptor ends the wait.
    for (auto& [id, p] : pending) until = std::min(until, p.deadline);
    // Waiting for the unique name: look again now and then until the connection is up.
    if (!nameWaiters.empty()) until = std::min(until, monotonicUsec() + 10000);
    int ms = -1;
    if (until != UINT64_MAX) {
      Usec now = monotonicUsec();
      // Rounded up, so 1500 µs become (1500 + 999) / 1000 = 2 ms; rounding down would make the
      // loop spin through the last fraction. The cap of one hour keeps the value within an int,
      // and waking early just costs a turn.
      ms = until <= now ? 0 : static_cast<int>(std::min<Usec>((until - now + 999) / 1000, 3600000));
    }
    Sys::poll(fds, count, ms);
    // Cleared before the next turn takes the queue: a command added earlier is found there, and
    // one added later makes the descriptor readable again.
    if (fds[0].revents & POLLIN) Sys::clearWake(wake.get());
  }

  void shutDown() {
    // Set first, so the commands run at the end are refused by startCall() and startMatch()
    // without touching the bus. The disconnect handlers are not posted from here.
    dead = true;
    std::map<std::uint64_t, Pending> left;
    left.swap(pending);
    for (auto& [id, p] : left) {
      if (p.slot) sd_bus_slot_unref(p.slot);
      p.deliver(failure(DBusReply::kDisconnected, "the client was closed"));
    }
    callTags.clear();
    for (auto& [token, m] : matches) sd_bus_slot_unref(m.first);
    matches.clear();
    releaseSpent();
    for (auto& w : nameWaiters) w("");
    nameWaiters.clear();
    if (bus) {
      // Flushing waits for the peer; a connection still authenticating (a peer that never
      // answers) would hold the close until sd-bus's own 90 s authentication limit.
      if (sd_bus_is_ready(bus) > 0) {
        sd_bus_flush_close_unref(bus);
      } else {
        sd_bus_close_unref(bus);
      }
      bus = nullptr;
    }
    // Commands that came after the last turn: their callers are told.
    std::deque<Command> todo;
    {
      std::lock_guard lock(mutex);
      todo.swap(commands);
    }
    for (Command& c : todo) c();
  }

  // ---- Commands (bus thread) ----

  void startCall(const DBusCall& call, Usec limit, Deliver deliver) {
    if (dead || stoppingNow()) {
      deliver(failure(bus ? DBusReply::kDisconnected : DBusReply::kNoBus, "no bus connection"));
      return;
    }
    for (const DBusValue& a : call.args)
      if (!a.wellFormed()) {
        deliver(failure(DBusReply::kInvalidArgs, "an argument is not a well-formed value"));
        return;
      }
    sd_bus_message* m = nullptr;
    // sd-bus checks the names and the path here, which is why they are not tested before.
    if (sd_bus_message_new_method_call(bus, &m, orNull(call.destination), call.path.c_str(), orNull(call.interface),
                                       call.member.c_str()) < 0) {
      deliver(failure(DBusReply::kInvalidArgs, "invalid destination, path, interface or member"));
      return;
    }
    bool written = sd_bus_message_set_auto_start(m, call.autoStart) >= 0;
    // After the first argument that fails, the rest are skipped, since the message may be left
    // with an open container.
    for (const DBusValue& a : call.args) written = written && writeValue(m, a);
    if (!written) {
      sd_bus_message_unref(m);
      deliver(failure(DBusReply::kInvalidArgs, "an argument cannot be written"));
      return;
    }
    const std::uint64_t id = nextCall++;
    auto tag = std::make_unique<CallTag>(CallTag{this, id});
    // With a limit of 5 s, sd-bus gets 2 * 5,000,000 + 1,000,000 µs, which is 11 s, so expire()
    // acts well before it.
    sd_bus_slot* slot = nullptr;
    // sd-bus's own limit is a backstop; ours below decides (it also covers the connecting).
    int r = sd_bus_call_async(bus, &slot, m, &Impl::onReply, tag.get(), limit * 2 + 1000000);
    // Only this function's reference; sd-bus holds its own while the message waits to be sent.
    sd_bus_message_unref(m);
    if (r < 0) {
      deliver(failure(DBusReply::kDisconnected, "the call could not be sent"));
      return;
    }
    // Storing the tag after the call was made is early enough, because callbacks run on this same
    // thread, in a later sd_bus_process().
    callTags[id] = std::move(tag);
    pending[id] = Pending{slot, monotonicUsec() + limit, std::move(deliver)};
  }

  static int onReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* tag = static_cast<CallTag*>(userdata);
    Impl* self = tag->impl;
    // Copied, because the tag is freed below while the id is still in use.
    const std::uint64_t id = tag->id;
    auto it = self->pending.find(id);
    if (it == self->pending.end()) return 0;
    Pending p = std::move(it->second);
    self->pending.erase(it);
    // The slot is released once sd-bus is done with this turn; it calls with the tag no more.
    if (p.slot) self->spentSlots.push_back(p.slot);
    DBusReply reply = replyOf(m);
    self->callTags.erase(id);  // frees `tag`
    p.deliver(std::move(reply));
    return 0;
  }

  // Asks the bus for the signals without waiting for its answer, which comes to
  // onMatchInstalled(). When the request cannot even be made, `ready` gets false and nothing is
  // stored, so the handler is never called.
  void startMatch(std::uint64_t token, const DBusMatch& match, std::shared_ptr<Subscriber> subscriber,
                  std::function<void(bool)> ready) {
    auto tag = std::make_unique<SubTag>(SubTag{this, token, std::move(subscriber), std::move(ready)});
    if (dead) {
      postReady(tag->ready, false);
      return;
    }
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_match_signal_async(bus, &slot, orNull(match.sender), orNull(match.path), orNull(match.interface),
                                      orNull(match.member), &Impl::onSignal, &Impl::onMatchInstalled, tag.get());
    if (r < 0) {
      postReady(tag->ready, false);
      return;
    }
    matches[token] = {slot, std::move(tag)};
  }

  // The queue keeps its order, so this runs after the startMatch() of the same token even if
  // unsubscribe() follows at once. A token that is not found belongs to a match that failed or
  // went with the connection.
  void stopMatch(std::uint64_t token) {
    auto it = matches.find(token);
    if (it == matches.end()) return;
    sd_bus_slot_unref(it->second.first);
    matches.erase(it);
  }

  // Emptying `ready` after the post makes it fire at most once. Without a main loop the notice is
  // dropped.
  static void postReady(std::function<void(bool)>& ready, bool ok) {
    if (!ready || !MainLoop::hasMain()) return;
    MainLoop::main().post([ready = std::move(ready), ok] { ready(ok); });
    ready = nullptr;
  }

  static int onMatchInstalled(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* tag = static_cast<SubTag*>(userdata);
    // A refusal by the bus arrives as an error message. The subscription stays registered even
    // then, until unsubscribe() is called.
    postReady(tag->ready, !sd_bus_message_is_method_error(m, nullptr));
    return 0;
  }

  // The message is only borrowed for the length of this callback, so all that the handler needs is
  // copied into a DBusSignal before it is posted.
  static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* tag = static_cast<SubTag*>(userdata);
    DBusSignal signal;
    // The getters return null for a header field the message does not have, and a std::string
    // cannot be made from null.
    auto text = [](const char* s) { return s ? std::string(s) : std::string(); };
    signal.sender = text(sd_bus_message_get_sender(m));
    signal.path = text(sd_bus_message_get_path(m));
    signal.interface = text(sd_bus_message_get_interface(m));
    signal.member = text(sd_bus_message_get_member(m));
    if (!readValues(m, signal.args)) return 0;  // a signal that cannot be read is dropped
    if (!MainLoop::hasMain()) return 0;
    MainLoop::main().post([subscriber = tag->subscriber, signal = std::move(signal)] {
      if (subscriber->active) subscriber->handler(signal);
    });
    return 0;
  }

  bool stoppingNow() {
    std::lock_guard lock(mutex);
    return stopping;
  }
};

// ---- The client ----------------------------------------------------------------------------

DBusClient::DBusClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here, where Impl is a complete type, as unique_ptr needs it to be. Destroying it stops
// and joins the bus thread.
DBusClient::~DBusClient() = default;

// Returns without waiting for the connection. Null means that the wake descriptor or the thread
// could not be made; a wrong address or an absent bus shows later, when connected() turns false
// and calls fail.
std::shared_ptr<DBusClient> DBusClient::open(const std::string& address) {
  auto impl = std::make_unique<Impl>();
  impl->address = address;
  impl->wake = Sys::wakeFd();
  if (!impl->wake) return nullptr;
  try {
    // The bare pointer stays good because Impl is on the heap, is not moved when the client takes
    // it over, and joins the thread before it goes.
    impl->thread = std::thread([raw = impl.get()] { raw->run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return std::shared_ptr<DBusClient>(new DBusClient(std::move(impl)));
}

std::string DBusClient::sessionAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // For example "/run/user/1000" gives "unix:path=/run/user/1000/bus". A relative folder is
  // ignored.
  if (runtime && *runtime == '/') return std::string("unix:path=") + runtime + "/bus";
  return {};
}

std::shared_ptr<DBusClient> DBusClient::session() {
  // Both are left allocated for the life of the process, so no static destructor closes the client
  // and joins its thread at exit.
  static std::mutex* mutex = new std::mutex;
  static std::shared_ptr<DBusClient>* current = new std::shared_ptr<DBusClient>;
  const std::string address = sessionAddress();
  if (address.empty()) return nullptr;
  std::shared_ptr<DBusClient> old, result;
  {
    std::lock_guard lock(*mutex);
    // A client is shared while it is connected, or still connecting, to the current address;
    // otherwise a new one takes its place, and the old one lives on as long as someone holds it.
    if (*current && (*current)->connected() && (*current)->address() == address) return *current;
    old = std::move(*current);
    *current = open(address);
    result = *current;
  }
  return result;  // `old` goes here, outside the lock
}

DBusReply DBusClient::call(const DBusCall& call, double timeoutSeconds) {
  // The bus thread would be waiting for a reply that only it can deliver.
  if (std::this_thread::get_id() == impl_->thread.get_id())
    return failure(DBusReply::kInvalidArgs, "a blocking call on the bus thread");
  struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<DBusReply> reply;
  };
  // Shared with the deliver closure, because the bus thread may still deliver after this caller
  // has given up.
  auto waiter = std::make_shared<Waiter>();
  const Usec limit = limitUsec(timeoutSeconds);
  auto deliver = [waiter](DBusReply r) {
    std::lock_guard lock(waiter->mutex);
    waiter->reply = std::move(r);
    waiter->cv.notify_all();
  };
  Impl* impl = impl_.get();
  if (!impl->enqueue([impl, call, limit, deliver] { impl->startCall(call, limit, deliver); }))
    return failure(DBusReply::kDisconnected, "the client was closed");
  std::unique_lock lock(waiter->mutex);
  // The bus thread answers by the time limit; the extra second only guards against a stuck one.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(limit) + std::chrono::seconds(1);
  // The condition is also tested before the first wait, so a reply delivered before this thread
  // got here is not missed. With a limit of 5 s the wait ends after 6 s at the latest.
  if (!waiter->cv.wait_until(lock, deadline, [&] { return waiter->reply.has_value(); }))
    return failure(DBusReply::kTimeout, "no reply within the time limit");
  return std::move(*waiter->reply);
}

// The result is handed to `done` on the main loop, a failure just like a reply, and so never from
// inside this call. Without a main loop it is dropped.
void DBusClient::callAsync(const DBusCall& call, double timeoutSeconds, ReplyHandler done) {
  auto deliver = [done = std::move(done)](DBusReply r) {
    if (!done || !MainLoop::hasMain()) return;
    MainLoop::main().post([done, r = std::move(r)]() mutable { done(std::move(r)); });
  };
  Impl* impl = impl_.get();
  const Usec limit = limitUsec(timeoutSeconds);
  if (!impl->enqueue([impl, call, limit, deliver] { impl->startCall(call, limit, deliver); }))
    deliver(failure(DBusReply::kDisconnected, "the client was closed"));
}

std::optional<DBusValue> DBusClient::getProperty(const std::string& destination, const std::string& path,
                                                 const std::string& interface, const std::string& name,
                                                 double timeoutSeconds, bool autoStart) {
  DBusCall c;
  c.destination = destination;
  c.path = path;
  c.interface = "org.freedesktop.DBus.Properties";
  c.member = "Get";
  c.args = {DBusValue::string(interface), DBusValue::string(name)};
  c.autoStart = autoStart;
  DBusReply r = call(c, timeoutSeconds);
  // Get answers with a single variant, whose contents are the property. An error, a timeout and a
  // reply of another shape all end as nothing, so the caller cannot tell them apart.
  if (!r.ok || r.args.size() != 1 || !r.args[0].inner()) return std::nullopt;
  return *r.args[0].inner();
}

std::uint64_t DBusClient::subscribe(const DBusMatch& match, SignalHandler handler, std::function<void(bool)> ready) {
  if (!validMatch(match) || !handler) return 0;
  auto subscriber = std::make_shared<Impl::Subscriber>();
  subscriber->handler = std::move(handler);
  Impl* impl = impl_.get();
  const std::uint64_t token = impl->nextToken++;
  {
    std::lock_guard lock(impl->mutex);
    // Registered before the command is queued, so unsubscribe() knows the token from the moment it
    // is returned.
    impl->subscribers[token] = subscriber;
  }
  auto start = [impl, token, match, subscriber, ready]() mutable {
    impl->startMatch(token, match, std::move(subscriber), std::move(ready));
  };
  // The closure holds a copy of `ready`, so this one can still report the failure when the queue
  // is closed. The token is returned all the same.
  if (!impl->enqueue(std::move(start))) {
    Impl::postReady(ready, false);
  }
  return token;
}

// Called on the main loop, it guarantees that the handler does not run again, since the flag is
// tested there. From another thread, a handler already started may still be running. An unknown or
// used token does nothing.
void DBusClient::unsubscribe(std::uint64_t token) {
  Impl* impl = impl_.get();
  {
    std::lock_guard lock(impl->mutex);
    auto it = impl->subscribers.find(token);
    if (it == impl->subscribers.end()) return;
    it->second->active = false;
    impl->subscribers.erase(it);
  }
  impl->enqueue([impl, token] { impl->stopMatch(token); });
}

std::string DBusClient::uniqueName(double timeoutSeconds) {
  if (std::this_thread::get_id() == impl_->thread.get_id()) return {};
  struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::string> name;
  };
  auto waiter = std::make_shared<Waiter>();
  auto answer = [waiter](std::string name) {
    std::lock_guard lock(waiter->mutex);
    waiter->name = std::move(name);
    waiter->cv.notify_all();
  };
  Impl* impl = impl_.get();
  // The answer may come long after this caller timed out, as the entry stays in the list until the
  // connection is ready, lost or closed; the shared waiter keeps it harmless.
  if (!impl->enqueue([impl, answer] { impl->nameWaiters.push_back(answer); })) return {};
  std::unique_lock lock(waiter->mutex);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(limitUsec(timeoutSeconds));
  if (!waiter->cv.wait_until(lock, deadline, [&] { return waiter->name.has_value(); })) return {};
  return *waiter->name;
}

// Also true while the connection is still being set up, since only a failure or the shutdown sets
// the flag.
bool DBusClient::connected() const { return !impl_->dead; }

void DBusClient::onDisconnected(std::function<void()> handler) {
  if (!handler) return;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->dead) {
      impl_->disconnectHandlers.push_back(std::move(handler));
      return;
    }
  }
  // The connection was gone before the handler came, so it is posted now; posting after the lock
  // is released keeps the main loop's work out of the mutex.
  if (MainLoop::hasMain()) MainLoop::main().post(std::move(handler));
}

const std::string& DBusClient::address() const { return impl_->address; }

}  // namespace qvn

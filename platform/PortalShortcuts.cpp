/*
 * Runs each registration as a chain of asynchronous steps, its state kept in `regs` under its Ref:
 * begin() reads the version, gotVersion() asks for a session, sessionCreated() listens for
 * presses, then bind() and shortcutsBound() finish it. Both portal requests go through request(),
 * which hands the results of a successful Response to the next step. Callbacks hold a weak pointer
 * and the Ref and look the registration up again, so a late reply to a removed one does nothing. A
 * step that goes wrong ends in fail(), which drops the entry and reports the refusal.
 */
#include "platform/PortalShortcuts.h"

#include <array>
#include <atomic>
#include <map>
#include <utility>
#include <vector>

#include "platform/DBusClient.h"
#include "platform/DBusValue.h"
#include "platform/MainLoop.h"

namespace qvn {
namespace {

using V = DBusValue;
using Ref = HotKeyBackend::Ref;

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// Once a call has been answered the connection is up, so its name is only a hand-over from the
// bus thread away; this bounds that wait.
constexpr double kNameWait = 1;

// The keysym names of the printable ASCII keysyms 0x20 to 0x7e.
constexpr std::array<const char*, 0x7f - 0x20> kKeysymNames = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "apostrophe",
    "parenleft", "parenright", "asterisk", "plus", "comma", "minus", "period", "slash",
    "0", "1", "2", "3", "4", "5", "6", "7",
    "8", "9", "colon", "semicolon", "less", "equal", "greater", "question",
    "at", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "grave", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde",
};

// Request and session tokens, unique within the process (the portal wants them unique per
// connection).
std::string nextToken() {
  // A first registration running alone takes qvn1 for the CreateSession request, qvn2 for the
  // session and qvn3 for BindShortcuts.
  static std::atomic<std::uint64_t> counter{0};
  return "qvn" + std::to_string(++counter);
}

}  // namespace

// Shared ownership lets callbacks hold weak pointers, while a callback under way keeps the object
// alive through its locked `self`, even if the PortalShortcuts is destroyed from within it.
struct PortalShortcuts::Impl : std::enable_shared_from_this<Impl> {
  struct Registration {
    std::uint32_t id = 0;
    std::string trigger;
    std::string shortcutId;
    std::shared_ptr<DBusClient> client;
    std::string session;                     // the session handle, once created
    std::vector<std::uint64_t> requestSubs;  // the Response subscriptions of the request under way
    // 0 means not subscribed.
    std::uint64_t activatedSub = 0;
    Cancellable deadline;
    // Set only by shortcutsBound(). Until then activated() ignores presses and the deadline may
    // still refuse the registration.
    bool bound = false;
  };
  // What follows a request's successful Response: its results.
  using Next = void (Impl::*)(Ref, const DBusValue& results);

  Describe describe;
  ClientSource clientSource;
  double limit = kDefaultTimeLimit;
  Pressed pressed;
  Refused refused;
  // The latest verdict on the portal, shared by all registrations: each version reply rewrites it.
  bool noPortal = false;
  // A map keeps an entry's address stable while others come and go, so a Registration pointer
  // holds until its own Ref is erased.
  std::map<Ref, Registration> regs;
  Ref nextRef = 1;

  Registration* find(Ref ref) {
    auto it = regs.find(ref);
    return it == regs.end() ? nullptr : &it->second;
  }

  std::weak_ptr<Impl> weak() { return weak_from_this(); }

  // Lets go of everything the registration holds and closes its portal session.
  static void release(Registration& r) {
    r.deadline.cancel();
    if (!r.client) return;
    for (std::uint64_t token : r.requestSubs) r.client->unsubscribe(token);
    r.requestSubs.clear();
    if (r.activatedSub) r.client->unsubscribe(r.activatedSub);
    r.activatedSub = 0;
    if (!r.session.empty()) {
      DBusCall close{kPortalName, r.session, kSessionInterface, "Close", {}, false};
      r.client->callAsync(close, 5, [](DBusReply) {});
      r.session.clear();
    }
  }

  // The entry leaves `regs` before anything else happens, so a second failure of the same Ref
  // finds nothing and the refusal is told once. The handler may also register or unregister keys
  // freely.
  void fail(Ref ref) {
    auto it = regs.find(ref);
    if (it == regs.end()) return;
    Registration r = std::move(it->second);
    regs.erase(it);
    release(r);
    // Copied, so that a handler calling setRefused() does not destroy the function that is
    // running.
    Refused tell = refused;
    if (tell) tell(ref);
  }

  void begin(Ref ref) {
    Registration* r = find(ref);
    // One deadline spans the whole chain: with 120 seconds, a version reply after 5 leaves 115 for
    // the session, the binding and the user's answer together.
    r->deadline = MainLoop::main().after(limit, [w = weak(), ref] {
      if (auto self = w.lock()) {
        Registration* reg = self->find(ref);
        if (reg && !reg->bound) self->fail(ref);
      }
    });
    // The shortcut lives as long as the connection that bound it.
    r->client->onDisconnected([w = weak(), ref] {
      if (auto self = w.lock()) self->fail(ref);
    });
    DBusCall get{kPortalName, kPortalPath, kPropertiesInterface, "Get", {V::string(kInterface), V::string("version")}};
    r->client->callAsync(get, limit, [w = weak(), ref](DBusReply reply) {
      if (auto self = w.lock()) self->gotVersion(ref, reply);
    });
  }

  void gotVersion(Ref ref, const DBusReply& reply) {
    Registration* r = find(ref);
    if (!r) return;
    // An error, a wrong argument count or a value that is not a 32-bit unsigned number leaves this
    // empty, which counts as no portal, just as version 0 does.
    std::optional<std::uint32_t> version;
    if (reply.ok && reply.args.size() == 1 && reply.args[0].inner()) version = reply.args[0].inner()->asUint32();
    noPortal = !version || *version < 1;
    if (noPortal) return fail(ref);
    // The same token must go into the call's options and to request(), which works out from it the
    // path the Response will come from.
    const std::string handleToken = nextToken();
    DBusCall create{kPortalName, kPortalPath, kInterface, "CreateSession",
                    {V::vardict({{"handle_token", V::string(handleToken)},
                                 {"session_handle_token", V::string(nextToken())}})}};
    request(ref, handleToken, std::move(create), &Impl::sessionCreated);
  }

  // Sends `call`, a portal request made with `token`, once its Response is being listened for;
  // a successful Response goes on to `next`, anything else fails the registration.
  void request(Ref ref, const std::string& token, DBusCall call, Next next) {
    Registration* r = find(ref);
    if (!r) return;
    const std::string sender = r->client->uniqueName(kNameWait);
    if (sender.empty()) return fail(ref);
    const std::string expected = requestPath(sender, token);
    auto onResponse = [w = weak(), ref, next](const DBusSignal& s) {
      if (auto self = w.lock()) self->response(ref, s, next);
    };
    // The call is sent only once the subscription is confirmed; sent earlier, a quick Response
    // could arrive before anyone listens and the registration would hang until its deadline.
    auto onReady = [w = weak(), ref, expected, call = std::move(call), onResponse](bool ok) {
      auto self = w.lock();
      if (!self || !self->find(ref)) return;
      if (!ok) return self->fail(ref);
      self->find(ref)->client->callAsync(call, self->limit, [w, ref, expected, onResponse](DBusReply reply) {
        auto self = w.lock();
        if (!self) return;
        Registration* r = self->find(ref);
        if (!r) return;
        std::optional<std::string> handle;
        if (reply.ok && reply.args.size() == 1 && reply.args[0].type() == V::Type::objectPath)
          handle = reply.args[0].asString();
        if (!handle) return self->fail(ref);
        // A portal that predates the expected request path answers with its own: listen there
        // too (its Response may already have been missed; the time limit covers that).
        if (*handle != expected)
          if (std::uint64_t t = r->client->subscribe({kPortalName, *handle, kRequestInterface, "Response"}, onResponse))
            r->requestSubs.push_back(t);
      });
    };
    std::uint64_t t = r->client->subscribe({kPortalName, expected, kRequestInterface, "Response"}, onResponse,
                                           std::move(onReady));
    if (!t) return fail(ref);
    // Kept so that response() or release() can end the subscription.
    r->requestSubs.push_back(t);
  }

  void response(Ref ref, const DBusSignal& s, Next next) {
    Registration* r = find(ref);
    if (!r || r->requestSubs.empty()) return;
    // Cleared before `next` runs, because that step may start a request of its own: the
    // CreateSession tokens must be gone before those of BindShortcuts enter the same list.
    for (std::uint64_t token : r->requestSubs) r->client->unsubscribe(token);
    r->requestSubs.clear();
    std::optional<std::uint32_t> code;
    if (s.args.size() == 2 && s.args[1].asVardict()) code = s.args[0].asUint32();
    // An empty optional differs from 0 too, so a malformed signal fails like a cancelled request,
    // and past this line the second argument is known to be a dictionary.
    if (code != 0u) return fail(ref);
    (this->*next)(ref, s.args[1]);
  }

  void sessionCreated(Ref ref, const DBusValue& results) {
    Registration* r = find(ref);
    const DBusValue* handle = results.lookup("session_handle");
    std::optional<std::string> session;
    if (handle && (handle->type() == V::Type::string || handle->type() == V::Type::objectPath))
      session = handle->asString();
    // The handle may come as a string or an object path, but it must look like a path: bind()
    // passes it on as one and release() calls Close on it.
    if (!session || session->empty() || (*session)[0] != '/') return fail(ref);
    // Stored before the next step can fail, so that release() closes the session from here on.
    r->session = *session;
    auto onActivated = [w = weak(), ref](const DBusSignal& s) {
      if (auto self = w.lock()) self->activated(ref, s);
    };
    // Binding waits until the Activated subscription is in place, so that no press after it goes
    // unheard.
    auto onReady = [w = weak(), ref](bool ok) {
      auto self = w.lock();
      if (!self || !self->find(ref)) return;
      if (!ok) return self->fail(ref);
      self->bind(ref);
    };
    r->activatedSub = r->client->subscribe({kPortalName, kPortalPath, kInterface, "Activated"}, onActivated, onReady);
    if (!r->activatedSub) return fail(ref);
  }

  void bind(Ref ref) {
    Registration* r = find(ref);
    const std::string description = describe ? describe(r->id) : "Hot key " + std::to_string(r->id);
    // One structure of id and options, matching the "(sa{sv})" element type below: id 7 on Control
    // and space gives "hotkey7" with the preferred trigger "CTRL+space".
    V shortcut = V::structure({V::string(r->shortcutId),
                               V::vardict({{"description", V::string(description)},
                                           {"preferred_trigger", V::string(r->trigger)}})});
    const std::string token = nextToken();
    DBusCall call{kPortalName, kPortalPath, kInterface, "BindShortcuts",
                  {V::objectPath(r->session), V::array("(sa{sv})", {std::move(shortcut)}), V::string(""),
                   V::vardict({{"handle_token", V::string(token)}})}};
    request(ref, token, std::move(call), &Impl::shortcutsBound);
  }

  void shortcutsBound(Ref ref, const DBusValue& results) {
    Registration* r = find(ref);
    const DBusValue* shortcuts = results.lookup("shortcuts");
    // A successful Response is not proof enough; the returned list must name this shortcut. Types
    // and sizes are tested first, so that only a fitting entry is read.
    bool ours = false;
    if (shortcuts && shortcuts->type() == V::Type::array) {
      for (const DBusValue& s : shortcuts->items())
        if (s.type() == V::Type::structure && !s.items().empty() && s.items()[0].type() == V::Type::string &&
            s.items()[0].asString() == r->shortcutId)
          ours = true;
    }
    if (!ours) return fail(ref);
    r->bound = true;
    r->deadline.cancel();
  }

  // The subscription does not name a session, so keys sharing a connection can each see the
  // others' signals; the session and shortcut id pick out the right one.
  void activated(Ref ref, const DBusSignal& s) {
    Registration* r = find(ref);
    if (!r || !r->bound || s.args.size() < 2) return;
    if (s.args[0].asString() != r->session || s.args[1].type() != V::Type::string ||
        s.args[1].asString() != r->shortcutId)
      return;
    // Copied because the handler may replace itself through setPressed(). It may also unregister
    // the key, so `r` is not used after the call.
    Pressed press = pressed;
    if (press) press(r->id);
  }
};

PortalShortcuts::PortalShortcuts(Describe describe, ClientSource client, double timeLimitSeconds)
    : impl_(std::make_shared<Impl>()) {
  impl_->describe = std::move(describe);
  impl_->clientSource = client ? std::move(client) : ClientSource([] { return DBusClient::session(); });
  impl_->limit = timeLimitSeconds;
}

PortalShortcuts::~PortalShortcuts() {
  for (auto& [ref, r] : impl_->regs) Impl::release(r);
  // Matters when the destructor runs inside a callback: `self` still holds the Impl, and later
  // lookups must find nothing. No refusal is reported for these registrations.
  impl_->regs.clear();
}

void PortalShortcuts::setPressed(Pressed pressed) { impl_->pressed = std::move(pressed); }

void PortalShortcuts::setRefused(Refused refused) { impl_->refused = std::move(refused); }

std::optional<HotKeyBackend::Ref> PortalShortcuts::registerKey(std::uint32_t id, const KeyChord& chord) {
  std::optional<std::string> text = trigger(chord);
  if (!text) return std::nullopt;
  std::shared_ptr<DBusClient> client = impl_->clientSource();
  if (!client) {
    impl_->noPortal = true;
    return std::nullopt;
  }
  // References count up and are not reused, so a late callback for a removed registration cannot
  // reach a newer one.
  const Ref ref = impl_->nextRef++;
  Impl::Registration& r = impl_->regs[ref];
  r.id = id;
  r.trigger = std::move(*text);
  r.shortcutId = "hotkey" + std::to_string(id);
  r.client = std::move(client);
  impl_->begin(ref);
  return ref;
}

// Ends a registration as fail() does but without calling `refused`; an unknown or already refused
// Ref is ignored.
void PortalShortcuts::unregisterKey(Ref ref) {
  auto it = impl_->regs.find(ref);
  if (it == impl_->regs.end()) return;
  Impl::Registration r = std::move(it->second);
  impl_->regs.erase(it);
  Impl::release(r);
}

bool PortalShortcuts::offersGlobalKeys() const { return !impl_->noPortal; }

bool PortalShortcuts::bound(Ref ref) const {
  auto it = impl_->regs.find(ref);
  return it != impl_->regs.end() && it->second.bound;
}

std::optional<std::string> PortalShortcuts::trigger(const KeyChord& chord) {
  // This range also guards the table index below: 0x20 gives 0 and 0x7e gives 94, the last of the
  // 95 names.
  if (chord.keysym < 0x20 || chord.keysym > 0x7e) return std::nullopt;
  // An unknown bit refuses the key, since dropping it would bind a different combination.
  if (chord.modifiers & ~std::uint32_t(kModShift | kModControl | kModAlt | kModSuper)) return std::nullopt;
  std::string text;
  if (chord.modifiers & kModControl) text += "CTRL+";
  if (chord.modifiers & kModAlt) text += "ALT+";
  if (chord.modifiers & kModShift) text += "SHIFT+";
  if (chord.modifiers & kModSuper) text += "LOGO+";
  text += kKeysymNames[chord.keysym - 0x20];
  return text;
}

std::string PortalShortcuts::requestPath(const std::string& uniqueName, const std::string& token) {
  std::string sender;
  for (char c : uniqueName) {
    // Object path elements allow only letters, digits and underscores, so the colon goes and dots
    // are replaced.
    if (c == ':') continue;
    sender += c == '.' ? '_' : c;
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

}  // namespace qvn

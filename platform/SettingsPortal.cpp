/*
 * Follows one desktop setting over the session bus: a subscription brings its changes and a single
 * call reads its current value. Both callbacks hold only a weak reference to the handler, which
 * the object owns, so dropping it in stop() silences a reply still on its way. followColorScheme()
 * does nothing while a bus is held.
 */
#include "platform/SettingsPortal.h"

#include <utility>

#include "platform/DBusClient.h"

namespace qvn {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr double kCallSeconds = 2.0;

// A value taken out of any number of variants.
const DBusValue* unwrap(const DBusValue* v) {
  while (v && v->type() == DBusValue::Type::variant) v = v->inner();
  return v;
}

}  // namespace

SettingsPortal::~SettingsPortal() { stop(); }

void SettingsPortal::stop() {
  // Unsubscribing needs the bus, so it comes before bus_ is let go.
  if (bus_ && subscription_) bus_->unsubscribe(subscription_);
  subscription_ = 0;
  handler_.reset();
  bus_.reset();
}

void SettingsPortal::followColorScheme(SchemeHandler handler) {
  if (bus_) return;
  bus_ = DBusClient::session();
  if (!bus_) return;
  handler_ = std::make_shared<SchemeHandler>(std::move(handler));
  std::weak_ptr<SchemeHandler> weak = handler_;
  DBusMatch match{kPortal, kPortalPath, kSettings, "SettingChanged"};
  // Subscribed before the read is sent, so a change made between the two is still announced.
  subscription_ = bus_->subscribe(match, [weak](const DBusSignal& s) {
    if (s.args.size() < 3 || s.args[0].asString() != kNamespace || s.args[1].asString() != kKey) return;
    // The local owner keeps the function alive while it runs, even if it calls stop().
    std::shared_ptr<SchemeHandler> handler = weak.lock();
    if (!handler) return;
    const DBusValue* v = unwrap(&s.args[2]);
    (*handler)(v ? v->asUint32() : std::nullopt);
  });
  DBusCall call{kPortal, kPortalPath, kSettings, "Read",
                {DBusValue::string(kNamespace), DBusValue::string(kKey)}, true};
  bus_->callAsync(call, kCallSeconds, [weak](DBusReply reply) {
    if (!reply.ok || reply.args.empty()) return;
    std::shared_ptr<SchemeHandler> handler = weak.lock();
    const DBusValue* v = unwrap(&reply.args[0]);
    if (handler && v) (*handler)(v->asUint32());
  });
}

}  // namespace qvn

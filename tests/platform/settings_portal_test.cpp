// The desktop's colour scheme through the settings portal on a test bus: the value read (a
// variant in a variant, as the portal answers), the changes it announces for the setting and
// not those of other settings, a read the portal refuses, and silence once following stops.
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/MainLoop.h"
#include "platform/SettingsPortal.h"
#include "tests/support/BusDaemon.h"
#include "tests/support/BusService.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/WaitLoop.h"

namespace qvn {
namespace {

using Values = std::vector<std::optional<std::uint32_t>>;

// A settings portal whose color-scheme is `value`; other settings are not found. Read is
// refused altogether while `refuse` holds.
class SettingsPortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::BusDaemon::available()) GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(daemon.valid());
    portal = std::make_unique<test::BusService>(daemon.address(), "org.freedesktop.portal.Desktop",
                                                [this](sd_bus_message* call) { return answer(call); });
    ASSERT_TRUE(portal->ok());
    env.set("DBUS_SESSION_BUS_ADDRESS", daemon.address().c_str());
    MainLoop::setMain(&loop);
  }
  void TearDown() override {
    followed.stop();
    MainLoop::setMain(nullptr);
  }

  bool answer(sd_bus_message* call) {
    if (std::string(sd_bus_message_get_member(call)) != "Read") return false;
    const char* ns = nullptr;
    const char* key = nullptr;
    sd_bus_message_read(call, "ss", &ns, &key);
    if (refuse || std::string(ns) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
      test::BusService::replyError(call, "org.freedesktop.portal.Error.NotFound", "no such setting");
      return true;
    }
    std::uint32_t v = value;
    test::BusService::reply(call, [v](sd_bus_message* m) {
      sd_bus_message_open_container(m, 'v', "v");
      sd_bus_message_open_container(m, 'v', "u");
      sd_bus_message_append(m, "u", v);
      sd_bus_message_close_container(m);
      sd_bus_message_close_container(m);
    });
    return true;
  }

  // The portal announces a new value of `key` in namespace `ns`; a string value when `text`.
  void announce(const char* ns, std::uint32_t v, bool text = false) {
    portal->onThread([&] {
      portal->sendSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
                         [&](sd_bus_message* m) {
                           sd_bus_message_append(m, "ss", ns, "color-scheme");
                           if (text) {
                             sd_bus_message_append(m, "v", "s", "dark");
                           } else {
                             sd_bus_message_open_container(m, 'v', "u");
                             sd_bus_message_append(m, "u", v);
                             sd_bus_message_close_container(m);
                           }
                         });
    });
  }

  void follow() {
    followed.followColorScheme([this](std::optional<std::uint32_t> v) { values.push_back(v); });
  }

  test::ScopedEnv env{"DBUS_SESSION_BUS_ADDRESS"};
  test::BusDaemon daemon;
  std::unique_ptr<test::BusService> portal;
  test::WaitLoop loop;
  std::atomic<std::uint32_t> value{1};
  std::atomic<bool> refuse{false};
  SettingsPortal followed;
  Values values;
};

TEST_F(SettingsPortalTest, ReadsTheValueThenFollowsItsChanges) {
  follow();
  EXPECT_TRUE(followed.following());
  ASSERT_TRUE(loop.runUntil([&] { return !values.empty(); }));
  EXPECT_EQ(values, Values{1u});
  // Another setting's change is not followed; one of another type gives no value.
  announce("org.example.other", 2);
  announce("org.freedesktop.appearance", 2);
  ASSERT_TRUE(loop.runUntil([&] { return values.size() == 2; }));
  EXPECT_EQ(values, (Values{1u, 2u}));
  announce("org.freedesktop.appearance", 0, true);
  ASSERT_TRUE(loop.runUntil([&] { return values.size() == 3; }));
  EXPECT_EQ(values.back(), std::nullopt);
}

TEST_F(SettingsPortalTest, ARefusedReadGivesNothingAndChangesStillCount) {
  refuse = true;
  follow();
  // The subscription may not be in place yet when the first change is sent: announced again
  // until one arrives.
  for (int i = 0; i < 30 && values.empty(); ++i) {
    announce("org.freedesktop.appearance", 2);
    loop.runUntil([&] { return !values.empty(); }, std::chrono::seconds(1));
  }
  ASSERT_FALSE(values.empty());
  for (const std::optional<std::uint32_t>& v : values) EXPECT_EQ(v, 2u);
}

TEST_F(SettingsPortalTest, NothingArrivesOnceFollowingStopped) {
  follow();
  followed.stop();
  EXPECT_FALSE(followed.following());
  // The read was under way and a change follows: neither reaches the handler. A second
  // subscriber on the same bus tells when the change has been delivered.
  SettingsPortal witness;
  Values seen;
  witness.followColorScheme([&](std::optional<std::uint32_t> v) { seen.push_back(v); });
  ASSERT_TRUE(loop.runUntil([&] { return !seen.empty(); }));
  announce("org.freedesktop.appearance", 2);
  ASSERT_TRUE(loop.runUntil([&] { return seen.size() == 2; }));
  EXPECT_TRUE(values.empty());
  witness.stop();
}

}  // namespace
}  // namespace qvn

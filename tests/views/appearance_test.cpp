// Dark or light: the palettes, the order of the choices (the environment, a forced scheme, the
// desktop's setting, the starting palette), and the desktop's setting read from and followed
// through the settings portal on a test bus.
#include <gtest/gtest.h>

// Before Qt: the bus service has a member named like Qt's "emit" keyword.
#include "tests/support/BusService.h"

#include <QApplication>
#include <QSignalSpy>

#include <atomic>
#include <systemd/sd-bus.h>

#include "platform/DBusClient.h"
#include "platform/MainLoop.h"
#include "tests/support/BusDaemon.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/WaitLoop.h"
#include "tests/support/WidgetApp.h"
#include "views/Appearance.h"

namespace qvn {
namespace {

using Scheme = Appearance::Scheme;

class AppearanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::widgetApp();
    env.unset("QVN_APPEARANCE");
    Appearance::shared().force(std::nullopt);
    Appearance::shared().setDesktopValue(std::nullopt);
  }
  void TearDown() override {
    env.unset("QVN_APPEARANCE");
    Appearance::shared().force(std::nullopt);
    Appearance::shared().setDesktopValue(std::nullopt);
  }
  static bool appLooksDark() { return Appearance::fromPalette(QApplication::palette()) == Scheme::dark; }

  test::ScopedEnv env{"QVN_APPEARANCE", "DBUS_SESSION_BUS_ADDRESS"};
};

TEST_F(AppearanceTest, EachPaletteReadsAsItsScheme) {
  for (Scheme s : {Scheme::light, Scheme::dark}) {
    QPalette p = Appearance::palette(s);
    EXPECT_EQ(Appearance::fromPalette(p), s);
    // Text stands out from the window by a wide margin.
    EXPECT_GT(std::abs(p.color(QPalette::WindowText).lightness() - p.color(QPalette::Window).lightness()), 150);
    EXPECT_GT(std::abs(p.color(QPalette::Text).lightness() - p.color(QPalette::Base).lightness()), 150);
  }
}

TEST_F(AppearanceTest, PortalValues) {
  EXPECT_EQ(Appearance::fromPortal(0), std::nullopt);
  EXPECT_EQ(Appearance::fromPortal(1), Scheme::dark);
  EXPECT_EQ(Appearance::fromPortal(2), Scheme::light);
  EXPECT_EQ(Appearance::fromPortal(3), std::nullopt);
  EXPECT_EQ(Appearance::fromPortal(0xffffffffu), std::nullopt);
}

struct ChoiceCase {
  const char* name;
  const char* env;  // nullptr: unset
  std::optional<Scheme> forced;
  std::optional<std::uint32_t> desktop;
  Scheme expected;
};

class Choice : public AppearanceTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(Choice, FirstThatAppliesWins) {
  const ChoiceCase& c = GetParam();
  if (c.env) env.set("QVN_APPEARANCE", c.env);
  Appearance::shared().setDesktopValue(c.desktop);
  Appearance::shared().force(c.forced);
  EXPECT_EQ(Appearance::shared().scheme(), c.expected);
  EXPECT_EQ(appLooksDark(), c.expected == Scheme::dark);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Choice,
    ::testing::Values(
        ChoiceCase{"EnvironmentDarkOverEverything", "dark", Scheme::light, 2u, Scheme::dark},
        ChoiceCase{"EnvironmentLightOverEverything", "light", Scheme::dark, 1u, Scheme::light},
        ChoiceCase{"UnknownEnvironmentIgnored", "purple", std::nullopt, 1u, Scheme::dark},
        ChoiceCase{"EmptyEnvironmentIgnored", "", Scheme::dark, 2u, Scheme::dark},
        ChoiceCase{"ForcedOverDesktop", nullptr, Scheme::light, 1u, Scheme::light},
        ChoiceCase{"DesktopPrefersDark", nullptr, std::nullopt, 1u, Scheme::dark},
        ChoiceCase{"DesktopPrefersLight", nullptr, std::nullopt, 2u, Scheme::light},
        // No preference: the palette the application started with (light on the test platform).
        ChoiceCase{"DesktopWithoutPreference", nullptr, std::nullopt, 0u, Scheme::light},
        ChoiceCase{"NothingKnown", nullptr, std::nullopt, std::nullopt, Scheme::light}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppearanceTest, ChangedOnlyWhenTheSchemeMoves) {
  QSignalSpy spy(&Appearance::shared(), &Appearance::changed);
  Appearance::shared().force(Scheme::dark);
  Appearance::shared().force(Scheme::dark);
  Appearance::shared().setDesktopValue(1);
  EXPECT_EQ(spy.count(), 1);
  Appearance::shared().force(std::nullopt);  // the desktop still prefers dark
  EXPECT_EQ(spy.count(), 1);
  Appearance::shared().setDesktopValue(2);
  EXPECT_EQ(spy.count(), 2);
}

// The settings portal on a test bus: Read answers the color-scheme as a variant in a variant
// (as the portal does); the value can be changed and announced with SettingChanged.
TEST_F(AppearanceTest, FollowsTheDesktopSettingThroughThePortal) {
  if (!test::BusDaemon::available()) GTEST_SKIP() << "no dbus-daemon";
  test::BusDaemon daemon;
  ASSERT_TRUE(daemon.valid());
  std::atomic<std::uint32_t> value{1};
  test::BusService portal(daemon.address(), "org.freedesktop.portal.Desktop", [&](sd_bus_message* call) {
    if (std::string(sd_bus_message_get_member(call)) != "Read") return false;
    const char* ns = nullptr;
    const char* key = nullptr;
    sd_bus_message_read(call, "ss", &ns, &key);
    if (std::string(ns) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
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
  });
  ASSERT_TRUE(portal.ok());
  env.set("DBUS_SESSION_BUS_ADDRESS", daemon.address().c_str());
  test::WaitLoop loop;
  MainLoop::setMain(&loop);

  Appearance::shared().followDesktop();
  EXPECT_TRUE(loop.runUntil([] { return Appearance::shared().scheme() == Scheme::dark; }));
  EXPECT_TRUE(appLooksDark());

  // A change announced by the portal is followed; another namespace's change is not.
  auto announce = [&](const char* ns, std::uint32_t v) {
    portal.onThread([&] {
      portal.sendSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
                  [&](sd_bus_message* m) {
                    sd_bus_message_append(m, "ss", ns, "color-scheme");
                    sd_bus_message_open_container(m, 'v', "u");
                    sd_bus_message_append(m, "u", v);
                    sd_bus_message_close_container(m);
                  });
    });
  };
  announce("org.example.other", 2);
  announce("org.freedesktop.appearance", 2);
  EXPECT_TRUE(loop.runUntil([] { return Appearance::shared().scheme() == Scheme::light; }));
  EXPECT_FALSE(appLooksDark());
  Appearance::shared().stopFollowing();
  MainLoop::setMain(nullptr);
}

}  // namespace
}  // namespace qvn

// Dark or light: the palettes, the portal's values, and the order of the choices (the
// environment, a forced scheme, the desktop's setting, the starting palette). The portal on a
// bus is the settings portal suite's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

#include "tests/support/ScopedEnv.h"
#include "tests/support/WidgetApp.h"
#include "views/Appearance.h"

namespace qvn {
namespace {

using Scheme = Appearance::Scheme;

// Checks how one scheme is picked from several sources and carried into the application palette.
// Appearance::shared() and the environment variable outlive a single test, so the fixture clears
// the variable, the forced scheme and the desktop value both before and after each test; without
// that, one test's choice would decide the next one's result. The tests then set some of these
// sources and compare scheme(), the palette or the changed signal with what should follow.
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
  // Reads the scheme back from the palette the application really has, so a choice that is
  // reported but never applied still fails.
  static bool appLooksDark() { return Appearance::fromPalette(QApplication::palette()) == Scheme::dark; }

  test::ScopedEnv env{"QVN_APPEARANCE"};
};

// The round trip from scheme to palette and back must hold, because appLooksDark() relies on
// fromPalette().
TEST_F(AppearanceTest, EachPaletteReadsAsItsScheme) {
  for (Scheme s : {Scheme::light, Scheme::dark}) {
    QPalette p = Appearance::palette(s);
    EXPECT_EQ(Appearance::fromPalette(p), s);
    // Text stands out from the window by a wide margin.
    EXPECT_GT(std::abs(p.color(QPalette::WindowText).lightness() - p.color(QPalette::Window).lightness()), 150);
    EXPECT_GT(std::abs(p.color(QPalette::Text).lightness() - p.color(QPalette::Base).lightness()), 150);
  }
}

// Values other than 1 and 2 give no scheme, so an unknown number counts like 0 and leaves the
// decision to the next source.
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
  // The portal's raw number; nullopt means no value has arrived, while 0 is an answer without a
  // preference.
  std::optional<std::uint32_t> desktop;
  Scheme expected;
};

// WithParamInterface adds only the parameter, since the fixture already brings in ::testing::Test.
class Choice : public AppearanceTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(Choice, FirstThatAppliesWins) {
  const ChoiceCase& c = GetParam();
  if (c.env) env.set("QVN_APPEARANCE", c.env);
  Appearance::shared().setDesktopValue(c.desktop);
  Appearance::shared().force(c.forced);
  EXPECT_EQ(Appearance::shared().scheme(), c.expected);
  EXPECT_EQ(appLooksDark(), c.expected == Scheme::dark);
}

// Sources that should lose are given the opposite scheme where possible: in the first case "dark"
// must beat both a forced light and desktop value 2.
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
  // Created after SetUp, so the resets there are not counted.
  QSignalSpy spy(&Appearance::shared(), &Appearance::changed);
  Appearance::shared().force(Scheme::dark);
  Appearance::shared().force(Scheme::dark);
  // Hidden beneath the forced dark, so the count stays at 1.
  Appearance::shared().setDesktopValue(1);
  EXPECT_EQ(spy.count(), 1);
  Appearance::shared().force(std::nullopt);  // the desktop still prefers dark
  EXPECT_EQ(spy.count(), 1);
  // With nothing forced, 2 turns dark into light: the second change.
  Appearance::shared().setDesktopValue(2);
  EXPECT_EQ(spy.count(), 2);
}

}  // namespace
}  // namespace qvn

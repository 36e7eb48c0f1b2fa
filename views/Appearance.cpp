/*
 * Decides between a light and a dark scheme and gives the application the matching palette. Four
 * sources are asked in a fixed order: the environment variable, a forced choice, the desktop's
 * setting and the palette found at the start. force() and setDesktopValue() each store their
 * source and then call apply(), which chooses anew, sets the palette and emits changed() if the
 * scheme moved. The desktop's value arrives through the portal's callback once followDesktop() has
 * been called.
 */
#include "views/Appearance.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>

namespace qvn {
namespace {

// Text, base and accent values of the two palettes; the window colours are what the panel's
// translucent fill is drawn with.
struct Colours {
  // The two tables below fill these by position, so a field added or moved here must be added or
  // moved in both.
  QColor window, windowText, base, alternateBase, text, button, buttonText, highlight, highlightedText, mid,
      placeholder, toolTipBase, toolTipText, link;
};

const Colours kLight{QColor(246, 246, 246), QColor(29, 29, 31),   QColor(255, 255, 255), QColor(240, 240, 240),
                     QColor(29, 29, 31),    QColor(236, 236, 236), QColor(29, 29, 31),   QColor(10, 110, 220),
                     QColor(255, 255, 255), QColor(190, 190, 190), QColor(29, 29, 31, 110), QColor(255, 255, 255),
                     QColor(29, 29, 31),    QColor(10, 100, 210)};
const Colours kDark{QColor(40, 40, 42),    QColor(240, 240, 242), QColor(30, 30, 32),   QColor(48, 48, 50),
                    QColor(240, 240, 242), QColor(58, 58, 60),    QColor(240, 240, 242), QColor(20, 122, 240),
                    QColor(255, 255, 255), QColor(90, 90, 92),    QColor(240, 240, 242, 110), QColor(58, 58, 60),
                    QColor(240, 240, 242), QColor(90, 160, 255)};

}  // namespace

// Never deleted, so it is still there while other objects are torn down at exit.
Appearance& Appearance::shared() {
  static Appearance* instance = new Appearance();
  return *instance;
}

// Keeps the palette from before apply() replaces it; read later, it would only reflect our own
// choice. The scheme is chosen here, but no palette is set until apply() runs.
Appearance::Appearance() : startPalette_(QApplication::palette()) { scheme_ = choose(); }

QPalette Appearance::palette(Scheme scheme) {
  const Colours& c = scheme == Scheme::dark ? kDark : kLight;
  QPalette p;
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    bool off = g == QPalette::Disabled;
    // Disabled text keeps its colour at 45 percent of its opacity; the other groups pass through
    // unchanged.
    auto dim = [off](QColor col) {
      if (off) col.setAlphaF(col.alphaF() * 0.45f);
      return col;
    };
    p.setColor(g, QPalette::Window, c.window);
    p.setColor(g, QPalette::WindowText, dim(c.windowText));
    p.setColor(g, QPalette::Base, c.base);
    p.setColor(g, QPalette::AlternateBase, c.alternateBase);
    p.setColor(g, QPalette::Text, dim(c.text));
    p.setColor(g, QPalette::Button, c.button);
    p.setColor(g, QPalette::ButtonText, dim(c.buttonText));
    p.setColor(g, QPalette::BrightText, Qt::white);
    p.setColor(g, QPalette::Highlight, c.highlight);
    p.setColor(g, QPalette::HighlightedText, c.highlightedText);
    p.setColor(g, QPalette::Mid, c.mid);
    // The bevel shades are derived from the table. darker(130) divides the brightness by 1.3, so
    // the light scheme's 190 becomes about 146.
    p.setColor(g, QPalette::Dark, c.mid.darker(130));
    p.setColor(g, QPalette::Light, c.button.lighter(115));
    p.setColor(g, QPalette::Midlight, c.button.lighter(105));
    p.setColor(g, QPalette::Shadow, QColor(0, 0, 0, 90));
    p.setColor(g, QPalette::PlaceholderText, c.placeholder);
    p.setColor(g, QPalette::ToolTipBase, c.toolTipBase);
    p.setColor(g, QPalette::ToolTipText, c.toolTipText);
    p.setColor(g, QPalette::Link, c.link);
  }
  return p;
}

// The comparison is exact: "Dark" or an empty value counts as not set, and the next source
// decides.
std::optional<Appearance::Scheme> Appearance::fromEnvironment() {
  const char* v = std::getenv("QVN_APPEARANCE");
  if (!v) return std::nullopt;
  if (std::strcmp(v, "dark") == 0) return Scheme::dark;
  if (std::strcmp(v, "light") == 0) return Scheme::light;
  return std::nullopt;
}

// In the portal's color-scheme setting 1 prefers dark and 2 prefers light; 0 and unknown values
// state no preference.
std::optional<Appearance::Scheme> Appearance::fromPortal(std::uint32_t value) {
  if (value == 1) return Scheme::dark;
  if (value == 2) return Scheme::light;
  return std::nullopt;
}

// Dark means a background darker than its text, as with 40 against 240. Equal lightness counts as
// light.
Appearance::Scheme Appearance::fromPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF()
             ? Scheme::dark
             : Scheme::light;
}

Appearance::Scheme Appearance::choose() const {
  if (auto env = fromEnvironment()) return *env;
  if (forced_) return *forced_;
  if (desktop_) return *desktop_;
  return fromPalette(startPalette_);
}

// The scheme is stored before the signal, so a listener already sees the new one. The palette is
// set even when nothing moved.
void Appearance::apply() {
  Scheme next = choose();
  bool moved = next != scheme_;
  scheme_ = next;
  QApplication::setPalette(palette(scheme_));
  if (moved) emit changed();
}

// nullopt lifts the force, and the remembered desktop value counts again.
void Appearance::force(std::optional<Scheme> scheme) {
  forced_ = scheme;
  apply();
}

// Stored even while a forced choice hides it. No value and no preference both clear it.
void Appearance::setDesktopValue(std::optional<std::uint32_t> value) {
  desktop_ = value ? fromPortal(*value) : std::nullopt;
  apply();
}

// The last value received stays in force.
void Appearance::stopFollowing() { portal_.stop(); }

void Appearance::followDesktop() {
  portal_.followColorScheme([this](std::optional<std::uint32_t> value) { setDesktopValue(value); });
}

}  // namespace qvn

#pragma once
// Dark or light: the two palettes of the interface and the choice between them.
//
// The choice, first that applies: the environment variable QVN_APPEARANCE ("dark" or "light",
// for tests and snapshots), a scheme forced with force(), the desktop's colour-scheme setting
// (read through platform/SettingsPortal), else the
// lightness of the palette the application started with.

#include <QObject>
#include <QPalette>

#include <cstdint>
#include <optional>

#include "platform/SettingsPortal.h"

namespace qvn {

class Appearance final : public QObject {
  Q_OBJECT

 public:
  enum class Scheme { light, dark };

  // The program's instance, made on first use on the main thread once the application exists;
  // it remembers the application's starting palette.
  static Appearance& shared();

  Scheme scheme() const { return scheme_; }
  // The palette of each scheme.
  static QPalette palette(Scheme scheme);
  // QVN_APPEARANCE as a scheme; nothing when unset or neither "dark" nor "light".
  static std::optional<Scheme> fromEnvironment();
  // The portal's color-scheme value: 1 prefers dark, 2 prefers light, anything else none.
  static std::optional<Scheme> fromPortal(std::uint32_t value);
  // Dark when the window colour is darker than its text.
  static Scheme fromPalette(const QPalette& palette);

  // Chooses again and sets the application's palette; emits changed() when the scheme moved.
  void apply();
  // Forces a scheme (nothing: back to the desktop's choice), then applies.
  void force(std::optional<Scheme> scheme);
  // Reads the desktop's setting through the portal on the session bus and follows its
  // changes; each answer applies again. Replies arrive on the main loop.
  void followDesktop();
  // Stops following the desktop's setting and lets go of the bus (its last value stays).
  void stopFollowing();
  // The desktop's answer as the portal would give it (also the entry for its replies).
  void setDesktopValue(std::optional<std::uint32_t> value);

 signals:
  void changed();

 private:
  Appearance();
  Scheme choose() const;

  QPalette startPalette_;
  Scheme scheme_ = Scheme::light;
  std::optional<Scheme> forced_;
  std::optional<Scheme> desktop_;
  SettingsPortal portal_;
};

}  // namespace qvn

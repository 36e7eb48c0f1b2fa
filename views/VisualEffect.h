#pragma once
// The panel's material: a rounded, semi-opaque fill of the window colour, drawn behind the
// whole panel. The window it lies in is translucent, so the desktop shows through the corners
// (and through the fill, where the compositor blends it).

#include <QWidget>

#include "shell/RoundedFill.h"

namespace qvn {

class VisualEffect final : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal kRadius = 12;
  static constexpr qreal kOpacity = 0.94;

  explicit VisualEffect(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  RoundedFill background_;
};

}  // namespace qvn

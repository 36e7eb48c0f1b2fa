/*
 * Fits a wanted panel size to one screen and places it there, and reads and writes that size under
 * two defaults keys. frame() works only from its arguments, so the caller brings the size from
 * storedSize() and the screens itself.
 */
#include "shell/PanelPlacement.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/Defaults.h"

namespace qvn {
namespace {

int storedSide(const char* key, int fallback, int minimum) {
  std::optional<double> v = Defaults::number(key);
  // Tested before the clamp: a NaN passes through std::clamp unchanged and has no integer to round
  // to.
  if (!v || !std::isfinite(*v)) return fallback;
  double clamped = std::clamp(*v, double(minimum), double(PanelPlacement::kLargestSide));
  return static_cast<int>(std::lround(clamped));
}

}  // namespace

std::optional<QRect> PanelPlacement::frame(const std::vector<Screen>& screens, int primary, QPoint pointer,
                                           QSize size) {
  if (screens.empty()) return std::nullopt;
  const Screen* target = nullptr;
  for (const Screen& s : screens) {
    if (s.frame.contains(pointer)) {
      target = &s;
      break;
    }
  }
  if (!target) target = &screens[primary >= 0 && std::size_t(primary) < screens.size() ? std::size_t(primary) : 0];
  const QRect& v = target->available;
  // An available area narrower than the margin gives a width of 0, not a negative one.
  int width = std::max(0, std::min(v.width() - kMargin, size.width()));
  int height = std::max(0, std::min(v.height() - kMargin, size.height()));
  // On an available area of 1920 by 1080 at the origin, a 980 by 620 panel gets x = 960 - 490 =
  // 470 and y = 460 * 0.38 = 174.8, rounded to 175.
  double midX = v.x() + v.width() * 0.5;
  int x = static_cast<int>(std::lround(midX - width * 0.5));
  int y = static_cast<int>(std::lround(v.y() + (v.height() - height) * kAboveShare));
  return QRect(x, y, width, height);
}

QSize PanelPlacement::storedSize() {
  return QSize(storedSide("panelW", kDefaultSize.width(), kMinimumSize.width()),
               storedSide("panelH", kDefaultSize.height(), kMinimumSize.height()));
}

void PanelPlacement::store(QSize size) {
  Defaults::set("panelW", double(size.width()));
  Defaults::set("panelH", double(size.height()));
}

}  // namespace qvn

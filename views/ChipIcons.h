#pragma once
// The icons of the application chips, looked up once per application and kept for the run (an
// application installed later is not noticed). Main thread only.

#include <QIcon>

#include <functional>
#include <optional>

#include "engine/AppTag.h"
#include "engine/Chip.h"

namespace qvn {

class ChipIcons {
 public:
  using Lookup = std::function<std::optional<QIcon>(AppTag)>;

  // For an application chip, the application's icon when it is installed: asked of the lookup
  // on the first request for that application only, the answer (even none) kept. Other chips:
  // none, without touching the cache.
  static std::optional<QIcon> icon(const Chip& chip);

  // The installed application's icon: the file at its bundle path when one exists, else the
  // icon of the visible desktop entry named after the application; none when not installed.
  static std::optional<QIcon> installedIcon(AppTag tag);

  // Replaces the lookup (installedIcon by default) and empties the cache. For tests.
  static void setLookup(Lookup lookup);

  ChipIcons() = delete;
};

}  // namespace qvn

#pragma once
// The program's own picture (a magnifying glass), for the status item and the windows: the
// icon theme's "org.quarvelin.Quarvelin" when the program is installed, else the copy built
// into the program.

#include <QIcon>

namespace qvn {

struct AppIcon {
  static QIcon icon();
};

}  // namespace qvn

/*
 * Asks the icon theme for kAppId, with the resource SVG as fallback.
 */
#include "shell/AppIcon.h"

#include <QString>

#include "platform/Paths.h"

namespace qvn {

QIcon AppIcon::icon() {
  return QIcon::fromTheme(QString::fromLatin1(kAppId), QIcon(QStringLiteral(":/org.quarvelin.Quarvelin.svg")));
}

}  // namespace qvn

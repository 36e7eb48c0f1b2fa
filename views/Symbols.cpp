#include "views/Symbols.h"

#include <QDir>
#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace qvn {

namespace {

// Symbol name to freedesktop icon names, the first the theme has wins.
const QHash<QString, QStringList>& themeNames() {
  static const QHash<QString, QStringList> table{
      {"magnifyingglass", {"edit-find-symbolic", "edit-find"}},
      {"folder.fill", {"folder-symbolic", "folder"}},
      {"folder", {"folder-symbolic", "folder"}},
      {"clock.fill", {"document-open-recent-symbolic", "document-open-recent"}},
      {"seal.fill", {"starred-symbolic", "starred"}},
      {"checkmark", {"object-select-symbolic", "object-select"}},
      {"checkmark.circle.fill", {"object-select-symbolic", "object-select"}},
      {"square.grid.2x2", {"view-app-grid-symbolic", "view-grid-symbolic"}},
      {"line.3.horizontal.decrease.circle.fill", {"view-filter-symbolic", "edit-find-symbolic"}},
      {"message", {"chat-message-new-symbolic", "mail-message-new-symbolic"}},
      {"envelope", {"mail-unread-symbolic", "mail-message-new-symbolic"}},
      {"eye.slash", {"view-conceal-symbolic", "view-reveal-symbolic"}},
      {"person.3", {"system-users-symbolic", "avatar-default-symbolic"}},
      {"cube", {"application-x-addon-symbolic", "package-x-generic-symbolic"}},
      {"pencil.and.outline", {"document-edit-symbolic", "edit-symbolic"}},
  };
  return table;
}

// A filled dot: the stand-in for a symbol no theme icon stands for.
QIcon dotIcon() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawEllipse(QRectF(6, 6, 20, 20));
  p.end();
  return QIcon(pm);
}

// Platforms without a desktop theme (the offscreen one) search only Qt's resources for icon
// themes: add the XDG data folders' icons and fall back to Adwaita.
void ensureIconThemes() {
  static const bool done = [] {
    QStringList paths = QIcon::themeSearchPaths();
    QStringList dataDirs;
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    dataDirs << (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : QString::fromLocal8Bit(home));
    const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
    dataDirs << (dirs.isEmpty() ? QStringLiteral("/usr/local/share:/usr/share") : QString::fromLocal8Bit(dirs))
                    .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& d : dataDirs)
      if (!paths.contains(d + QStringLiteral("/icons"))) paths << d + QStringLiteral("/icons");
    QIcon::setThemeSearchPaths(paths);
    if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("Adwaita"));
    return true;
  }();
  (void)done;
}

}  // namespace

QIcon symbolIcon(const QString& name) {
  static QHash<QString, QIcon> cache;
  if (auto it = cache.constFind(name); it != cache.constEnd()) return *it;
  QIcon icon;
  ensureIconThemes();
  for (const QString& theme : themeNames().value(name)) {
    icon = QIcon::fromTheme(theme);
    if (!icon.isNull()) break;
  }
  if (icon.isNull()) icon = dotIcon();
  cache.insert(name, icon);
  return icon;
}

}  // namespace qvn

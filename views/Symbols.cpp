#include "views/Symbols.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace qvn {
namespace {

// Symbol names of the design and the freedesktop icon names that stand for them.
const QHash<QString, QString>& themeNames() {
  static const QHash<QString, QString> names = {
      {"magnifyingglass", "edit-find"},
      {"text.magnifyingglass", "edit-find"},
      {"folder", "folder"},
      {"folder.fill", "folder"},
      {"folder.badge.plus", "folder-new"},
      {"pin.fill", "view-pin"},
      {"clock", "document-open-recent"},
      {"clock.fill", "document-open-recent"},
      {"chart.bar.fill", "view-statistics"},
      {"checkmark.circle", "emblem-ok"},
      {"exclamationmark.triangle.fill", "dialog-warning"},
      {"externaldrive.badge.xmark", "drive-harddisk"},
      {"command", "input-keyboard"},
      {"line.3.horizontal.decrease.circle", "view-filter"},
      {"arrow.left.arrow.right", "object-flip-horizontal"},
  };
  return names;
}

// A plain round mark, for a name no theme icon stands for.
QIcon fallbackIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::gray, 3));
  p.drawEllipse(QRectF(4, 4, 24, 24));
  return QIcon(pixmap);
}

}  // namespace

QIcon symbolIcon(const QString& name) {
  auto it = themeNames().find(name);
  if (it != themeNames().end()) {
    QIcon icon = QIcon::fromTheme(it.value());
    if (!icon.isNull()) return icon;
  }
  static const QIcon fallback = fallbackIcon();
  return fallback;
}

}  // namespace qvn

#pragma once
#include <QIcon>
#include <QString>
namespace qvn {
// The icon standing for a symbol name of the design ("magnifyingglass", "folder.fill", ...):
// a theme icon where a faithful one exists, else an SVG of our own; never a null icon. Right to
// left, a symbol that points along the line of reading (an arrow) is mirrored.
QIcon symbolIcon(const QString& name, Qt::LayoutDirection direction = Qt::LeftToRight);
}  // namespace qvn

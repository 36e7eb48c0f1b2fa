#pragma once
// The icons standing for the design's symbol names.

#include <QIcon>
#include <QString>

namespace qvn {

// The icon standing for a symbol name of the design ("magnifyingglass", "folder.fill", ...):
// a theme icon where a faithful one exists, else an SVG of our own; never a null icon.
QIcon symbolIcon(const QString& name);

}  // namespace qvn

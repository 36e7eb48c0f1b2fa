#pragma once
// What the headers of the home list and the results list share: one line on the window colour,
// nearly opaque so that rows scrolling under a header that stays at the top pass behind it,
// holding a symbol in a colour, a title in capitals and, after it, an optional count.

#include <QColor>
#include <QSize>
#include <QRect>
#include <QString>

#include "views/HeaderTexts.h"

class QPainter;
class QWidget;

namespace qvn::HeaderLine {

// The size the line asks for.
QSize sizeHint(const QString& title, const QString& count);
// Paints the line over `area` of `w` (whose palette and scale it takes), in `direction`, its
// texts cut and shaped once in `texts`.
void paint(QPainter& p, HeaderTexts& texts, const QRect& area, const QWidget* w, Qt::LayoutDirection direction,
           const QString& symbol, const QColor& symbolColor, const QString& title, const QString& count);

}  // namespace qvn::HeaderLine

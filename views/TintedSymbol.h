#pragma once
// A design symbol drawn in one colour, as the views draw their symbols over text.

#include <QColor>
#include <QPixmap>
#include <QString>

namespace qvn {

// The symbol `name` (see symbolIcon) as a square pixmap of `side` device-independent pixels at
// `dpr` device pixels per pixel, every visible pixel painted `color` (its alpha kept).
QPixmap tintedSymbol(const QString& name, int side, const QColor& color, qreal dpr);

}  // namespace qvn

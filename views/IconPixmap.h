#pragma once
// An icon drawn into a square of `side` device-independent pixels as QIcon::paint draws it there
// (at the size the icon has nearest, centred), kept in Qt's pixmap cache under the icon, the side,
// the device pixel ratio and the icon theme: a view that draws the same icon at every paint
// renders it once, not at every paint (a theme's SVG icon is rendered anew at each size).

#include <QIcon>
#include <QPixmap>
#include <QRect>

class QPainter;

namespace qvn {

// A null pixmap for a null icon or a side of no pixels.
QPixmap iconPixmap(const QIcon& icon, int side, qreal devicePixelRatio);

// Draws `icon` into `rect` as icon.paint(&p, rect, Qt::AlignCenter) draws it; into a square,
// from the pixmap above at the painter's device pixel ratio.
void paintIcon(QPainter& p, const QIcon& icon, const QRect& rect);

}  // namespace qvn

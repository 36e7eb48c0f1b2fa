#pragma once
// An icon drawn into a square of `side` device-independent pixels as QIcon::paint draws it there
// (at the size the icon has nearest, centred), kept in Qt's pixmap cache under the icon, the side,
// the device pixel ratio and the icon theme: a view that draws the same icon at every paint
// renders it once, not at every paint (a theme's SVG icon is rendered anew at each size).

#include <QIcon>
#include <QPixmap>

namespace qvn {

// A null pixmap for a null icon or a side of no pixels.
QPixmap iconPixmap(const QIcon& icon, int side, qreal devicePixelRatio);

}  // namespace qvn

#pragma once
// A symbol drawn as a pixmap of `pixelSize` device-independent pixels in one colour, for views
// that show a symbol in a colour other than the text colour (secondary, accent, white ...).
// Right to left, a symbol that points along the line of reading (an arrow) is mirrored.

#include <QColor>
#include <QPixmap>
#include <QString>

namespace qvn {

QPixmap symbolPixmap(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio = 1.0,
                     Qt::LayoutDirection direction = Qt::LeftToRight);

}  // namespace qvn

#pragma once
// A picture kept to be copied instead of drawn again: a transparent pixmap of `size`
// device-independent pixels at the pixel ratio `ratio`, drawn once by `draw`.

#include <QPixmap>
#include <QSizeF>

#include <functional>

class QPainter;

namespace qvn {

QPixmap drawnPicture(const QSizeF& size, qreal ratio, const std::function<void(QPainter&)>& draw);

}  // namespace qvn

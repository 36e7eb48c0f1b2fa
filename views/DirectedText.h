#pragma once
// Text drawn in the writing direction of the widget it belongs to, so that a mixed text such
// as "PDF فقط" reads in the interface's order; centred in its box.

#include <QRectF>
#include <QString>

#include "views/ShapedText.h"

class QPainter;

namespace qvn {

void drawDirectedText(QPainter& p, const QRectF& box, const ShapedText& text, Qt::LayoutDirection direction);

}  // namespace qvn

/*
 * Hands the shaped text to its own draw with an option that centres it, sets the direction and
 * forbids wrapping.
 */
#include "views/DirectedText.h"

#include <QPainter>
#include <QTextOption>

namespace qvn {

void drawDirectedText(QPainter& p, const QRectF& box, const ShapedText& text, Qt::LayoutDirection direction) {
  QTextOption option(Qt::AlignCenter);
  option.setTextDirection(direction);
  option.setWrapMode(QTextOption::NoWrap);
  text.draw(p, box, option);
}

}  // namespace qvn

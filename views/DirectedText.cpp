#include "views/DirectedText.h"

#include <QPainter>
#include <QTextOption>

namespace qvn {

void drawDirectedText(QPainter& p, const QRectF& box, const QString& text, Qt::LayoutDirection direction) {
  QTextOption option(Qt::AlignCenter);
  option.setTextDirection(direction);
  option.setWrapMode(QTextOption::NoWrap);
  p.drawText(box, text, option);
}

}  // namespace qvn

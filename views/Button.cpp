#include "views/Button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace qvn {

Button::Button(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void Button::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  p.setLayoutDirection(layoutDirection());
  QStyleOptionButton option;
  initStyleOption(&option);
  p.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace qvn

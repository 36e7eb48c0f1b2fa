#include "views/Button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace qvn {

Button::Button(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  // Where a row is short of room, the buttons give up the added room before anything else.
  setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

QSize Button::sizeHint() const { return QPushButton::sizeHint() + QSize(2 * kTitleRoom, 0); }

QSize Button::minimumSizeHint() const { return QPushButton::sizeHint(); }

void Button::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  p.setLayoutDirection(layoutDirection());
  QStyleOptionButton option;
  initStyleOption(&option);
  p.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace qvn

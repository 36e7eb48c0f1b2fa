/*
 * Replaces the check box's painting with one drawControl call, made after the painter has taken
 * the widget's own layout direction.
 */
#include "views/Switch.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace qvn {

Switch::Switch(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

void Switch::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  p.setLayoutDirection(layoutDirection());
  QStyleOptionButton option;
  initStyleOption(&option);
  p.drawControl(QStyle::CE_CheckBox, option);
}

}  // namespace qvn

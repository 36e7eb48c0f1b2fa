#pragma once
// One row of a list as the list paints it now (hover and selection included), on the list's
// window colour, at the list's scale.

#include <QImage>
#include <QPainter>

#include "views/RowDelegate.h"
#include "views/RowListView.h"

namespace qvn::test {

inline QImage rowImage(const RowListView& list, int row) {
  QStyleOptionViewItem option = list.optionFor(row);
  const qreal dpr = list.devicePixelRatioF();
  QImage image((QSizeF(option.rect.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(list.palette().color(QPalette::Window));
  option.rect.moveTopLeft(QPoint(0, 0));
  QPainter p(&image);
  list.rowDelegate().paint(&p, option, list.model()->index(row, 0));
  return image;
}

}  // namespace qvn::test

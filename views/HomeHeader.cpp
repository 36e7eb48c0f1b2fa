/*
 * A widget holding one section's title and symbol, with its size taken from HeaderLine. The size
 * hint depends on the title, so setTitle() announces new geometry as well as repainting.
 */
#include "views/HomeHeader.h"

#include <QPainter>

#include "views/HeaderLine.h"
#include "views/Style.h"

namespace qvn {

HomeHeader::HomeHeader(QString title, QString symbol, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), symbol_(std::move(symbol)) {
  setAutoFillBackground(false);
}

void HomeHeader::setTitle(QString title) {
  if (title == title_) return;
  title_ = std::move(title);
  updateGeometry();
  update();
}

QSize HomeHeader::sizeHint() const { return HeaderLine::sizeHint(title_, {}); }

void HomeHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  HeaderLine::paint(p, *this, symbol_, style::blue(), title_, {});
}

}  // namespace qvn

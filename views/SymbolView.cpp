/*
 * Shows one symbol in a widget of fixed size. Each paint asks for the colour and screen scale
 * afresh, and symbolPixmap draws or recalls the picture.
 */
#include "views/SymbolView.h"

#include <QPainter>

#include "views/SymbolPixmap.h"

namespace qvn {

SymbolView::SymbolView(QString name, int pixelSize, ColorOf color, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pixelSize_(pixelSize), color_(std::move(color)) {
  setFixedSize(sizeHint());
  // Clicks pass through to the widget underneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  // The size depends only on pixelSize_, so a repaint is enough.
  update();
}

QSize SymbolView::sizeHint() const { return {pixelSize_, pixelSize_}; }

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QPixmap pm = symbolPixmap(name_, pixelSize_, color_(this), devicePixelRatioF(), layoutDirection());
  QRect target(QPoint(0, 0), QSize(pixelSize_, pixelSize_));
  target.moveCenter(rect().center());
  p.drawPixmap(target, pm);
}

}  // namespace qvn

#include "views/Spinner.h"

#include <QPainter>
#include <QTimerEvent>

#include "views/Style.h"

namespace qvn {
namespace {

constexpr int kFrameMs = 50;     // one step of the turn
constexpr int kStepDegrees = 30; // 12 steps a turn, 0.6 s
constexpr int kArcDegrees = 270;
constexpr qreal kPen = 2;

}  // namespace

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize Spinner::sizeHint() const { return {kSize, kSize}; }

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(style::secondary(this), kPen);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  const QRectF r = QRectF(rect()).adjusted(kPen, kPen, -kPen, -kPen);
  // Qt counts sixteenths of a degree, anticlockwise from three o'clock; the arc turns clockwise.
  p.drawArc(r, -angle_ * 16, kArcDegrees * 16);
}

void Spinner::showEvent(QShowEvent* event) {
  timer_.start(kFrameMs, this);
  QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

void Spinner::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_.timerId()) return QWidget::timerEvent(event);
  angle_ = (angle_ + kStepDegrees) % 360;
  update();
}

}  // namespace qvn

#include "shell/SearchPanel.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QSizeGrip>
#include <QVBoxLayout>

#include "platform/Trace.h"
#include "shell/PanelPlacement.h"
#include "shell/RoundedFill.h"

namespace qvn {
namespace {

// Corner radius of the panel's fill, in device-independent pixels.
constexpr qreal kCornerRadius = 12;
// Opacity of the fill (0-255): the window colour, slightly see-through.
constexpr int kFillAlpha = 242;
// Room between the fill's edge and the content.
constexpr int kInset = 8;

}  // namespace

SearchPanel::SearchPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setObjectName("SearchPanel");
  setWindowTitle("Quarvelin");
  setMinimumSize(PanelPlacement::kMinimumSize);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kInset, kInset, kInset, kInset);
  outer->setSpacing(0);
  host_ = new QWidget(this);
  host_->setObjectName("SearchPanelContent");
  hostLayout_ = new QVBoxLayout(host_);
  hostLayout_->setContentsMargins(0, 0, 0, 0);
  hostLayout_->setSpacing(0);
  outer->addWidget(host_, 1);

  grip_ = new QSizeGrip(this);
  grip_->resize(grip_->sizeHint());
  connect(qApp, &QApplication::focusChanged, this, &SearchPanel::keepFieldFocus);
}

void SearchPanel::keepFieldFocus(QWidget* old, QWidget* now) {
  // Typing always goes to the search field: nothing else of the panel keeps the keyboard, not
  // even after a click (a scroll area takes a click's focus for itself or its buttons). The
  // widget that took it never takes it again.
  if (!now || now == this || !isAncestorOf(now) || qobject_cast<QLineEdit*>(now)) return;
  now->setFocusPolicy(Qt::NoFocus);
  auto* field = qobject_cast<QLineEdit*>(old);
  if (!field || !isAncestorOf(field)) field = findChild<QLineEdit*>();
  if (field) field->setFocus(Qt::OtherFocusReason);
}

SearchPanel::~SearchPanel() {
  // Focus moves while the widgets go: not to be seen by a panel that is half gone.
  if (qApp) disconnect(qApp, nullptr, this, nullptr);
}

void SearchPanel::setContent(QWidget* view) {
  if (content_ == view) return;
  if (content_) {
    hostLayout_->removeWidget(content_);
    delete content_;
  }
  content_ = view;
  if (view) hostLayout_->addWidget(view, 1);
}

bool SearchPanel::event(QEvent* event) {
  if (event->type() != QEvent::UpdateRequest || !Trace::on()) return QWidget::event(event);
  // A frame: the widgets marked dirty are painted into the window's buffer, which is flushed.
  const double start = Trace::now();
  const bool done = QWidget::event(event);
  Trace::line("frame start=%.6f", start);
  return done;
}

void SearchPanel::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  QColor fill = palette().color(QPalette::Window);
  fill.setAlpha(kFillAlpha);
  QColor edge = palette().color(QPalette::WindowText);
  edge.setAlpha(40);
  // A change inside the panel repaints its own rectangles of the fill, not the whole shape. The
  // window is translucent: its region was cleared just before.
  background_.paint(
      p, event->region(), rect(), kCornerRadius, 1, fill, edge.rgba(),
      [&](QPainter& shape) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
        shape.fillPath(path, fill);
        shape.setPen(QPen(edge, 1));
        shape.drawPath(path);
      },
      RoundedFill::Ground::cleared);
}

void SearchPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) emit deactivated();
}

void SearchPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  grip_->move(width() - grip_->width(), height() - grip_->height());
  grip_->raise();
  emit resized(event->size());
}

void SearchPanel::mousePressEvent(QMouseEvent* event) {
  // A press on the background (the views take the presses on their own controls) moves the
  // panel through the window system.
  if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

}  // namespace qvn

/*
 * Turns pointer events into calls on the hooks of the derived row. A left press stores its
 * position and selects, a move far enough from there starts the drag, and a release or a new
 * identity forgets the press.
 */
#include "views/FileRow.h"

#include <QApplication>
#include <QMouseEvent>

#include "views/FileDrag.h"

namespace qvn {

FileRow::FileRow(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  newIdentity();
}

FileRow::~FileRow() = default;

void FileRow::newIdentity() {
  hover_ = std::make_unique<Box<bool>>(false);
  hover_->onChange([this] { update(); });
  pressAt_.reset();
}

void FileRow::enterEvent(QEnterEvent* event) {
  hover_->setValue(true);
  QWidget::enterEvent(event);
}

void FileRow::leaveEvent(QEvent* event) {
  hover_->setValue(false);
  QWidget::leaveEvent(event);
}

void FileRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressAt_ = event->position().toPoint();
    select();
  }
  QWidget::mousePressEvent(event);
}

void FileRow::mouseMoveEvent(QMouseEvent* event) {
  if (!pressAt_ || !(event->buttons() & Qt::LeftButton)) return;
  if ((event->position().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
  // Cleared before the drag runs its own event loop, so that later moves cannot start a second
  // one.
  pressAt_.reset();
  FileDrag::start(this, dragPath(), dragPicture());
}

void FileRow::mouseReleaseEvent(QMouseEvent* event) {
  pressAt_.reset();
  QWidget::mouseReleaseEvent(event);
}

// The base handler, which would call mousePressEvent, is left out, so the second press neither
// selects again nor prepares a drag.
void FileRow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) open();
}

}  // namespace qvn

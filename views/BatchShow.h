#pragma once
// Shows the children of a container as one. Qt asks the X server where the pointer is (a round
// trip, which takes milliseconds while the server is busy drawing) each time it shows a child
// of a window the pointer is over, to send enter and leave events. While the container is
// hidden, showing and hiding its children costs nothing of the kind; the container shows again
// when the batch ends, with one such question for all of them. A container hidden already is
// left as it is.

#include <QPointer>
#include <QWidget>

namespace qvn {

class BatchShow {
 public:
  explicit BatchShow(QWidget* container) {
    if (container && container->isVisible()) {
      container_ = container;
      container->hide();
    }
  }
  ~BatchShow() {
    if (container_) container_->show();
  }
  BatchShow(const BatchShow&) = delete;
  BatchShow& operator=(const BatchShow&) = delete;

 private:
  QPointer<QWidget> container_;
};

}  // namespace qvn

#pragma once
// A small spinning progress indicator: an arc turning in the secondary text colour while the
// view is shown. Shows no progress of its own; its owner shows and hides it.

#include <QBasicTimer>
#include <QWidget>

namespace qvn {

class Spinner final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 16;

  explicit Spinner(QWidget* parent = nullptr);

  // Whether the arc is turning (only while shown).
  bool spinning() const { return timer_.isActive(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  QBasicTimer timer_;
  int angle_ = 0;
};

}  // namespace qvn

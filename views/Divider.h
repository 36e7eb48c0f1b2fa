#pragma once
// A hairline between two parts of a view, in the text colour at a separator's strength times
// `opacity`.

#include <QWidget>

namespace qvn {

class Divider final : public QWidget {
  Q_OBJECT

 public:
  explicit Divider(Qt::Orientation orientation, qreal opacity = 0.5, QWidget* parent = nullptr);

  Qt::Orientation orientation() const { return orientation_; }
  qreal opacity() const { return opacity_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Qt::Orientation orientation_;
  qreal opacity_;
};

}  // namespace qvn

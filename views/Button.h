#pragma once
// A push button whose title is laid out in the button's own writing direction: in a
// right-to-left view a title that mixes Arabic and Latin words reads in the right order. (A
// plain push button lays its title out in the application's direction, whatever its own.)

#include <QPushButton>

namespace qvn {

class Button final : public QPushButton {
  Q_OBJECT

 public:
  explicit Button(const QString& text = QString(), QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace qvn

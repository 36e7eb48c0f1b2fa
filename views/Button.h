#pragma once
// A push button whose title is laid out in the button's own writing direction: in a
// right-to-left view a title that mixes Arabic and Latin words reads in the right order. (A
// plain push button lays its title out in the application's direction, whatever its own.) Its
// title keeps a little room on either side: the style's own sizes leave none, and the curves of
// Arabic letters would touch the frame.

#include <QPushButton>

namespace qvn {

class Button final : public QPushButton {
  Q_OBJECT

 public:
  explicit Button(const QString& text = QString(), QWidget* parent = nullptr);

  // Room added on either side of the title where the row has it; without it the button takes
  // the style's own size.
  static constexpr int kTitleRoom = 4;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace qvn

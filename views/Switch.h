#pragma once
// An on/off switch with its words beside it (a check box), whose words are laid out in the
// switch's own writing direction: in a right-to-left form a sentence that mixes Arabic and
// Latin words ("… Quarvelin …") reads in the right order. (A plain check box lays its words out
// in the application's direction, whatever its own.)

#include <QCheckBox>

namespace qvn {

class Switch final : public QCheckBox {
  Q_OBJECT

 public:
  explicit Switch(const QString& text, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace qvn

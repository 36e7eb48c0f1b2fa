#pragma once
// The small language switch of the scope bar: a globe and the name of the language it switches
// to ("ع" in English, "EN" in Arabic). Pressing it flips the interface language.

#include <QAbstractButton>

namespace qvn {

class Lang;

class LangButton final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit LangButton(Lang& lang, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  Lang& lang_;
  bool hovered_ = false;
};

}  // namespace qvn

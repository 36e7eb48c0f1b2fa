#pragma once
// One key hint of the footer: the keys in a small key cap, then what they do now.

#include <QString>
#include <QWidget>

namespace qvn {

class KeyHint final : public QWidget {
  Q_OBJECT

 public:
  // `keys` are key symbols ("⌘↩"), `text` the caption, already translated.
  KeyHint(QString keys, QString text, QWidget* parent = nullptr);

  const QString& keys() const { return keys_; }
  const QString& text() const { return text_; }
  void setText(QString text);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString keys_;
  QString text_;
};

}  // namespace qvn

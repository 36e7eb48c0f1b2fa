#pragma once
// The header of one section of the home list: the section's symbol in blue and its title in
// capitals. Drawn on the window colour, so rows scrolling under a header that stays at the top
// pass behind it.

#include <QString>
#include <QWidget>

namespace qvn {

class HomeHeader final : public QWidget {
  Q_OBJECT

 public:
  // `title` is already translated; `symbol` is a symbol name of the design.
  HomeHeader(QString title, QString symbol, QWidget* parent = nullptr);

  const QString& title() const { return title_; }
  void setTitle(QString title);
  const QString& symbol() const { return symbol_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QString symbol_;
};

}  // namespace qvn

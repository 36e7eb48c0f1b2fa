#pragma once
// A symbol of the design shown at a fixed pixel size in one of the interface's colours; the
// colour is taken from the palette at each paint, so it follows the appearance.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

namespace qvn {

class SymbolView final : public QWidget {
  Q_OBJECT

 public:
  // `color` is asked at each paint, with this view.
  using ColorOf = std::function<QColor(const QWidget*)>;
  SymbolView(QString name, int pixelSize, ColorOf color, QWidget* parent = nullptr);

  const QString& name() const { return name_; }
  void setName(const QString& name);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString name_;
  int pixelSize_;
  ColorOf color_;
};

}  // namespace qvn

#pragma once
// A check mark and a word in a colour on a tinted rounded ground (the colour at 16 %); at least
// 62 pixels wide, its content centred.

#include <QColor>
#include <QString>
#include <QWidget>

#include "views/ShapedText.h"

class QPainter;

namespace qvn {

class TickPill final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinWidth = 62;

  TickPill(QString text, QColor color, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(QString text);
  const QColor& color() const { return color_; }
  void setColor(QColor color);

  // The size a pill of `text` takes, and a pill painted into `area` (as a list's delegate draws
  // it), in the given direction.
  static QSize sizeFor(const QString& text);
  static void paint(QPainter& p, const QRect& area, const ShapedText& text, const QColor& color,
                    Qt::LayoutDirection direction);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
};

}  // namespace qvn

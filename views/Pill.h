#pragma once
// A short text in a colour on a tinted rounded ground (the colour at 16 %).

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "views/ShapedText.h"

class QPainter;

namespace qvn {

class Pill final : public QWidget {
  Q_OBJECT

 public:
  Pill(QString text, QColor color, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(QString text);
  const QColor& color() const { return color_; }
  void setColor(QColor color);

  QSize sizeHint() const override;

  // What every tinted pill shares: its font, and its ground (the colour at 16 % in a rounded
  // rectangle filling `area`).
  static QFont textFont();
  // The size a pill of `text` takes, and a pill painted into `area` (as a list's delegate
  // draws it), in the given direction.
  static QSize sizeFor(const QString& text);
  static void paint(QPainter& p, const QRect& area, const ShapedText& text, const QColor& color,
                    Qt::LayoutDirection direction);
  static void paintGround(QPainter& p, const QRect& area, const QColor& color);
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
};

}  // namespace qvn

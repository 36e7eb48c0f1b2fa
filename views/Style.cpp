#include "views/Style.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRect>
#include <QWidget>

namespace qvn::style {

namespace {

QPalette paletteOf(const QWidget* w) { return w ? w->palette() : QApplication::palette(); }

QColor withAlpha(QColor c, qreal alpha) {
  c.setAlphaF(alpha);
  return c;
}

}  // namespace

QColor blue() { return QColor::fromRgbF(0.16f, 0.56f, 0.86f); }
QColor orange() { return QColor::fromRgbF(0.93f, 0.55f, 0.10f); }
QColor slate() { return QColor::fromRgbF(0.36f, 0.42f, 0.55f); }

QColor accent(const QWidget* w) { return paletteOf(w).color(QPalette::Highlight); }
QColor primary(const QWidget* w) { return paletteOf(w).color(QPalette::WindowText); }
QColor secondary(const QWidget* w) { return withAlpha(primary(w), 0.55); }
QColor tertiary(const QWidget* w) { return withAlpha(primary(w), 0.30); }

QFont font(qreal pixelSize, QFont::Weight weight) {
  QFont f = QApplication::font();
  f.setPixelSize(qRound(pixelSize));
  f.setWeight(weight);
  return f;
}

void paintRowHighlight(QPainter& p, const QRect& row, bool selected, bool hovered, const QWidget* w) {
  QColor fill;
  if (selected) {
    fill = withAlpha(accent(w), 0.22);
  } else if (hovered) {
    fill = withAlpha(primary(w), 0.05);
  } else {
    return;
  }
  QPainterPath path;
  path.addRoundedRect(QRectF(row.adjusted(6, 0, -6, 0)), 7, 7);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(path, fill);
  p.restore();
}

}  // namespace qvn::style

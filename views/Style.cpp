/*
 * Supplies shared colours, fonts and painted shapes to the views. Apart from three fixed colours,
 * the colours come from a widget's palette, or the application's when the widget is null, and the
 * fainter ones are the same colours with their opacity scaled. Row highlights go through
 * roundedPicture(), so repeated paints of one size and colour copy a cached pixmap.
 */
#include "views/Style.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QRect>
#include <QScrollArea>
#include <QWidget>

#include "shell/Picture.h"

namespace qvn::style {
namespace {

constexpr qreal kSecondaryAlpha = 0.55;
constexpr qreal kTertiaryAlpha = 0.30;
constexpr qreal kRowRadius = 7;
constexpr int kRowInset = 6;
constexpr qreal kSelectedAlpha = 0.22;
constexpr qreal kHoverAlpha = 0.05;

QPalette paletteOf(const QWidget* w) { return w ? w->palette() : QApplication::palette(); }

QColor withAlpha(QColor c, qreal alpha) {
  // Scales the opacity the colour already has: 0.5 at a factor of 0.30 gives 0.15.
  c.setAlphaF(c.alphaF() * alpha);
  return c;
}

}  // namespace

QColor blue() { return QColor::fromRgbF(0.16f, 0.56f, 0.86f); }
QColor orange() { return QColor::fromRgbF(0.93f, 0.55f, 0.10f); }
QColor slate() { return QColor::fromRgbF(0.36f, 0.42f, 0.55f); }

// The Active group is named so that the colour stays the same when the window loses focus.
QColor accent(const QWidget* w) { return paletteOf(w).color(QPalette::Active, QPalette::Highlight); }
QColor primary(const QWidget* w) { return paletteOf(w).color(QPalette::Active, QPalette::WindowText); }
QColor secondary(const QWidget* w) { return withAlpha(primary(w), kSecondaryAlpha); }
QColor tertiary(const QWidget* w) { return withAlpha(primary(w), kTertiaryAlpha); }

QFont font(qreal pixelSize, QFont::Weight weight) {
  QFont f = QApplication::font();
  // QFont rejects pixel sizes of zero or less, hence the floor of 1.
  f.setPixelSize(qMax(1, qRound(pixelSize)));
  f.setWeight(weight);
  return f;
}

void setScrolledContent(QScrollArea& area, QWidget* content) {
  area.setWidget(content);
  // Must come after setWidget(), which would turn the fill back on.
  content->setAutoFillBackground(false);
}

void paintRowHighlight(QPainter& p, const QRect& row, bool selected, bool hovered, const QWidget* w) {
  if (!selected && !hovered) return;
  const QColor fill = selected ? withAlpha(accent(w), kSelectedAlpha) : withAlpha(primary(w), kHoverAlpha);
  const QRect r = row.adjusted(kRowInset, 0, -kRowInset, 0);
  // A row 320 wide leaves 308 to fill; one of 12 or less leaves nothing to draw.
  if (r.width() <= 0 || r.height() <= 0) return;
  p.drawPixmap(r.topLeft(), roundedPicture(r.size(), 0, kRowRadius, fill, p.device() ? p.device()->devicePixelRatioF() : 1));
}

QPixmap roundedPicture(QSize size, qreal inset, qreal radius, const QColor& fill, qreal ratio) {
  // Whatever affects the pixels must be in the key, or one shape would be served for another;
  // rgba() includes the opacity, which sets selected and hovered fills apart.
  const QString key = QStringLiteral("qvn-rounded-%1x%2-%3-%4-%5-%6")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(inset)
                          .arg(radius)
                          .arg(fill.rgba(), 0, 16)
                          .arg(ratio);
  QPixmap picture;
  // The cache may drop entries at any time, so a miss simply draws the picture again.
  if (QPixmapCache::find(key, &picture)) return picture;
  picture = drawnPicture(size, ratio, [&](QPainter& q) {
    q.setRenderHint(QPainter::Antialiasing);
    q.setPen(Qt::NoPen);
    q.setBrush(fill);
    q.drawRoundedRect(QRectF(0, 0, size.width(), size.height()).adjusted(inset, inset, -inset, -inset), radius,
                      radius);
  });
  QPixmapCache::insert(key, picture);
  return picture;
}

}  // namespace qvn::style

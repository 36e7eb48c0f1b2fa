#pragma once
#include <QColor>
#include <QFont>
#include <QPixmap>
class QPainter; class QRect; class QScrollArea; class QWidget;
namespace qvn::style {
QColor blue();     // sRGB (0.16, 0.56, 0.86): recent folders and visits
QColor orange();   // sRGB (0.93, 0.55, 0.10): logos
QColor slate();    // sRGB (0.36, 0.42, 0.55): application tags
QColor accent(const QWidget* w);     // the palette's Highlight
QColor primary(const QWidget* w);    // the palette's WindowText
QColor secondary(const QWidget* w);  // WindowText at about 55 % opacity
QColor tertiary(const QWidget* w);   // WindowText at about 30 % opacity
// The desktop's font at this pixel size (design "points" are device-independent pixels).
QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// The rows' shared highlight: a rounded rectangle of radius 7, inset 6 left and right, filled
// with the accent at opacity 0.22 when selected, else the primary colour at 0.05 when hovered.
void paintRowHighlight(QPainter& p, const QRect& row, bool selected, bool hovered, const QWidget* w);
// A picture of `size` (device-independent pixels at `ratio`) holding a rounded rectangle filled
// with `fill`, inset by `inset` on every side, its corners rounded by `radius`; drawn once per
// size, shape, colour and ratio and kept in the pixmap cache. Copying it costs a fraction of
// drawing the shape, which Qt's raster engine blends through its thread pool.
QPixmap roundedPicture(QSize size, qreal inset, qreal radius, const QColor& fill, qreal ratio);
// Gives `area` its content, which shows what lies under it: QScrollArea::setWidget fills the
// content's background, which both covers the panel's translucent ground and makes the content
// opaque to Qt, so that a change in it is painted twice in a frame (the content on its own, then
// again under the window's other changes).
void setScrolledContent(QScrollArea& area, QWidget* content);
}  // namespace qvn::style

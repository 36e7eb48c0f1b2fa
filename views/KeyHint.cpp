/*
 * Draws a key cap, a faint rounded box around the key symbols, with a caption after it. sizeHint()
 * and paintEvent() each work out the cap from the same fonts and paddings, so a change to one must
 * be made in the other, or the caption is cut or misplaced.
 */
#include "views/KeyHint.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "views/Style.h"

namespace qvn {
namespace {

constexpr int kSpacing = 4;   // between the cap and the caption
constexpr int kCapPadX = 4;
constexpr int kCapPadY = 1;
constexpr qreal kCapRadius = 3;
constexpr qreal kKeysSize = 10;
constexpr qreal kTextSize = 11;

}  // namespace

KeyHint::KeyHint(QString keys, QString text, QWidget* parent)
    : QWidget(parent), keys_(std::move(keys)), text_(std::move(text)) {
  // The layout gives the widget its size hint and neither stretches nor shrinks it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KeyHint::setText(QString text) {
  if (text == text_) return;
  text_ = std::move(text);
  // The hint depends on the caption's width, so the layout must ask for it again; a repaint alone
  // would keep the old size.
  updateGeometry();
  update();
}

QSize KeyHint::sizeHint() const {
  const QFontMetrics keys(style::font(kKeysSize, QFont::DemiBold));
  const QFontMetrics text(style::font(kTextSize));
  const int capWidth = keys.horizontalAdvance(keys_) + 2 * kCapPadX;
  const int height = std::max(keys.height() + 2 * kCapPadY, text.height());
  // Keys 14 wide and a caption 40 wide give a cap of 14 + 2 * 4 = 22 and a width of 22 + 4 + 40 =
  // 66.
  return {capWidth + kSpacing + text.horizontalAdvance(text_), height};
}

void KeyHint::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFont keysFont = style::font(kKeysSize, QFont::DemiBold);
  const QFontMetrics keys(keysFont);
  const int capWidth = keys.horizontalAdvance(keys_) + 2 * kCapPadX;
  const int capHeight = keys.height() + 2 * kCapPadY;
  const QRect cap(0, (height() - capHeight) / 2, capWidth, capHeight);
  const QRect caption(capWidth + kSpacing, 0, width() - capWidth - kSpacing, height());
  // Mirrored in a right-to-left layout: a cap 22 wide in a widget of 66 moves from x = 0 to x =
  // 44.
  const QRect capShown = QStyle::visualRect(layoutDirection(), rect(), cap);

  QColor fill = style::primary(this);
  fill.setAlphaF(0.08f);
  QPainterPath path;
  path.addRoundedRect(QRectF(capShown), kCapRadius, kCapRadius);
  p.fillPath(path, fill);
  p.setPen(style::secondary(this));
  p.setFont(keysFont);
  // Key symbols read the same in both directions.
  p.setLayoutDirection(Qt::LeftToRight);
  p.drawText(capShown, Qt::AlignCenter | Qt::TextSingleLine, keys_);
  p.setLayoutDirection(layoutDirection());
  p.setFont(style::font(kTextSize));
  p.drawText(QStyle::visualRect(layoutDirection(), rect(), caption),
             Qt::AlignVCenter | QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) | Qt::TextSingleLine,
             text_);
}

}  // namespace qvn

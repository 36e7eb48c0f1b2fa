/*
 * Measures and paints one header line: symbol, title, then an optional count right after the
 * title. paint() works out its rectangles as if the line ran left to right and mirrors each within
 * the area when drawing, so one set of sums serves both directions. The count takes its width
 * first and the title is cut to what remains. The cut and shaped texts come from the caller's
 * HeaderTexts, which keeps them from one frame to the next.
 */
#include "views/HeaderLine.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QWidget>

#include "views/Style.h"
#include "views/SymbolPixmap.h"
#include "views/TextAdvance.h"

namespace qvn::HeaderLine {
namespace {

constexpr int kPadX = 18;      // left and right
constexpr int kPadY = 6;       // top and bottom
constexpr int kSpacing = 6;    // between symbol, title and count
constexpr qreal kFontSize = 11;
constexpr qreal kGround = 0.96;  // the regular material: the window colour, nearly opaque

QFont titleFont() { return style::font(kFontSize, QFont::Bold); }

}  // namespace

QSize sizeHint(const QString& title, const QString& count) {
  const QFontMetrics fm(titleFont());
  // Asks for the title uncut. With a font height of 14 and a title 50 wide this is 36 + 14 + 6 +
  // 50 = 106; a count adds its advance and another 6.
  int w = 2 * kPadX + fm.height() + kSpacing + fm.horizontalAdvance(title.toUpper());
  if (!count.isEmpty()) w += kSpacing + QFontMetrics(style::font(kFontSize)).horizontalAdvance(count);
  return {w, 2 * kPadY + fm.height()};
}

void paint(QPainter& p, HeaderTexts& texts, const QRect& area, const QWidget* w, Qt::LayoutDirection direction,
           const QString& symbol, const QColor& symbolColor, const QString& title, const QString& count) {
  QColor fill = (w ? w->palette() : QPalette()).color(QPalette::Window);
  fill.setAlphaF(kGround);
  p.fillRect(area, fill);

  const Qt::LayoutDirection dir = direction;
  // The painter is not saved here: its direction, font and pen stay as this function leaves them.
  p.setLayoutDirection(dir);
  const Qt::Alignment leading = QStyle::visualAlignment(dir, Qt::AlignLeft);
  const QFont font = titleFont();
  const QFontMetrics fm(font);
  const QFont countFont = style::font(kFontSize);
  const int iconSize = fm.height() - 2;
  // Logical rectangles (left to right), mirrored when drawn.
  const QRect content = area.adjusted(kPadX, kPadY, -kPadX, -kPadY);
  const QRect iconRect(content.left(), content.center().y() - iconSize / 2, iconSize, iconSize);
  // QRect::right() is the last pixel inside the rectangle, hence the + 1 here and in the sums
  // below.
  const int textLeft = iconRect.right() + 1 + kSpacing;
  const int countWidth = count.isEmpty() ? 0 : TextAdvance::of(countFont, count);
  // In an area 300 wide at x 0, with a font height of 14 and a count 20 wide, the text starts at
  // 36 and the title gets 282 - 36 - 26 = 220. An area too narrow gives 0, not a negative width.
  const int titleRoom = std::max(0, content.right() + 1 - textLeft - (countWidth > 0 ? countWidth + kSpacing : 0));
  const HeaderTexts::Title& shown = texts.title(font, title, titleRoom);
  // No wider than the cut title plus one spare pixel, so that the count follows the title closely
  // instead of standing at the far edge.
  const QRect titleRect(textLeft, content.top(), std::min(titleRoom, shown.width + 1), content.height());

  // In a right-to-left line the icon at 18 to 29 of an area 300 wide lands at 270 to 281, the same
  // 18 pixels from the other edge.
  p.drawPixmap(QStyle::visualRect(dir, area, iconRect),
               symbolPixmap(symbol, iconSize, symbolColor, p.device()->devicePixelRatioF(), dir));
  p.setFont(font);
  p.setPen(style::secondary(w));
  shown.shown.draw(p, QStyle::visualRect(dir, area, titleRect), Qt::AlignVCenter | leading | Qt::TextSingleLine);
  if (countWidth > 0) {
    const QRect countRect(titleRect.right() + 1 + kSpacing, content.top(), countWidth, content.height());
    p.setFont(countFont);
    p.setPen(style::tertiary(w));
    texts.count(count).draw(p, QStyle::visualRect(dir, area, countRect), Qt::AlignVCenter | leading | Qt::TextSingleLine);
  }
}

}  // namespace qvn::HeaderLine

#include "views/HomeHeader.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include "views/Style.h"
#include "views/Symbols.h"

namespace qvn {
namespace {

constexpr int kPadX = 18;      // left and right
constexpr int kPadY = 6;       // top and bottom
constexpr int kSpacing = 6;    // between symbol and title
constexpr qreal kFontSize = 11;

// The icon drawn in one colour (its shape as a mask).
QPixmap tinted(const QIcon& icon, int size, qreal dpr, const QColor& colour) {
  QPixmap pixmap = icon.pixmap(QSize(size, size), dpr);
  QPainter p(&pixmap);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(pixmap.rect(), colour);
  return pixmap;
}

}  // namespace

HomeHeader::HomeHeader(QString title, QString symbol, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), symbol_(std::move(symbol)) {
  setAutoFillBackground(false);
}

void HomeHeader::setTitle(QString title) {
  if (title == title_) return;
  title_ = std::move(title);
  updateGeometry();
  update();
}

QSize HomeHeader::sizeHint() const {
  QFontMetrics fm(style::font(kFontSize, QFont::Bold));
  return {2 * kPadX + fm.height() + kSpacing + fm.horizontalAdvance(title_.toUpper()), 2 * kPadY + fm.height()};
}

void HomeHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The regular material: the window colour, nearly opaque.
  QColor fill = palette().color(QPalette::Window);
  fill.setAlphaF(0.96f);
  p.fillRect(rect(), fill);

  const QFont font = style::font(kFontSize, QFont::Bold);
  const QFontMetrics fm(font);
  const int iconSize = fm.height() - 2;
  const QRect content = rect().adjusted(kPadX, kPadY, -kPadX, -kPadY);
  QRect iconRect(content.left(), content.center().y() - iconSize / 2, iconSize, iconSize);
  QRect textRect(iconRect.right() + 1 + kSpacing, content.top(), content.right() - iconRect.right() - kSpacing,
                 content.height());
  iconRect = QStyle::visualRect(layoutDirection(), rect(), iconRect);
  textRect = QStyle::visualRect(layoutDirection(), rect(), textRect);

  p.drawPixmap(iconRect, tinted(symbolIcon(symbol_), iconSize, devicePixelRatioF(), style::blue()));
  p.setFont(font);
  p.setPen(style::secondary(this));
  p.drawText(textRect, Qt::AlignVCenter | QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) | Qt::TextSingleLine,
             fm.elidedText(title_.toUpper(), Qt::ElideRight, textRect.width()));
}

}  // namespace qvn

/*
 * Paints a compact button by hand and turns its click into a flip of the shared language setting.
 * The constructor picks the label from the language in force at that moment and nothing here
 * changes it later, so a switch shows only in a newly built button. sizeHint() and paintEvent()
 * add up the same globe, gap and text width and have to stay in step.
 */
#include "views/LangButton.h"

#include <QPainter>
#include <QTextOption>

#include "engine/Lang.h"
#include "views/Style.h"
#include "views/SymbolPixmap.h"

namespace qvn {
namespace {

constexpr int kGlobeSize = 13;
constexpr qreal kTextSize = 12;
constexpr int kSpacing = 3;
constexpr int kPadX = 4;
constexpr int kPadY = 3;
constexpr qreal kHoverAlpha = 0.08;

}  // namespace

LangButton::LangButton(Lang& lang, QWidget* parent) : QAbstractButton(parent), lang_(lang) {
  // Label and help stay as written in both languages.
  setText(lang_.ar() ? QStringLiteral("EN") : QStringLiteral("ع"));
  setToolTip(lang_.ar() ? QStringLiteral("Switch to English · التبديل إلى الإنجليزية")
                        : QStringLiteral("التبديل إلى العربية · Switch to Arabic"));
  setFont(style::font(kTextSize, QFont::DemiBold));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this] { lang_.setAr(!lang_.ar()); });
}

QSize LangButton::sizeHint() const {
  QFontMetrics fm(font());
  int w = kPadX + kGlobeSize + kSpacing + fm.horizontalAdvance(text()) + kPadX;
  int h = qMax(kGlobeSize, fm.height()) + 2 * kPadY;
  return {w, h};
}

void LangButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void LangButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void LangButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hovered_ || isDown()) {
    QColor bg = style::primary(this);
    bg.setAlphaF(kHoverAlpha);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(rect()), 5, 5);
  }
  QColor fg = style::primary(this);
  QFontMetrics fm(font());
  int textW = fm.horizontalAdvance(text());
  int contentW = kGlobeSize + kSpacing + textW;
  // Centres globe and label as one block, then mirrors it by hand for right to left. With a text
  // 15 wide the button is 39 wide and x is 4: the globe starts at 4 and the label at 20, or,
  // mirrored, the globe at 22 and the label at 4.
  int x = (width() - contentW) / 2;
  bool rtl = layoutDirection() == Qt::RightToLeft;
  QRect globe(rtl ? width() - x - kGlobeSize : x, (height() - kGlobeSize) / 2, kGlobeSize, kGlobeSize);
  // QRect::right() is the last column inside the globe, hence the + 1.
  QRect label(rtl ? globe.left() - kSpacing - textW : globe.right() + 1 + kSpacing, 0, textW, height());
  p.drawPixmap(globe, symbolPixmap(QStringLiteral("globe"), kGlobeSize, fg, devicePixelRatioF()));
  p.setPen(fg);
  QTextOption option(Qt::AlignCenter);
  option.setTextDirection(layoutDirection());
  p.drawText(QRectF(label), text(), option);
}

}  // namespace qvn

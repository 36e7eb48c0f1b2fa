/*
 * Draws one search scope as a capsule button and sizes it to its title. A click only passes the
 * scope to the model: the fill, the symbol, the tooltip and the dimming come from the copies that
 * refresh() takes, so refresh() has to run again once the model's selection or the scope's
 * description has changed. sizeHint(), shownTitle() and paintEvent() count the same paddings,
 * symbol and gap, and must be changed together.
 */
#include "views/ScopePill.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>
#include <QPainterPath>
#include <QTextOption>

#include "engine/PlatformWords.h"
#include "shell/SearchModel.h"
#include "views/QtText.h"
#include "views/Style.h"
#include "views/SymbolPixmap.h"

namespace qvn {
namespace {

constexpr qreal kFontSize = 12;
constexpr int kSymbolSize = 12;
constexpr int kSpacing = 4;
constexpr int kPadX = 9;
constexpr int kPadY = 4;
constexpr qreal kOffFill = 0.08;
// Pills up to this number can be chosen with the Command key.
constexpr int kLastShortcut = 9;

}  // namespace

ScopePill::ScopePill(SearchModel& model, SearchScope scope, int number, QWidget* parent)
    : QAbstractButton(parent), model_(model), scope_(std::move(scope)), number_(number) {
  setFont(style::font(kFontSize, QFont::Medium));
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] { model_.setScope(scope_); });
  refresh();
}

void ScopePill::refresh() {
  info_ = model_.scopeInfo(scope_);
  selected_ = model_.scope() == scope_;
  setText(qstr(info_.title));
  QString help = qstr(info_.help);
  // Pill 3 gets the keys for "⌘3" in brackets after its help text; pill 10 gets the help text
  // alone.
  if (number_ >= 1 && number_ <= kLastShortcut)
    help += QStringLiteral("  (%1)").arg(qstr(leftToRight(PlatformWords::keys("⌘" + std::to_string(number_)))));
  setToolTip(help);
  setEnabled(info_.available);
  // The new title may be longer or shorter, so the layout has to ask sizeHint() again.
  updateGeometry();
  update();
}

QString ScopePill::symbolName() const {
  return selected_ ? QStringLiteral("checkmark") : qstr(info_.symbol);
}

QSize ScopePill::sizeHint() const {
  QFontMetrics fm(font());
  // The text's exact width, rounded up: the whole-pixel advance may fall short of it by a
  // fraction, and the title would then be cut though it fits.
  const int textWidth = qCeil(QFontMetricsF(font()).horizontalAdvance(text()));
  // The fixed parts take 9 + 12 + 4 + 9 = 34 pixels, so a title 50 wide asks for 84. Above 186 the
  // cap of 220 holds and shownTitle() cuts the title.
  int w = kPadX + kSymbolSize + kSpacing + textWidth + kPadX;
  int h = qMax(kSymbolSize, fm.height()) + 2 * kPadY;
  return {qMin(w, kMaxWidth), h};
}

QString ScopePill::shownTitle() const {
  const int textRoom = width() - 2 * kPadX - kSymbolSize - kSpacing;
  return QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, qMax(0, textRoom));
}

void ScopePill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity());
  QColor fill = selected_ ? style::accent(this) : style::primary(this);
  // Scales the alpha the colour already has, so a translucent text colour gives a fainter fill
  // still.
  if (!selected_) fill.setAlphaF(fill.alphaF() * kOffFill);
  QColor fg = selected_ ? QColor(Qt::white) : style::primary(this);
  p.drawPixmap(0, 0, style::roundedPicture(size(), 0, height() / 2.0, fill, devicePixelRatioF()));

  bool rtl = layoutDirection() == Qt::RightToLeft;
  int textRoom = width() - 2 * kPadX - kSymbolSize - kSpacing;
  QString shown = shownTitle();
  // Mirrored by hand: left to right the symbol starts at 9 and the label at 25; right to left the
  // symbol ends 9 short of the right edge and the label starts at 9.
  QRect symbol(rtl ? width() - kPadX - kSymbolSize : kPadX, (height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize);
  QRect label(rtl ? kPadX : symbol.right() + 1 + kSpacing, 0, qMax(0, textRoom), height());
  p.drawPixmap(symbol, symbolPixmap(symbolName(), kSymbolSize, fg, devicePixelRatioF(), layoutDirection()));
  p.setPen(fg);
  QTextOption option(Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft));
  option.setTextDirection(layoutDirection());
  option.setWrapMode(QTextOption::NoWrap);
  p.drawText(QRectF(label), shown, option);
}

}  // namespace qvn

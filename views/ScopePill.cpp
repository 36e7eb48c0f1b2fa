#include "views/ScopePill.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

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
  if (number_ >= 1 && number_ <= kLastShortcut) help += QStringLiteral("  (⌘%1)").arg(number_);
  setToolTip(help);
  setEnabled(info_.available);
  updateGeometry();
  update();
}

QString ScopePill::symbolName() const {
  return selected_ ? QStringLiteral("checkmark") : qstr(info_.symbol);
}

QSize ScopePill::sizeHint() const {
  QFontMetrics fm(font());
  int w = kPadX + kSymbolSize + kSpacing + fm.horizontalAdvance(text()) + kPadX;
  int h = qMax(kSymbolSize, fm.height()) + 2 * kPadY;
  return {qMin(w, kMaxWidth), h};
}

void ScopePill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity());
  QRectF r = QRectF(rect());
  qreal radius = r.height() / 2;
  QColor fill = selected_ ? style::accent(this) : style::primary(this);
  if (!selected_) fill.setAlphaF(fill.alphaF() * kOffFill);
  QColor fg = selected_ ? QColor(Qt::white) : style::primary(this);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(r, radius, radius);

  bool rtl = layoutDirection() == Qt::RightToLeft;
  QFontMetrics fm(font());
  int textRoom = width() - 2 * kPadX - kSymbolSize - kSpacing;
  QString shown = fm.elidedText(text(), Qt::ElideRight, qMax(0, textRoom));
  QRect symbol(rtl ? width() - kPadX - kSymbolSize : kPadX, (height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize);
  QRect label(rtl ? kPadX : symbol.right() + 1 + kSpacing, 0, qMax(0, textRoom), height());
  p.drawPixmap(symbol, symbolPixmap(symbolName(), kSymbolSize, fg, devicePixelRatioF()));
  p.setPen(fg);
  QTextOption option(Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft));
  option.setTextDirection(layoutDirection());
  option.setWrapMode(QTextOption::NoWrap);
  p.drawText(QRectF(label), shown, option);
}

}  // namespace qvn

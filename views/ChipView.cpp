#include "views/ChipView.h"

#include <QFontMetrics>
#include <QPainter>

#include "engine/Lang.h"
#include "views/DirectedText.h"
#include "views/Style.h"
#include "views/SymbolPixmap.h"
#include "views/TextAdvance.h"

namespace qvn {

namespace {

QFont titleFont() { return style::font(12, QFont::Medium); }

// The desktop fonts' digits are of equal width already; Qt 6.4 cannot ask for tabular figures.
QFont countFont() { return style::font(11); }

QColor faded(QColor c, qreal alpha) {
  c.setAlphaF(c.alphaF() * alpha);
  return c;
}

}  // namespace

ChipView::ChipView(Fields fields, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), fields_(std::move(fields)), action_(std::move(action)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setText(fields_.title);
  keepTexts();
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) action_();
  });
}

void ChipView::setFields(Fields fields) {
  const bool sameIcon = fields.icon.has_value() == fields_.icon.has_value() &&
                        (!fields.icon || fields.icon->cacheKey() == fields_.icon->cacheKey());
  if (fields.title == fields_.title && fields.count == fields_.count && fields.on == fields_.on &&
      fields.symbol == fields_.symbol && fields.color == fields_.color && sameIcon)
    return;  // nothing to draw again: a new result leaves most chips as they were
  const QSize before = sizeHint();
  fields_ = std::move(fields);
  setText(fields_.title);
  keepTexts();
  // A new count of as many digits keeps the chip's size and its neighbours' places.
  if (sizeHint() != before) updateGeometry();
  update();
}

void ChipView::setOpacity(qreal opacity) {
  if (opacity == opacity_) return;
  opacity_ = opacity;
  update();
}

QString ChipView::countText() const {
  if (!fields_.count) return QString();
  QString text = QString::fromStdString(qvn::countText(*fields_.count));
  // The interface shows Latin digits in both languages, whatever digits the number locale uses.
  for (QChar& c : text)
    if (c.isDigit() && c.unicode() > 0x7f) c = QChar(u'0' + c.digitValue());
  return text;
}

void ChipView::keepTexts() {
  // A new count mostly leaves the title as it was, shaped.
  if (title_.text() != fields_.title || title_.isEmpty()) title_ = ShapedText(fields_.title);
  const QString count = countText();
  if (count_.text() != count || count.isEmpty()) count_ = ShapedText(count);
}

QSize ChipView::sizeHint() const {
  const QFontMetrics title(titleFont());
  const QFontMetrics count(countFont());
  const bool showIcon = fields_.icon && !fields_.on;
  int w = kPadX * 2 + (showIcon ? kIconSide : kSymbolSide) + kSpacing + TextAdvance::of(titleFont(), title_.text());
  int h = std::max({showIcon ? kIconSide : kSymbolSide, title.height(), count.height()});
  if (fields_.count) w += kSpacing + TextAdvance::of(countFont(), count_.text());
  return {w, h + kPadY * 2};
}

void ChipView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  const bool on = fields_.on;
  const qreal radius = (height() - 1) / 2.0;
  p.drawPixmap(0, 0, style::roundedPicture(size(), 0.5, radius, on ? fields_.color : faded(style::primary(this), 0.07),
                                           devicePixelRatioF()));

  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // Places a piece laid out from the leading edge at `x` with width `w`.
  auto place = [&](int x, int w, int h) {
    const int y = (height() - h) / 2;
    return QRect(rtl ? width() - x - w : x, y, w, h);
  };
  const qreal dpr = devicePixelRatioF();
  int x = kPadX;
  if (fields_.icon && !on) {
    const QRect r = place(x, kIconSide, kIconSide);
    fields_.icon->paint(&p, r);
    x += kIconSide;
  } else {
    const QRect r = place(x, kSymbolSide, kSymbolSide);
    const QString name = on ? QStringLiteral("checkmark.circle.fill") : fields_.symbol;
    p.drawPixmap(r, symbolPixmap(name, kSymbolSide, on ? QColor(Qt::white) : fields_.color, dpr, layoutDirection()));
    x += kSymbolSide;
  }
  x += kSpacing;

  const int tw = TextAdvance::of(titleFont(), title_.text());
  p.setFont(titleFont());
  p.setPen(on ? QColor(Qt::white) : style::primary(this));
  drawDirectedText(p, place(x, tw, height()), title_, layoutDirection());
  x += tw;

  if (fields_.count) {
    x += kSpacing;
    const int cw = TextAdvance::of(countFont(), count_.text());
    p.setFont(countFont());
    p.setPen(on ? faded(Qt::white, 0.85) : style::secondary(this));
    drawDirectedText(p, place(x, cw, height()), count_, layoutDirection());
  }
}

}  // namespace qvn

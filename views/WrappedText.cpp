/*
 * Wraps, measures and paints the text through QTextLayout. Setters and font or direction changes
 * only drop the kept results with forget(); the next measurement or paint makes them again through
 * laidOut(), which holds one width at a time. Where the size may change, forget() comes before
 * updateGeometry(), so that layouts asking again get fresh numbers.
 */
#include "views/WrappedText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

namespace qvn {

// Defined here because the header only declares QTextLayout, and deleting the one held in laid_
// needs the full type.
WrappedText::~WrappedText() = default;

WrappedText::WrappedText(QFont font, ColorOf color, int maxLines, QWidget* parent)
    : QWidget(parent), color_(std::move(color)), maxLines_(maxLines) {
  setFont(font);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Tells layouts to ask heightForWidth(), in agreement with hasHeightForWidth().
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WrappedText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  forget();
  updateGeometry();
  update();
}

void WrappedText::setLink(bool link) {
  link_ = link;
  setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void WrappedText::setMaxLines(int maxLines) {
  if (maxLines == maxLines_) return;
  maxLines_ = maxLines;
  forget();
  updateGeometry();
  update();
}

// Anything but AlignHCenter counts as left. The alignment is part of the kept layout, so that is
// dropped, but it changes neither the line count nor the size, so no updateGeometry() is needed.
void WrappedText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment == Qt::AlignHCenter ? Qt::AlignHCenter : Qt::AlignLeft;
  forget();
  update();
}

void WrappedText::forget() {
  laid_ = Laid();
  natural_.reset();
}

// The reference holds only until forget() or a call with another width replaces the layout.
const WrappedText::Laid& WrappedText::laidOut(int width) const {
  if (!laid_.layout || laid_.width != width) laid_ = layOut(width);
  return laid_;
}

WrappedText::Laid WrappedText::layOut(int width) const {
  auto layout = std::make_unique<QTextLayout>(text_);
  // Kept whole after the layout: the paint draws the shaping the layout made.
  layout->setCacheEnabled(true);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(layoutDirection());
  option.setAlignment(QStyle::visualAlignment(layoutDirection(), alignment_));
  layout->setTextOption(option);
  layout->setFont(font());
  layout->beginLayout();
  const qreal leading = QFontMetricsF(font()).leading();
  qreal y = 0;
  int lines = 0;
  bool cut = false;
  for (;;) {
    QTextLine line = layout->createLine();
    if (!line.isValid()) break;
    // One line more than allowed is begun, just to learn whether text is left. With maxLines_ 2
    // and a text of three lines, the third is valid, so cut becomes true and lines stays 2.
    if (maxLines_ > 0 && lines == maxLines_) {
      cut = true;
      break;
    }
    // A widget not yet given a size may ask with width 0; the line still gets a positive width.
    line.setLineWidth(std::max(1, width));
    line.setPosition(QPointF(0, y));
    y += line.height() + leading;
    ++lines;
  }
  layout->endLayout();
  return Laid{width, std::move(layout), lines, cut};
}

int WrappedText::lineCount(int width) const { return laidOut(width).lines; }

// Leading counts only between lines, and no lines count as one. Three lines of height 15.5 with
// leading 1 give 46.5 + 2 = 48.5, rounded up to 49.
int WrappedText::heightOf(int lines) const {
  const QFontMetricsF metrics(font());
  lines = std::max(1, lines);
  return static_cast<int>(std::ceil(lines * metrics.height() + (lines - 1) * metrics.leading()));
}

int WrappedText::heightForWidth(int width) const { return heightOf(lineCount(width)); }

QSize WrappedText::sizeHint() const {
  if (!natural_) {
    const QFontMetricsF metrics(font());
    // Rounded up with a pixel to spare, so that a fraction lost in measuring does not wrap the
    // last word: an advance of 99.2 gives 101.
    const int natural = static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 1;
    // Measured apart from the kept layout, which stays at the width the widget is given.
    natural_ = QSize(natural, heightOf(layOut(natural).lines));
  }
  return *natural_;
}

// One average character wide and one line high, so a layout may make the view much narrower than
// its text.
QSize WrappedText::minimumSizeHint() const {
  const QFontMetricsF metrics(font());
  return {static_cast<int>(std::ceil(metrics.averageCharWidth())), static_cast<int>(std::ceil(metrics.height()))};
}

void WrappedText::paintEvent(QPaintEvent*) {
  if (text_.isEmpty()) return;
  const Laid& laid = laidOut(width());
  QTextLayout& layout = *laid.layout;
  const int lines = laid.lines;
  const bool cut = laid.cut;
  QPainter p(this);
  p.setPen(color_ ? color_(this) : palette().color(QPalette::WindowText));
  p.setFont(font());
  for (int i = 0; i < lines; ++i) {
    QTextLine line = layout.lineAt(i);
    // The layout ended this line at a word boundary, so the text is taken from the line's start to
    // the very end and elided to the width. It is drawn at the line's own y, unwrapped, to stay on
    // that one line.
    if (cut && i == lines - 1) {
      // The last line kept ends in an ellipsis, standing for the rest.
      const QString rest = text_.mid(line.textStart());
      const QString shown = QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width());
      QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment_));
      option.setTextDirection(layoutDirection());
      option.setWrapMode(QTextOption::NoWrap);
      p.drawText(QRectF(0, line.y(), width(), line.height()), shown, option);
    } else {
      // The line already carries its y and alignment from layOut(), hence no offset.
      line.draw(&p, QPointF(0, 0));
    }
  }
}

void WrappedText::mouseReleaseEvent(QMouseEvent* event) {
  if (link_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit clicked();
    // Nothing of the widget is touched after the signal, whose receiver may have changed it. Other
    // releases go to the base class, which leaves them to the parent.
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void WrappedText::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Both are built into the kept layout: the font gives the line breaks and heights, the direction
  // the side the text starts from.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
    forget();
    updateGeometry();
    update();
  }
}

}  // namespace qvn

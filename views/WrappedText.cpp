#include "views/WrappedText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

namespace qvn {

WrappedText::WrappedText(QFont font, ColorOf color, int maxLines, QWidget* parent)
    : QWidget(parent), color_(std::move(color)), maxLines_(maxLines) {
  setFont(font);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WrappedText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  cachedWidth_ = -1;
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
  cachedWidth_ = -1;
  updateGeometry();
  update();
}

void WrappedText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment == Qt::AlignHCenter ? Qt::AlignHCenter : Qt::AlignLeft;
  update();
}

int WrappedText::layOut(QTextLayout& layout, int width, bool& cut) const {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(layoutDirection());
  option.setAlignment(QStyle::visualAlignment(layoutDirection(), alignment_));
  layout.setTextOption(option);
  layout.setFont(font());
  layout.beginLayout();
  const qreal leading = QFontMetricsF(font()).leading();
  qreal y = 0;
  int lines = 0;
  cut = false;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    if (maxLines_ > 0 && lines == maxLines_) {
      cut = true;
      break;
    }
    line.setLineWidth(std::max(1, width));
    line.setPosition(QPointF(0, y));
    y += line.height() + leading;
    ++lines;
  }
  layout.endLayout();
  return lines;
}

int WrappedText::lineCount(int width) const {
  QTextLayout layout(text_);
  bool cut = false;
  return layOut(layout, width, cut);
}

int WrappedText::heightForWidth(int width) const {
  if (width == cachedWidth_) return cachedHeight_;
  const QFontMetricsF metrics(font());
  const int lines = std::max(1, lineCount(width));
  cachedWidth_ = width;
  cachedHeight_ = static_cast<int>(std::ceil(lines * metrics.height() + (lines - 1) * metrics.leading()));
  return cachedHeight_;
}

QSize WrappedText::sizeHint() const {
  const QFontMetricsF metrics(font());
  const int natural = static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 1;
  return {natural, heightForWidth(natural)};
}

QSize WrappedText::minimumSizeHint() const {
  const QFontMetricsF metrics(font());
  return {static_cast<int>(std::ceil(metrics.averageCharWidth())), static_cast<int>(std::ceil(metrics.height()))};
}

void WrappedText::paintEvent(QPaintEvent*) {
  if (text_.isEmpty()) return;
  QTextLayout layout(text_);
  bool cut = false;
  const int lines = layOut(layout, width(), cut);
  QPainter p(this);
  p.setPen(color_ ? color_(this) : palette().color(QPalette::WindowText));
  p.setFont(font());
  for (int i = 0; i < lines; ++i) {
    QTextLine line = layout.lineAt(i);
    if (cut && i == lines - 1) {
      // The last line kept ends in an ellipsis, standing for the rest.
      const QString rest = text_.mid(line.textStart());
      const QString shown = QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width());
      QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment_));
      option.setTextDirection(layoutDirection());
      option.setWrapMode(QTextOption::NoWrap);
      p.drawText(QRectF(0, line.y(), width(), line.height()), shown, option);
    } else {
      line.draw(&p, QPointF(0, 0));
    }
  }
}

void WrappedText::mouseReleaseEvent(QMouseEvent* event) {
  if (link_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit clicked();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void WrappedText::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
    cachedWidth_ = -1;
    updateGeometry();
    update();
  }
}

}  // namespace qvn

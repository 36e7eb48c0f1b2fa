#include "views/ShapedText.h"

#include <QFont>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTransform>

#include <algorithm>

namespace qvn {

namespace {

// QPainter::drawText lays a single line out this wide: nothing wraps.
constexpr qreal kUnbounded = 0x01000000;

// The flags QPainter::drawText reads as wrapping, mnemonics or justification: drawn by it.
constexpr int kNotPlainFlags = Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::TextShowMnemonic | Qt::TextHideMnemonic |
                               Qt::TextJustificationForced | Qt::AlignJustify | Qt::TextDontPrint;

bool breaksOrTabs(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\r' || u == u'\n' || u == u'\t' || u == 0x9c || u == QChar::LineSeparator ||
         u == QChar::ParagraphSeparator;
}

// Whether a white space lies at the start or the end of `text`, direction marks aside: where
// a line keeps or drops its outer spaces differs with the direction.
bool spaceAtAnEnd(const QString& text) {
  qsizetype first = 0, last = text.size() - 1;
  while (first <= last && text.at(first).category() == QChar::Other_Format) ++first;
  while (last >= first && text.at(last).category() == QChar::Other_Format) --last;
  return first <= last && (text.at(first).isSpace() || text.at(last).isSpace());
}

// The horizontal alignment in `direction` as QPainter::drawText resolves it.
int visualFlags(Qt::LayoutDirection direction, int flags) {
  if (!(flags & Qt::AlignHorizontal_Mask)) flags |= Qt::AlignLeft;
  if (!(flags & Qt::AlignAbsolute) && (flags & (Qt::AlignLeft | Qt::AlignRight))) {
    if (direction == Qt::RightToLeft) flags ^= (Qt::AlignLeft | Qt::AlignRight);
    flags |= Qt::AlignAbsolute;
  }
  return flags;
}

}  // namespace

struct ShapedText::Shaped {
  QFont font;
  int dpi = 0;
  Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
  QTextOption::WrapMode wrap = QTextOption::WordWrap;
  std::unique_ptr<QTextLayout> layout;
  qreal width = 0;    // the line's natural width
  qreal height = 0;   // the line's height
  qreal advance = 0;  // the line's advance
  int shapings = 0;
};

ShapedText::ShapedText(QString text) : text_(std::move(text)) {
  plain_ = !text_.isEmpty() && std::none_of(text_.cbegin(), text_.cend(), breaksOrTabs) && !spaceAtAnEnd(text_);
  if (plain_) shaped_ = std::make_shared<Shaped>();
}

int ShapedText::shapings() const { return shaped_ ? shaped_->shapings : 0; }

void ShapedText::draw(QPainter& p, const QRectF& box, int flags) const { paint(p, box, flags, nullptr); }

void ShapedText::draw(QPainter& p, const QRectF& box, const QTextOption& option) const { paint(p, box, 0, &option); }

bool ShapedText::fits(const QFont& font, Qt::LayoutDirection direction, qreal width) const {
  if (!plain_ || font.pixelSize() <= 0) return false;
  // As QFontMetrics::elidedText decides to keep a text whole: by the sum of its advances, and
  // never cutting a single character.
  return text_.size() <= 1 || shapedFor(font, 0, direction, nullptr).advance <= width;
}

const ShapedText::Shaped& ShapedText::shapedFor(QPainter& p, Qt::LayoutDirection direction,
                                                const QTextOption* option) const {
  const QFont& font = p.font();
  // A font of a pixel size is the same font on every device; one of a point size has as many
  // pixels as the device's density gives it.
  const int dpi = font.pixelSize() > 0 || !p.device() ? 0 : p.device()->logicalDpiY();
  return shapedFor(font, dpi, direction, option);
}

const ShapedText::Shaped& ShapedText::shapedFor(const QFont& font, int dpi, Qt::LayoutDirection direction,
                                                const QTextOption* option) const {
  const QTextOption::WrapMode wrap = option ? option->wrapMode() : QTextOption::WordWrap;
  Shaped& s = *shaped_;
  if (s.layout && s.direction == direction && s.dpi == dpi && s.wrap == wrap && s.font == font) return s;
  s.font = font;
  s.dpi = dpi;
  s.direction = direction;
  s.wrap = wrap;
  ++s.shapings;
  // The text option as QPainter::drawText gives its layout: the direction it resolved, the
  // alignment left to the placing below.
  QTextOption textOption = option ? *option : QTextOption();
  textOption.setTextDirection(direction);
  textOption.setAlignment(Qt::AlignLeft);
  s.layout = std::make_unique<QTextLayout>(text_, font);
  s.layout->setTextOption(textOption);
  s.layout->setCacheEnabled(true);
  s.layout->beginLayout();
  QTextLine line = s.layout->createLine();
  line.setLineWidth(kUnbounded);
  line.setPosition(QPointF(0, 0));
  s.width = line.naturalTextWidth();
  s.height = line.ascent() + line.descent();
  s.advance = line.horizontalAdvance();
  s.layout->endLayout();
  return s;
}

void ShapedText::paint(QPainter& p, const QRectF& r, int flags, const QTextOption* option) const {
  int tf = flags;
  if (option) {
    tf |= static_cast<int>(option->alignment());
    if (option->wrapMode() != QTextOption::NoWrap) tf |= Qt::TextWordWrap;
  }
  if (!plain_ || (tf & kNotPlainFlags)) {
    if (option)
      p.drawText(r, text_, *option);
    else
      p.drawText(r, flags, text_);
    return;
  }

  Qt::LayoutDirection direction = p.layoutDirection();
  if (tf & Qt::TextForceLeftToRight)
    direction = Qt::LeftToRight;
  else if (tf & Qt::TextForceRightToLeft)
    direction = Qt::RightToLeft;
  else if (option)
    direction = option->textDirection();
  tf = visualFlags(direction, tf);
  const Shaped& s = shapedFor(p, direction, option);

  // Placed as QPainter::drawText places a line.
  qreal yoff = 0, xoff = 0;
  if (tf & Qt::AlignBottom) {
    yoff = r.height() - s.height;
  } else if (tf & Qt::AlignVCenter) {
    yoff = (r.height() - s.height) / 2;
  }
  if (tf & Qt::AlignRight) {
    xoff = r.width() - s.width;
  } else if (tf & Qt::AlignHCenter) {
    xoff = (r.width() - s.width) / 2;
  }
  const QRectF bounds(r.x() + xoff, r.y() + yoff, s.width, s.height);
  const bool clip = !(tf & Qt::TextDontClip) && !r.contains(bounds);
  if (clip) {
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
  }
  xoff = 0;
  if (tf & Qt::AlignRight)
    xoff = r.width() - s.advance;
  else if (tf & Qt::AlignHCenter)
    xoff = (r.width() - s.advance) / 2;
  s.layout->lineAt(0).draw(&p, QPointF(r.x() + xoff, r.y() + yoff));
  if (clip) p.restore();
}

}  // namespace qvn

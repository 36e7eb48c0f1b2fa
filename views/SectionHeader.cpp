/*
 * Turns a result section into the four values its header shows: title, count, symbol and colour.
 * setSection() works them out and stores them, and sizeHint() and paintEvent() hand the stored
 * values to HeaderLine, which does the measuring and drawing. A section without a category is
 * shown as the recent folders.
 */
#include "views/SectionHeader.h"

#include <QPainter>

#include "views/ChipInfo.h"
#include "views/HeaderLine.h"
#include "views/QtText.h"

namespace qvn {
namespace {

Chip chipOf(const ResultSection& section) { return section.cat ? Chip::cat(*section.cat) : Chip::recent(); }

bool hasLogos(Category c) {
  return c == Category::vector || c == Category::raster || c == Category::pdf || c == Category::design;
}

}  // namespace

SectionHeader::SectionHeader(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }

QString SectionHeader::titleFor(const ResultSection& section, bool logoMode) {
  if (!section.cat) return qtr("In your recent folders");
  const std::string kind = qvn::tr(en(*section.cat));
  // The kind's translated name fills the placeholder, so the word order is left to the
  // translation. Other kinds keep their plain name in logo mode.
  if (logoMode && hasLogos(*section.cat)) return qtr("%@ logos", {kind});
  return qstr(kind);
}

void SectionHeader::setSection(const ResultSection& section, bool logoMode) {
  const ChipInfo info = chipInfo(chipOf(section));
  QString title = titleFor(section, logoMode);
  QString count = qstr(countText(section.total));
  // Setting the same section again costs no repaint; all four drawn values have to be compared, or
  // a change in one would stay unseen.
  if (title == title_ && count == count_ && info.symbol == symbol_ && info.color == color_) return;
  title_ = std::move(title);
  count_ = std::move(count);
  symbol_ = info.symbol;
  color_ = info.color;
  update();
}

QSize SectionHeader::sizeHint() const { return HeaderLine::sizeHint(title_, count_); }

void SectionHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  HeaderLine::paint(p, *this, symbol_, color_, title_, count_);
}

}  // namespace qvn

/*
 * Draws a centred symbol with one to three wrapped lines of text under it. refresh() takes a
 * snapshot of the model and the status into three strings, and measuring and painting use only
 * those. Nothing here listens for changes, so the owner has to call refresh() again when the
 * query, chips, scope or scans change. heightForWidth() and paintEvent() walk the same lines with
 * the same fonts, flags and gaps; a change to one needs the same change in the other, or text is
 * cut off.
 */
#include "views/NoResults.h"

#include <QFontMetrics>
#include <QPainter>

#include "engine/IndexStatus.h"
#include "shell/SearchModel.h"
#include "views/QtText.h"
#include "views/Style.h"
#include "views/SymbolPixmap.h"

namespace qvn {
namespace {

constexpr int kTop = 60;
constexpr int kSpacing = 8;
constexpr int kSymbolSize = 34;
constexpr int kPadX = 18;  // keeps wrapped lines off the edges
constexpr qreal kHeadlineSize = 14;
constexpr qreal kLineSize = 12;
constexpr int kFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

}  // namespace

NoResults::NoResults(SearchModel& model, IndexStatus& status, QWidget* parent)
    : QWidget(parent), model_(model), status_(status) {
  refresh();
}

void NoResults::refresh() {
  headline_ = model_.noText() ? qtr("Nothing of this kind here yet") : qtr("Nothing matches “%@”", {model_.query()});
  narrowed_ = !model_.chips().empty() || model_.scope() != SearchScope::everywhere()
                  ? qtr("A category or a “Search in” place is on.")
                  : QString();
  std::string names;
  for (const LocationInfo& place : status_.scanning()) names += (names.empty() ? "" : ", ") + place.name;
  scanning_ = names.empty() ? QString() : qtr("Still indexing %@ - more results may come.", {names});
  // New texts may wrap to another number of lines, so the layout has to ask for the height again.
  updateGeometry();
  update();
}

int NoResults::heightForWidth(int width) const {
  // At least 1, so that a view narrower than its two paddings still measures in a valid box.
  const int room = std::max(1, width - 2 * kPadX);
  auto textHeight = [room](const QFont& font, const QString& text) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, room, 100000), kFlags, text).height();
  };
  int h = kTop + kSymbolSize + kSpacing + textHeight(style::font(kHeadlineSize, QFont::Medium), headline_);
  for (const QString* line : {&narrowed_, &scanning_})
    if (!line->isEmpty()) h += kSpacing + textHeight(style::font(kLineSize), *line);
  return h + kSpacing;
}

QSize NoResults::sizeHint() const { return {320, heightForWidth(320)}; }

void NoResults::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Also when drawn through an effect (the dimming), whose painter starts left to right.
  p.setLayoutDirection(layoutDirection());
  const int room = std::max(1, width() - 2 * kPadX);
  int y = kTop;
  p.drawPixmap(QRect((width() - kSymbolSize) / 2, y, kSymbolSize, kSymbolSize),
               symbolPixmap(QStringLiteral("questionmark.folder"), kSymbolSize, style::tertiary(this),
                            devicePixelRatioF(), layoutDirection()));
  y += kSymbolSize + kSpacing;
  auto draw = [&](const QFont& font, const QColor& color, const QString& text) {
    p.setFont(font);
    p.setPen(color);
    // The box is tall enough not to limit the wrapping; only its height is used, and the text is
    // centred across the full room.
    QRect box = QFontMetrics(font).boundingRect(QRect(0, 0, room, 100000), kFlags, text);
    p.drawText(QRect(kPadX, y, room, box.height()), kFlags, text);
    y += box.height() + kSpacing;
  };
  draw(style::font(kHeadlineSize, QFont::Medium), style::primary(this), headline_);
  for (const QString* line : {&narrowed_, &scanning_})
    if (!line->isEmpty()) draw(style::font(kLineSize), style::secondary(this), *line);
}

}  // namespace qvn

#include "views/ShowAllRow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "shell/SearchModel.h"
#include "views/QtText.h"
#include "views/Style.h"

namespace qvn {
namespace {

// Where the result rows' names start: row padding 14, thumbnail 34, spacing 10.
constexpr int kLeading = 58;
constexpr qreal kFontSize = 12;

}  // namespace

ShowAllRow::ShowAllRow(SearchModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setCursor(Qt::PointingHandCursor);
  connect(&model_, &SearchModel::selectedIDChanged, this, qOverload<>(&QWidget::update));
}

QString ShowAllRow::textFor(const ResultSection& section) {
  const std::string total = countText(section.total);
  if (!section.cat) return qtr("Show all %@ in recent folders…", {total});
  return qtr("Show all %@ %@…", {total, qvn::tr(en(*section.cat))});
}

void ShowAllRow::setSection(const ResultSection& section) {
  section_.cat = section.cat;
  section_.total = section.total;
  rowID_ = rowIDOf(section);
  text_ = textFor(section);
  update();
}

bool ShowAllRow::selected() const { return model_.selectedID() == rowID_; }

QSize ShowAllRow::sizeHint() const { return {320, kHeight}; }

void ShowAllRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Also when drawn through an effect (the dimming), whose painter starts left to right.
  p.setLayoutDirection(layoutDirection());
  style::paintRowHighlight(p, rect(), selected(), false, this);
  const Qt::LayoutDirection dir = layoutDirection();
  const QFont font = style::font(kFontSize, QFont::Medium);
  p.setFont(font);
  p.setPen(style::accent(this));
  const QRect room(kLeading, 0, std::max(0, width() - kLeading), height());
  p.drawText(QStyle::visualRect(dir, rect(), room),
             Qt::AlignVCenter | QStyle::visualAlignment(dir, Qt::AlignLeft) | Qt::TextSingleLine,
             QFontMetrics(font).elidedText(text_, Qt::ElideRight, room.width()));
}

void ShowAllRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // The new search this starts rebuilds the list later, so the row outlives the call.
  model_.setChips({section_.cat ? Chip::cat(*section_.cat) : Chip::recent()});
}

}  // namespace qvn

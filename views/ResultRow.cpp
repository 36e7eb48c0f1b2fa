#include "views/ResultRow.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include "engine/DateText.h"
#include "history/FolderTracker.h"
#include "shell/SearchModel.h"
#include "views/ChipInfo.h"
#include "views/FormatBadge.h"
#include "views/ItemMenu.h"
#include "views/Pill.h"
#include "views/QtText.h"
#include "views/Style.h"
#include "views/SymbolPixmap.h"
#include "views/ThumbView.h"
#include "views/TickPill.h"

namespace qvn {
namespace {

constexpr int kPadX = 14;        // left and right of the row
constexpr int kThumbSide = 34;
constexpr int kSpacing = 10;     // between the parts of the row
constexpr int kMinGap = 8;       // the least room of the spacer before the badges
constexpr int kMarkSize = 14;    // the not-connected mark
constexpr int kLineSpacing = 2;  // between name and crumbs
constexpr qreal kNameSize = 13;
constexpr qreal kSmallSize = 11;

QColor visitsColor() { return style::blue(); }
QColor kindColor(Category c) { return chipInfo(Chip::cat(c)).color; }

double dateFor(const ResultItem& item, SortKey sort) {
  switch (sort) {
    case SortKey::created: return item.created;
    case SortKey::added: return item.added;
    case SortKey::modified:
    case SortKey::name: return item.modified;
  }
  return item.modified;
}

// The mark of a kind: its text (translated but for "PDF") and colour; nothing for other kinds.
std::optional<QString> markText(Category c) {
  switch (c) {
    case Category::vector: return qtr("Vector ").trimmed();
    case Category::raster: return qtr("Raster ").trimmed();
    case Category::pdf: return QStringLiteral("PDF");
    default: return std::nullopt;
  }
}

}  // namespace

ResultRow::ResultRow(SearchModel& model, FolderTracker& tracker, const ThumbView::Source& thumbs, QWidget* parent)
    : FileRow(parent),
      model_(model),
      tracker_(tracker),
      thumb_(new ThumbView(kThumbSide, this, thumbs)),
      copies_(new Pill({}, QColor(142, 142, 147), this)),  // the system grey
      logo_(new Pill(qtr("Logo"), style::orange(), this)),
      visits_(new Pill({}, visitsColor(), this)),
      format_(new FormatBadge({}, Category::other, this)),
      mark_(new TickPill({}, QColor(), this)) {
  // The parts take no clicks of their own: the whole row does (the pills keep their tips).
  thumb_->setAttribute(Qt::WA_TransparentForMouseEvents);
  for (QWidget* w : std::initializer_list<QWidget*>{copies_, logo_, visits_, format_, mark_}) w->hide();
  connect(&model_, &SearchModel::selectedIDChanged, this, [this] {
    if (hasItem_) update();
  });
}

ResultRow::~ResultRow() = default;

void ResultRow::setItem(const ResultItem& item, bool logoMode, SortKey sort) {
  const bool sameItem = hasItem_ && item.id == item_.id;
  if (sameItem && logoMode == logoMode_ && sort == sort_ && item.name == item_.name && item.crumbs == item_.crumbs &&
      item.connected == item_.connected && item.copies == item_.copies && item.visits == item_.visits &&
      item.isLogo == item_.isLogo && item.ext == item_.ext && item.cat == item_.cat &&
      dateFor(item, sort) == dateFor(item_, sort_) && item.location == item_.location)
    return;
  // A new identity: a new hover flag, false until the pointer enters again.
  if (!sameItem) newIdentity();
  hasItem_ = true;
  item_ = item;
  logoMode_ = logoMode;
  sort_ = sort;
  date_ = qstr(DateText::shortText(dateFor(item_, sort_)));
  thumb_->setItem(item_.id, item_.ext, item_.isDir, item_.cat, item_.connected);

  if (!item_.copies.empty()) {
    copies_->setText(qstr(trn(static_cast<std::int64_t>(item_.copies.size()) + 1, "1 copy", "%@ copies")));
    QStringList lines;
    for (const std::string& copy : item_.copies) lines << qstr(FolderTracker::crumbs(copy));
    copies_->setToolTip(lines.join(QLatin1Char('\n')));
  }
  copies_->setVisible(!item_.copies.empty());
  logo_->setVisible(item_.isLogo && !logoMode_);
  if (item_.isDir && item_.visits >= 1) visits_->setText(qstr(trn(item_.visits, "1 visit", "%@ visits")));
  visits_->setVisible(item_.isDir && item_.visits >= 1);
  if (!item_.isDir) format_->setFormat(item_.ext, item_.cat);
  format_->setVisible(!item_.isDir);
  const std::optional<QString> mark = markText(item_.cat);
  if (mark) {
    mark_->setText(*mark);
    mark_->setColor(kindColor(item_.cat));
  }
  mark_->setVisible(mark.has_value());

  // Dimmed as a whole (badges, date and highlight) while the place is not connected.
  if (item_.connected) {
    setGraphicsEffect(nullptr);
  } else if (!graphicsEffect()) {
    auto* dim = new QGraphicsOpacityEffect(this);
    dim->setOpacity(kDimmed);
    setGraphicsEffect(dim);
  }
  layOut();
  update();
}

bool ResultRow::selected() const { return hasItem_ && model_.selectedID() == item_.id; }

QString ResultRow::notConnectedHelp() const {
  if (!hasItem_ || item_.connected) return {};
  return qtr("%@ is not connected", {item_.location});
}

Pill* ResultRow::copiesPill() const { return copies_->isVisibleTo(this) ? copies_ : nullptr; }
Pill* ResultRow::logoPill() const { return logo_->isVisibleTo(this) ? logo_ : nullptr; }
Pill* ResultRow::visitsPill() const { return visits_->isVisibleTo(this) ? visits_ : nullptr; }
FormatBadge* ResultRow::formatBadge() const { return format_->isVisibleTo(this) ? format_ : nullptr; }
TickPill* ResultRow::mark() const { return mark_->isVisibleTo(this) ? mark_ : nullptr; }

QSize ResultRow::sizeHint() const { return {480, kHeight}; }

void ResultRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut();
}

void ResultRow::layOut() {
  const Qt::LayoutDirection dir = layoutDirection();
  // Logical rectangles (left to right), mirrored when placed.
  auto place = [&](QWidget* w, const QRect& r) { w->setGeometry(QStyle::visualRect(dir, rect(), r)); };
  place(thumb_, QRect(kPadX, (height() - kThumbSide) / 2, kThumbSide, kThumbSide));
  // From the trailing edge: the date, then the badges in reverse order.
  int right = width() - kPadX - kDateWidth;
  for (QWidget* w : std::initializer_list<QWidget*>{mark_, format_, visits_, logo_, copies_}) {
    if (!w->isVisibleTo(this)) continue;
    const QSize s = w->sizeHint();
    right -= kSpacing + s.width();
    place(w, QRect(right, (height() - s.height()) / 2, s.width(), s.height()));
  }
  if (hasItem_ && !item_.connected) right -= kSpacing + kMarkSize;
  badgesLeft_ = right;
}

QRect ResultRow::markRect() const {
  if (!hasItem_ || item_.connected) return {};
  const QRect r(badgesLeft_, (height() - kMarkSize) / 2, kMarkSize, kMarkSize);
  return QStyle::visualRect(layoutDirection(), rect(), r);
}

int ResultRow::textLeft() const { return kPadX + kThumbSide + kSpacing; }

int ResultRow::textWidth() const {
  // The text, a spacer of at least kMinGap, then the badges, each kSpacing apart.
  return std::max(0, badgesLeft_ - kSpacing - kMinGap - kSpacing - textLeft());
}

QString ResultRow::shownName() const {
  return QFontMetrics(style::font(kNameSize, QFont::Medium)).elidedText(qstr(item_.name), Qt::ElideMiddle, textWidth());
}

QString ResultRow::shownCrumbs() const {
  // Cut at the head: the end of the path is what tells items apart.
  return QFontMetrics(style::font(kSmallSize)).elidedText(qstr(item_.crumbs), Qt::ElideLeft, textWidth());
}

void ResultRow::paintEvent(QPaintEvent*) {
  if (!hasItem_) return;
  QPainter p(this);
  // Also when drawn through an effect (the dimming), whose painter starts left to right.
  p.setLayoutDirection(layoutDirection());
  style::paintRowHighlight(p, rect(), selected(), hovered(), this);
  const Qt::LayoutDirection dir = layoutDirection();
  const Qt::Alignment leading = QStyle::visualAlignment(dir, Qt::AlignLeft);
  const Qt::Alignment trailing = QStyle::visualAlignment(dir, Qt::AlignRight);

  const QFont small = style::font(kSmallSize);
  const QFontMetrics smallMetrics(small);
  const QFont nameFont = style::font(kNameSize, QFont::Medium);
  const QFontMetrics nameMetrics(nameFont);
  const int blockHeight = nameMetrics.height() + kLineSpacing + smallMetrics.height();
  const int top = (height() - blockHeight) / 2;
  const int left = textLeft(), width = textWidth();
  const QRect nameRect(left, top, width, nameMetrics.height());
  const QRect crumbsRect(left, top + nameMetrics.height() + kLineSpacing, width, smallMetrics.height());

  p.setFont(nameFont);
  p.setPen(style::primary(this));
  p.drawText(QStyle::visualRect(dir, rect(), nameRect), Qt::AlignVCenter | leading | Qt::TextSingleLine, shownName());
  p.setFont(small);
  p.setPen(style::secondary(this));
  p.drawText(QStyle::visualRect(dir, rect(), crumbsRect), Qt::AlignVCenter | leading | Qt::TextSingleLine,
             shownCrumbs());

  const QRect dateRect(this->width() - kPadX - kDateWidth, 0, kDateWidth, height());
  p.drawText(QStyle::visualRect(dir, rect(), dateRect), Qt::AlignVCenter | trailing | Qt::TextSingleLine, date_);

  if (!item_.connected)
    p.drawPixmap(markRect(), symbolPixmap(QStringLiteral("externaldrive.badge.xmark"), kMarkSize, style::secondary(this),
                                          devicePixelRatioF(), dir));
}

bool ResultRow::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (markRect().contains(help->pos()))
      QToolTip::showText(help->globalPos(), notConnectedHelp(), this, markRect());
    else
      QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}

void ResultRow::select() {
  if (hasItem_) model_.setSelectedID(item_.id);
}

void ResultRow::open() {
  if (!hasItem_) return;
  // A copy: opening hides the panel and may change the list under this row.
  const ResultItem item = item_;
  model_.open(item, false);
}

QPixmap ResultRow::dragPicture() const { return thumb_->grab(); }

void ResultRow::contextMenuEvent(QContextMenuEvent* event) {
  if (!hasItem_) return;
  std::unique_ptr<ItemMenu> menu = makeMenu();
  menu->exec(event->globalPos());
}

std::unique_ptr<ItemMenu> ResultRow::makeMenu() {
  // Not a child of the row: a new result may drop the row while its menu is open.
  auto menu = std::make_unique<ItemMenu>(model_, tracker_, item_);
  menu->setLayoutDirection(layoutDirection());
  return menu;
}

}  // namespace qvn

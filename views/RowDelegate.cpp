/*
 * Paints the header, item, folder and show-all rows of a list view straight from index data, with
 * no widget per row. Item and folder rows go from paint() through rowLayout(), which asks layout()
 * for rectangles and cut texts once and keeps them by row number; headers and show-all rows are
 * drawn without a kept layout. Geometry is worked out left to right and mirrored at the end for
 * right-to-left views. A kept row is checked against size and direction, not against its data, so
 * forgetRows() has to be called when rows change or move. Shaped texts live in a second store,
 * shared by layout(), painting and tool tips.
 */
#include "views/RowDelegate.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

#include "engine/Category.h"
#include "engine/Chip.h"
#include "shell/HomeListModel.h"
#include "shell/ShownName.h"
#include "views/ChipInfo.h"
#include "views/FormatBadge.h"
#include "views/HeaderLine.h"
#include "views/IconPixmap.h"
#include "views/Pill.h"
#include "views/Style.h"
#include "views/SymbolPixmap.h"
#include "views/Symbols.h"
#include "views/ThumbView.h"
#include "views/TickPill.h"

namespace qvn {
namespace {

constexpr int kPadX = 14;        // left and right of a row
constexpr int kIconSide = 30;    // a folder's icon
constexpr int kSpacing = 10;     // between the parts of a row
constexpr int kMinGap = 8;       // the least room before the right-hand parts
constexpr int kMarkSize = 14;    // the not-connected mark
constexpr int kLineSpacing = 2;  // between name and crumbs
constexpr qreal kMissingIcon = 0.4;   // a missing folder's icon
constexpr qreal kFolderMark = 0.55;   // a missing folder's mark

const QColor kCopiesGrey(142, 142, 147);  // the system grey

// The cast is unchecked: an index without this role gives 0, so it reads as whichever kind has the
// value 0.
RowKind kindOf(const QModelIndex& index) { return static_cast<RowKind>(index.data(RowRole::kind).toInt()); }

QString text(const QModelIndex& index, int role) { return index.data(role).toString(); }

// A rectangle given left to right inside `row`, placed in the row's direction.
QRect placed(const QStyleOptionViewItem& option, const QRect& logical) {
  // The move to the row's corner comes first because visualRect() mirrors inside the row's real
  // rectangle. In a row 600 wide at x 0, a folder icon at logical x 14, 30 wide, stays at 14 left
  // to right and lands at 600 - 14 - 30 = 556 right to left.
  return QStyle::visualRect(option.direction, option.rect, logical.translated(option.rect.topLeft()));
}

QColor kindColor(Category c) { return chipInfo(Chip::cat(c)).color; }

bool selectedRow(const QModelIndex& index) { return index.data(RowRole::selected).toBool(); }
bool hovered(const QStyleOptionViewItem& option) { return option.state & QStyle::State_MouseOver; }

}  // namespace

// Fonts and their measures are taken once here and reused for each row. The header height is asked
// for with empty texts, so it does not depend on a title.
RowDelegate::RowDelegate(QObject* parent)
    : QAbstractItemDelegate(parent),
      nameFont_(style::font(13, QFont::Medium)),
      smallFont_(style::font(11)),
      showAllFont_(style::font(12, QFont::Medium)),
      headerHeight_(HeaderLine::sizeHint({}, {}).height()) {
  // The smallest advance among a space and some thin characters serves as a low estimate of a
  // character's width. It only helps layout() decide whether to skip measuring a text, so a wrong
  // estimate costs time but does not change what is shown.
  auto narrowest = [](const QFont& font) {
    const QFontMetricsF metrics(font);
    qreal least = metrics.horizontalAdvance(QLatin1Char(' '));
    for (QChar c : QStringLiteral(".,:;'!|ilIjft1()[]"))
      least = std::min(least, metrics.horizontalAdvance(c));
    return least;
  };
  nameNarrowest_ = narrowest(nameFont_);
  smallNarrowest_ = narrowest(smallFont_);
  nameAverage_ = QFontMetricsF(nameFont_).averageCharWidth();
  smallAverage_ = QFontMetricsF(smallFont_).averageCharWidth();
}

// Row heights depend on the kind alone, not on the row's texts or width.
int RowDelegate::height(RowKind kind) const {
  switch (kind) {
    case RowKind::header: return headerHeight_;
    case RowKind::item: return kItemHeight;
    case RowKind::showAll: return kShowAllHeight;
    case RowKind::folder: return kFolderHeight;
  }
  // Reached when the number cast in kindOf() matches no kind; such a row gets an item's height.
  return kItemHeight;
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The width has a floor of 320 for options whose rectangle is still empty or narrow: 0 gives
  // 320, 500 stays 500.
  return {std::max(option.rect.width(), 320), height(kindOf(index))};
}

// Works inwards from both edges: the picture and the text's left edge are fixed, each right-hand
// part moves `right` towards the start, and the name and crumbs get what is left. Rectangles come
// out in the coordinates of option.rect, already mirrored.
RowDelegate::Layout RowDelegate::layout(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  Layout l;
  const RowKind kind = kindOf(index);
  // Headers and show-all rows get an empty layout, whose null rectangles contain no point;
  // helpEvent() relies on this to find no tip over them.
  if (kind != RowKind::item && kind != RowKind::folder) return l;
  const int w = option.rect.width(), h = option.rect.height();
  const bool connected = index.data(RowRole::connected).toBool();
  const QFontMetrics small(smallFont_), names(nameFont_);
  int right = w - kPadX;  // logical: where the right-hand parts end
  l.trailingText = text(index, RowRole::trailing);
  int textLeft = 0;

  if (kind == RowKind::item) {
    constexpr int side = RowDelegate::kThumbSide;
    l.picture = placed(option, QRect(kPadX, (h - side) / 2, side, side));
    l.trailing = placed(option, QRect(w - kPadX - kDateWidth, 0, kDateWidth, h));
    // The date column keeps its full width even when the date is short or empty, so the badges of
    // rows of the same width end at the same x.
    right = w - kPadX - kDateWidth;
    // The badges from the trailing edge, in reverse order of reading.
    struct Wanted {
      BadgeKind kind;
      QString text;
      QSize size;
    };
    // Filled in reading order. Folders among the results get no format badge, and the other badges
    // appear when their text is not empty.
    std::vector<Wanted> wanted;
    const QString copies = text(index, RowRole::copiesText), logo = text(index, RowRole::logoText),
                  visits = text(index, RowRole::visitsText), mark = text(index, RowRole::markText);
    if (!copies.isEmpty()) wanted.push_back({BadgeKind::copies, copies, Pill::sizeFor(copies)});
    if (!logo.isEmpty()) wanted.push_back({BadgeKind::logo, logo, Pill::sizeFor(logo)});
    if (!visits.isEmpty()) wanted.push_back({BadgeKind::visits, visits, Pill::sizeFor(visits)});
    if (!index.data(RowRole::isDir).toBool()) {
      const QString label = FormatBadge::label(text(index, RowRole::ext).toStdString());
      wanted.push_back({BadgeKind::format, label, FormatBadge::sizeFor(label)});
    }
    if (!mark.isEmpty()) wanted.push_back({BadgeKind::mark, mark, TickPill::sizeFor(mark)});
    std::vector<Badge> badges(wanted.size());
    // Runs backwards so that the last badge sits nearest the date while badges[i] keeps the
    // reading order. With `right` at 494 and widths 30 and 40, the second badge starts at 494 - 50
    // = 444 and the first at 444 - 40 = 404. Testing before the decrement keeps the unsigned index
    // from wrapping, also when there are no badges.
    for (std::size_t i = wanted.size(); i-- > 0;) {
      right -= kSpacing + wanted[i].size.width();
      const QRect r(right, (h - wanted[i].size.height()) / 2, wanted[i].size.width(), wanted[i].size.height());
      badges[i] = Badge{wanted[i].kind, wanted[i].text, placed(option, r)};
    }
    l.badges = std::move(badges);
    if (!connected) {
      right -= kSpacing + kMarkSize;
      l.missingMark = placed(option, QRect(right, (h - kMarkSize) / 2, kMarkSize, kMarkSize));
    }
    textLeft = kTextLeft;
    // Leaves 28 pixels between the text and the nearest right-hand part. A connected row 600 wide
    // with one badge of 40 has `right` at 494, then 444, and its text ends at 416.
    right -= kSpacing + kMinGap + kSpacing;
  } else {
    l.picture = placed(option, QRect(kPadX, (h - kIconSide) / 2, kIconSide, kIconSide));
    // An empty trailing text takes neither width nor spacing, and its rectangle stays null, which
    // paintFolder() tests before drawing.
    const int trailingWidth = small.horizontalAdvance(l.trailingText);
    if (trailingWidth > 0) {
      l.trailing = placed(option, QRect(right - trailingWidth, 0, trailingWidth, h));
      right -= trailingWidth + kSpacing;
    }
    if (!connected) {
      l.missingMark = placed(option, QRect(right - kMarkSize, (h - kMarkSize) / 2, kMarkSize, kMarkSize));
      right -= kMarkSize + kSpacing;
    }
    textLeft = kPadX + kIconSide + kSpacing;
    // Each part above has already taken 10 pixels of spacing, so this gives 2 back and leaves the
    // minimum gap of 8 beside the nearest part.
    right -= kMinGap - kSpacing;
  }

  // In a very narrow row the right-hand parts can pass the text's start; the width then stops at 0
  // instead of going negative.
  const int textWidth = std::max(0, right - textLeft);
  const int blockHeight = names.height() + kLineSpacing + small.height();
  const int top = (h - blockHeight) / 2;
  l.name = placed(option, QRect(textLeft, top, textWidth, names.height()));
  l.crumbs = placed(option, QRect(textLeft, top + names.height() + kLineSpacing, textWidth, small.height()));
  // A result's name is cut in the middle, a folder's at its end; crumbs lose their head, so
  // the end of the path, which tells the places apart, stays.
  // A text that fits is measured by shaping it as it is drawn, and that shaping is kept: only a
  // text that is cut is shaped twice, and its cut is kept too, for the next result that shows it
  // as wide. One too long even in its narrowest characters, or far too long in characters of the
  // font's average width, is not measured whole first: cutting measures it, and hands a text that
  // fits after all back as it is.
  const Qt::LayoutDirection direction = option.direction;
  // Returns the text as it will be drawn, whole or cut. `use` tells apart the stored texts by role
  // and font, and `shown` is applied after cutting, so any characters it adds are not cut away.
  auto fitted = [&](char use, const QString& whole, const QFont& font, qreal narrowest, qreal average,
                    Qt::TextElideMode mode, const std::function<QString(const QString&)>& shown) {
    constexpr qreal kFarTooLong = 1.5;
    ShapedText text = rowTexts_.shaped(use, shown(whole));
    // The cheap tests stand first, so fits() does not run for a text that is clearly too long.
    // With 300 pixels of room and an average width of 7, 65 characters come to 455, over the limit
    // of 450, and go straight to the cut.
    if (whole.size() * narrowest > textWidth || whole.size() * average > kFarTooLong * textWidth ||
        !text.fits(font, direction, textWidth))
      text = rowTexts_.cut(use, whole, textWidth,
                           [&] { return shown(QFontMetrics(font).elidedText(whole, mode, textWidth)); });
    return text;
  };
  auto asItIs = [](const QString& s) { return s; };
  l.shownName = fitted('n', text(index, RowRole::name), nameFont_, nameNarrowest_, nameAverage_,
                       kind == RowKind::item ? Qt::ElideMiddle : Qt::ElideRight, asItIs);
  // Isolated after the cut, so the ellipsis stays where the path's head was, in the path's own
  // direction.
  l.shownCrumbs =
      fitted('s', text(index, RowRole::crumbs), smallFont_, smallNarrowest_, smallAverage_, Qt::ElideLeft, isolated);
  return l;
}

// For when any row may have changed, or its number may now mean another row. The text store is
// turned here and not in the ranged version, which drops layouts alone.
void RowDelegate::forgetRows() {
  kept_.clear();
  rowTexts_.turn();
}

void RowDelegate::forgetRows(int first, int last) {
  // Takes the shorter way: with 20 rows kept and a range of 1000, it scans the 20 entries instead
  // of trying 1000 erasures. Both ways drop the same rows.
  if (last - first + 1 >= static_cast<int>(kept_.size())) {
    std::erase_if(kept_, [&](const auto& entry) { return entry.first >= first && entry.first <= last; });
    return;
  }
  for (int row = first; row <= last; ++row) kept_.erase(row);
}

// Bounds the kept layouts to a range of rows. An empty range, with `last` below `first`, drops
// them all.
void RowDelegate::keepRows(int first, int last) {
  std::erase_if(kept_, [&](const auto& entry) { return entry.first < first || entry.first > last; });
}

// Keeps two stages per row: the layout at the origin, redone when size or direction changes, and a
// copy moved to where the row stands. Scrolling therefore costs a shift of rectangles, not a new
// measuring of texts. The reference points into kept_, so it must not be used after that row is
// forgotten.
const RowDelegate::Kept& RowDelegate::rowLayout(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  Kept& k = kept_[index.row()];
  if (k.size != option.rect.size() || k.direction != option.direction) {
    QStyleOptionViewItem origin = option;
    origin.rect.moveTopLeft(QPoint(0, 0));
    k.size = option.rect.size();
    k.direction = option.direction;
    k.layout = layout(origin, index);
    k.at = QPoint(-1, -1);
    const Layout& l = k.layout;
    // The trailing text shares the key 's' with the crumbs because both are drawn in the small
    // font.
    k.texts = Shaped{l.shownName, l.shownCrumbs, rowTexts_.shaped('s', l.trailingText), {}};
    k.texts.badges.reserve(l.badges.size());
    // Shaped badge texts follow the order of l.badges, and paintItem() reads both lists with one
    // index. The key counts letters from 'a' by the kind's value; it must stay clear of 'n' and
    // 's', and a value of 13 would already give 'n'.
    for (const Badge& b : l.badges)
      k.texts.badges.push_back(rowTexts_.shaped(static_cast<char>('a' + static_cast<int>(b.kind)), b.text));
  }
  // Moving the finished rectangles is enough because mirroring depends on the row's width, not on
  // its place.
  if (k.at != option.rect.topLeft()) {
    const QPoint by = option.rect.topLeft();
    k.placed = k.layout;
    for (QRect* r : {&k.placed.picture, &k.placed.name, &k.placed.crumbs, &k.placed.trailing, &k.placed.missingMark})
      if (!r->isNull()) r->translate(by);
    for (Badge& b : k.placed.badges) b.rect.translate(by);
    k.at = by;
  }
  return k;
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QPainter& p = *painter;
  // The painter is shared with the view, so the opacity, font and pen set for one row are undone
  // before the next.
  p.save();
  p.setLayoutDirection(option.direction);
  switch (kindOf(index)) {
    case RowKind::header: paintHeader(p, option, index); break;
    case RowKind::item:
      if (index.data(RowRole::connected).toBool()) {
        paintItem(p, option, index);
      } else {
        // Dimmed as a whole, highlight and badges included: drawn apart, then laid on at 0.6.
        const qreal dpr = p.device()->devicePixelRatioF();
        // The layer is sized in device pixels to stay sharp: a row of 600 by 48 at a ratio of 1.5
        // needs 900 by 72. Dimming each part by itself would let overlaps show through: two layers
        // at 0.6 cover 0.84.
        QImage layer((QSizeF(option.rect.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        {
          // The inner block ends this painter before the layer is drawn, as an image should not be
          // read while it is being painted on.
          QPainter lp(&layer);
          lp.setLayoutDirection(option.direction);
          QStyleOptionViewItem moved = option;
          // The layer has its own origin, so the row is painted at (0, 0). Size and direction are
          // unchanged, so rowLayout() can still use the kept layout.
          moved.rect.moveTopLeft(QPoint(0, 0));
          paintItem(lp, moved, index);
        }
        p.setOpacity(kDimmed);
        p.drawImage(option.rect.topLeft(), layer);
      }
      break;
    case RowKind::showAll: paintShowAll(p, option, index); break;
    case RowKind::folder: paintFolder(p, option, index); break;
  }
  p.restore();
}

void RowDelegate::paintHeader(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QString symbol;
  QColor color;
  const QVariant list = index.data(RowRole::homeList);
  // A valid home list value marks a header of the home lists; otherwise the header belongs to a
  // result section, where a negative category stands for the recent chip.
  if (list.isValid()) {
    symbol = QString::fromLatin1(HomeListModel::headerSymbol(static_cast<HomeListModel::Kind>(list.toInt())));
    color = style::blue();
  } else {
    const int cat = index.data(RowRole::category).toInt();
    const ChipInfo info = chipInfo(cat < 0 ? Chip::recent() : Chip::cat(static_cast<Category>(cat)));
    symbol = info.symbol;
    color = info.color;
  }
  HeaderLine::paint(p, headerTexts_, option.rect, option.widget, option.direction, symbol, color, text(index, RowRole::title),
                    text(index, RowRole::count));
}

void RowDelegate::paintItem(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QWidget* w = option.widget;
  // The highlight goes first because everything else is painted over it.
  style::paintRowHighlight(p, option.rect, selectedRow(index), hovered(option), w);
  const Kept& kept = rowLayout(option, index);
  const Layout& l = kept.placed;
  const Qt::LayoutDirection dir = option.direction;
  const Qt::Alignment trailing = QStyle::visualAlignment(dir, Qt::AlignRight);
  const auto cat = static_cast<Category>(index.data(RowRole::category).toInt());

  const QVariant picture = index.data(Qt::DecorationRole);
  // The decoration is either an image or an icon. Testing the exact type avoids a conversion
  // between them, and with neither, paintPicture() gets a null image pointer and an empty icon.
  const QImage image = picture.userType() == QMetaType::QImage ? picture.value<QImage>() : QImage();
  const QIcon icon = picture.userType() == QMetaType::QIcon ? picture.value<QIcon>() : QIcon();
  ThumbView::paintPicture(p, QRectF(l.picture), cat, image.isNull() ? nullptr : &image, icon, style::primary(w));

  paintTexts(p, l, kept.texts, option);
  // No font or colour is passed, so this has to follow paintTexts(), which leaves the small font
  // and the secondary colour set.
  kept.texts.trailing.draw(p, l.trailing, Qt::AlignVCenter | trailing | Qt::TextSingleLine);

  const qreal dpr = p.device()->devicePixelRatioF();
  if (!l.missingMark.isEmpty())
    p.drawPixmap(l.missingMark, symbolPixmap(QStringLiteral("externaldrive.badge.xmark"), kMarkSize,
                                             style::secondary(w), dpr, dir));
  for (std::size_t i = 0; i < l.badges.size(); ++i) {
    const Badge& b = l.badges[i];
    const ShapedText& text = kept.texts.badges[i];
    switch (b.kind) {
      case BadgeKind::copies: Pill::paint(p, b.rect, text, kCopiesGrey, dir); break;
      case BadgeKind::logo: Pill::paint(p, b.rect, text, style::orange(), dir); break;
      case BadgeKind::visits: Pill::paint(p, b.rect, text, style::blue(), dir); break;
      case BadgeKind::format: FormatBadge::paint(p, b.rect, text, cat, dir); break;
      case BadgeKind::mark: TickPill::paint(p, b.rect, text, kindColor(cat), dir); break;
    }
  }
}

void RowDelegate::paintFolder(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QWidget* w = option.widget;
  style::paintRowHighlight(p, option.rect, selectedRow(index), hovered(option), w);
  const Kept& kept = rowLayout(option, index);
  const Layout& l = kept.placed;
  const Qt::LayoutDirection dir = option.direction;
  const bool exists = index.data(RowRole::connected).toBool();

  // The lower opacity is confined to the icon; the name, crumbs and trailing text of a missing
  // folder are drawn at full strength.
  p.save();
  if (!exists) p.setOpacity(kMissingIcon);
  paintIcon(p, index.data(Qt::DecorationRole).value<QIcon>(), l.picture);
  p.restore();

  paintTexts(p, l, kept.texts, option);
  // Like the date of an item, this uses the font and pen left by paintTexts().
  if (!l.trailing.isEmpty())
    kept.texts.trailing.draw(p, l.trailing,
                             Qt::AlignVCenter | QStyle::visualAlignment(dir, Qt::AlignRight) | Qt::TextSingleLine);
  if (!l.missingMark.isEmpty()) {
    const QPixmap mark = symbolIcon("externaldrive.badge.xmark")
                             .pixmap(QSize(kMarkSize, kMarkSize), p.device()->devicePixelRatioF());
    p.save();
    p.setOpacity(kFolderMark);
    p.drawPixmap(l.missingMark, mark);
    p.restore();
  }
}

// Shared by items and folders. The crumbs come last on purpose: callers draw their trailing text
// with the painter state this leaves behind.
void RowDelegate::paintTexts(QPainter& p, const Layout& l, const Shaped& texts,
                             const QStyleOptionViewItem& option) const {
  const Qt::Alignment leading = QStyle::visualAlignment(option.direction, Qt::AlignLeft);
  p.setFont(nameFont_);
  p.setPen(style::primary(option.widget));
  texts.name.draw(p, l.name, Qt::AlignVCenter | leading | Qt::TextSingleLine);
  p.setFont(smallFont_);
  p.setPen(style::secondary(option.widget));
  texts.crumbs.draw(p, l.crumbs, Qt::AlignVCenter | leading | Qt::TextSingleLine);
}

void RowDelegate::paintShowAll(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Hover is passed as false, so a show-all row does not light up under the mouse.
  style::paintRowHighlight(p, option.rect, selectedRow(index), false, option.widget);
  // The label starts in the same column as the item texts and may run to the row's far edge; a row
  // narrower than that column gets a width of 0.
  const QRect room = placed(option, QRect(kTextLeft, 0, std::max(0, option.rect.width() - kTextLeft), option.rect.height()));
  p.setFont(showAllFont_);
  p.setPen(style::accent(option.widget));
  p.drawText(room, Qt::AlignVCenter | QStyle::visualAlignment(option.direction, Qt::AlignLeft) | Qt::TextSingleLine,
             QFontMetrics(showAllFont_).elidedText(text(index, Qt::DisplayRole), Qt::ElideRight, room.width()));
}

// Gives tips for two spots, the not-connected mark and the copies badge. Other event types are
// left to the caller by returning false.
bool RowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                            const QModelIndex& index) {
  if (!event || event->type() != QEvent::ToolTip) return false;
  // Calls layout() directly with the row's real rectangle, so the areas can be compared with the
  // event's position and the kept rows stay untouched.
  const Layout l = index.isValid() ? layout(option, index) : Layout();
  QString tip;
  QRect area;
  if (l.missingMark.contains(event->pos())) {
    tip = text(index, RowRole::missingHelp);
    area = l.missingMark;
  }
  for (const Badge& b : l.badges)
    if (b.kind == BadgeKind::copies && b.rect.contains(event->pos())) {
      tip = text(index, RowRole::copiesHelp);
      area = b.rect;
    }
  // An empty tip also takes down one still showing from another spot. When there is a tip, `area`
  // makes it vanish as soon as the mouse leaves the mark or badge.
  if (tip.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(event->globalPos(), tip, view ? view->viewport() : nullptr, area);
  return true;
}

}  // namespace qvn

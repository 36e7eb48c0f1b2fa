/*
 * Paints one folder of the home list and handles its selection, tooltip and context menu. The
 * selection lives in the search model, which the row compares with its own ID, while hover, press
 * and drag come from the base row through the hooks overridden here. Painting and the tooltip both
 * take the place of the not-connected mark from markRect, so the two agree. Geometry is worked out
 * from left to right and mirrored at the last step for right-to-left layouts. Menu actions go to
 * the model or, for pins and hiding, to the tracker.
 */
#include "views/FolderRow.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include "engine/DateText.h"
#include "engine/Lang.h"
#include "history/FolderTracker.h"
#include "platform/MainLoop.h"
#include "shell/SearchModel.h"
#include "views/FileDrag.h"
#include "views/Style.h"
#include "views/Symbols.h"

namespace qvn {
namespace {

constexpr int kPadX = 14;        // left and right of the row
constexpr int kIconSize = 30;
constexpr int kSpacing = 10;     // between the parts of the row
constexpr int kMinGap = 8;       // the least space before the right-hand parts
constexpr int kMarkSize = 14;    // the not-connected mark
constexpr int kLineSpacing = 2;  // between name and crumbs
constexpr qreal kNameSize = 13;
constexpr qreal kSmallSize = 11;

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

FolderRow::FolderRow(SearchModel& model, FolderTracker& tracker, FolderStat stat, std::string rowID,
                     HomeList::Kind kind, QIcon icon, QWidget* parent)
    : FileRow(parent),
      model_(model),
      tracker_(tracker),
      stat_(std::move(stat)),
      rowID_(std::move(rowID)),
      kind_(kind),
      icon_(std::move(icon)) {
  // Each row repaints on a change of selection, since the signal reaches the row that loses the
  // highlight as well as the one that gains it.
  connect(&model_, &SearchModel::selectedIDChanged, this, qOverload<>(&QWidget::update));
}

void FolderRow::setStat(FolderStat stat) {
  if (stat == stat_) return;
  stat_ = std::move(stat);
  update();
}

bool FolderRow::selected() const { return model_.selectedID() == rowID_; }

// Worked out at each call rather than stored, because the relative date depends on the current
// time. Frequent rows show their count; the other kinds show the last visit, or nothing if there
// was none.
QString FolderRow::trailingText() const {
  if (kind_ == HomeList::Kind::frequent) return q(qvn::trn(stat_.visits, "1 visit", "%@ visits"));
  if (stat_.visits == 0) return {};
  return q(DateText::relative(stat_.last, MainLoop::main().wallNow()));
}

QSize FolderRow::sizeHint() const { return {320, kHeight}; }

QRect FolderRow::markRect() const {
  if (stat_.exists) return {};
  const QFontMetrics small(style::font(kSmallSize));
  const int trailing = small.horizontalAdvance(trailingText());
  // The spacing counts only when there is a trailing text. In a row 320 wide with a text of 40,
  // right is 320 - 14 - 40 - 10 = 256 and the mark starts at 242; without a text the mark ends at
  // the padding, at 306.
  const int right = width() - kPadX - trailing - (trailing > 0 ? kSpacing : 0);
  QRect r(right - kMarkSize, (height() - kMarkSize) / 2, kMarkSize, kMarkSize);
  // Already mirrored, so callers must not mirror it again.
  return QStyle::visualRect(layoutDirection(), rect(), r);
}

void FolderRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  style::paintRowHighlight(p, rect(), selected(), hovered(), this);
  const Qt::LayoutDirection dir = layoutDirection();
  const Qt::Alignment leading = QStyle::visualAlignment(dir, Qt::AlignLeft);
  const Qt::Alignment trailingAlign = QStyle::visualAlignment(dir, Qt::AlignRight);

  // Logical rectangles (left to right), mirrored when drawn.
  const QRect iconRect(kPadX, (height() - kIconSize) / 2, kIconSize, kIconSize);
  // Saved and restored so that the fading stays with the icon and does not reach the texts.
  p.save();
  if (!stat_.exists) p.setOpacity(0.4);
  icon_.paint(&p, QStyle::visualRect(dir, rect(), iconRect));
  p.restore();

  const QFont small = style::font(kSmallSize);
  const QFontMetrics smallMetrics(small);
  const QString trailing = trailingText();
  const int trailingWidth = smallMetrics.horizontalAdvance(trailing);
  int right = width() - kPadX;
  if (!trailing.isEmpty()) {
    QRect r(right - trailingWidth, 0, trailingWidth, height());
    p.setFont(small);
    p.setPen(style::secondary(this));
    p.drawText(QStyle::visualRect(dir, rect(), r), Qt::AlignVCenter | trailingAlign | Qt::TextSingleLine, trailing);
    // From here on, right is the edge that the next part towards the middle may reach, with the
    // spacing already taken off. It must follow the same sums as markRect.
    right -= trailingWidth + kSpacing;
  }
  if (!stat_.exists) {
    const QRect mark = markRect();
    QPixmap pixmap = symbolIcon("externaldrive.badge.xmark").pixmap(QSize(kMarkSize, kMarkSize), devicePixelRatioF());
    p.save();
    p.setOpacity(0.55);
    p.drawPixmap(mark, pixmap);
    p.restore();
    right -= kMarkSize + kSpacing;
  }

  // QRect::right is the last pixel inside the rectangle, hence the 1: the icon covers 14 to 43, so
  // the text starts at 54.
  const int textLeft = iconRect.right() + 1 + kSpacing;
  // The last part took kSpacing off right; it is added back here so that only kMinGap remains.
  // With a trailing text of 40 and the mark in a row 320 wide, right is 232 and the width 232 - 8
  // + 10 - 54 = 180, so the text ends at 234, 8 before the mark. A very narrow row gives 0, not a
  // negative width.
  const int textWidth = std::max(0, right - kMinGap + kSpacing - textLeft);
  const QFont nameFont = style::font(kNameSize, QFont::Medium);
  const QFontMetrics nameMetrics(nameFont);
  // Name and crumbs are centred as one block, and the name keeps its place even when the crumbs
  // are empty.
  const int blockHeight = nameMetrics.height() + kLineSpacing + smallMetrics.height();
  const int top = (height() - blockHeight) / 2;
  const QRect nameRect(textLeft, top, textWidth, nameMetrics.height());
  const QRect crumbsRect(textLeft, top + nameMetrics.height() + kLineSpacing, textWidth, smallMetrics.height());

  p.setFont(nameFont);
  p.setPen(style::primary(this));
  p.drawText(QStyle::visualRect(dir, rect(), nameRect), Qt::AlignVCenter | leading | Qt::TextSingleLine,
             nameMetrics.elidedText(q(stat_.name), Qt::ElideRight, textWidth));
  p.setFont(small);
  p.setPen(style::secondary(this));
  // Cut at the head: the end of the path is what tells folders apart.
  p.drawText(QStyle::visualRect(dir, rect(), crumbsRect), Qt::AlignVCenter | leading | Qt::TextSingleLine,
             smallMetrics.elidedText(q(stat_.crumbs), Qt::ElideLeft, textWidth));
}

bool FolderRow::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // For a folder that exists the rectangle is empty and contains no point, so no tooltip shows.
    // Passing the rectangle on makes the tooltip go away once the pointer leaves the mark.
    if (markRect().contains(help->pos()))
      QToolTip::showText(help->globalPos(), q(qvn::tr("Not connected")), this, markRect());
    else
      QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}

void FolderRow::select() { model_.setSelectedID(rowID_); }

void FolderRow::open() {
  // The visit this records rebuilds the list; rows are only ever deleted later, so this row
  // outlives the call.
  model_.goTo(stat_.path, false);
}

QPixmap FolderRow::dragPicture() const { return icon_.pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()); }

void FolderRow::contextMenuEvent(QContextMenuEvent* event) {
  // Held by this function because the menu has no parent to delete it; exec blocks until the menu
  // closes.
  std::unique_ptr<QMenu> menu = makeMenu();
  menu->exec(event->globalPos());
}

std::unique_ptr<QMenu> FolderRow::makeMenu() {
  // Not a child of the row, and its actions hold the path, not the row: the list may drop or
  // reuse the row while its menu is open.
  auto menu = std::make_unique<QMenu>();
  // Without a parent the menu would not take over the row's direction, so it is set by hand.
  menu->setLayoutDirection(layoutDirection());
  const std::string path = stat_.path;
  SearchModel* model = &model_;
  FolderTracker* tracker = &tracker_;
  auto add = [&](const char* key, std::function<void()> action) {
    // The English text doubles as the translation key.
    menu->addAction(q(qvn::tr(key)), std::move(action));
  };
  add("Go to Folder", [model, path] { model->goTo(path, false); });
  add("Open in New Window", [model, path] { model->goTo(path, true); });
  add("Copy Path", [model, path] { model->copyPath(path); });
  menu->addSeparator();
  // Only pinned rows have an order to change, so they get the moves and Unpin; rows of the other
  // kinds can be pinned or hidden instead.
  if (kind_ == HomeList::Kind::pinned) {
    add("Move Up", [tracker, path] { tracker->movePin(path, -1); });
    add("Move Down", [tracker, path] { tracker->movePin(path, 1); });
    add("Unpin", [tracker, path] { tracker->unpin(path); });
  } else {
    add("Pin to Top", [tracker, path] { tracker->pin(path); });
    add("Remove from List", [tracker, path] { tracker->hide(path); });
  }
  return menu;
}

std::unique_ptr<QMimeData> FolderRow::dragData(const std::string& path) { return FileDrag::data(path); }

}  // namespace qvn

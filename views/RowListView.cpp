/*
 * Stacks rows of different heights between two optional widgets and scrolls, paints and hit-tests
 * them in content pixels. relayout() measures the stack into tops_ and headers_, on which the
 * lookups of rows, rectangles and section headers rest, so it must run after a change of rows, of
 * width or of the outer widgets. Pointer events turn a viewport point into a row, the pinned
 * header first, and hand it to virtual methods that subclasses fill in. Painting passes the rows
 * in the exposed area to the delegate, whose kept layouts relayout() drops.
 */
#include "views/RowListView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "views/BandedStyle.h"
#include "views/FileDrag.h"
#include "views/RowDelegate.h"

namespace qvn {
namespace {

// The height a widget across `width` asks for.
int heightFor(const QWidget* w, int width) {
  const int h = w->heightForWidth(width);
  return h >= 0 ? h : w->sizeHint().height();
}

}  // namespace

RowListView::RowListView(QWidget* parent) : QAbstractItemView(parent), delegate_(new RowDelegate(this)) {
  setItemDelegate(delegate_);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The scroll bar repaints at every new result; drawn in bands, it stays on the GUI thread.
  verticalScrollBar()->setStyle(new BandedStyle(verticalScrollBar()));
  setVerticalScrollMode(ScrollPerPixel);
  setSelectionMode(NoSelection);
  setEditTriggers(NoEditTriggers);
  setAutoScroll(false);
  setFocusPolicy(Qt::NoFocus);
  // Rows are painted on the window's colour, as a scroll area's are.
  viewport()->setBackgroundRole(QPalette::Window);
  viewport()->setAutoFillBackground(true);
  // Without tracking, moves would arrive only while a button is down, and the hover would not
  // follow the pointer.
  viewport()->setMouseTracking(true);
}

RowListView::~RowListView() = default;

void RowListView::setModel(QAbstractItemModel* model) {
  QAbstractItemView::setModel(model);
  if (!model) return;
  connect(model, &QAbstractItemModel::rowsInserted, this, &RowListView::relayout);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &RowListView::relayout);
  connect(model, &QAbstractItemModel::rowsMoved, this, &RowListView::relayout);
  connect(model, &QAbstractItemModel::layoutChanged, this, &RowListView::relayout);
  relayout();
}

// Only adopts the widget: its height is measured and its place given by the next relayout().
void RowListView::setTopWidget(QWidget* widget) {
  top_ = widget;
  if (top_) top_->setParent(viewport());
}

void RowListView::setEndWidget(QWidget* widget) {
  end_ = widget;
  if (end_) end_->setParent(viewport());
}

void RowListView::reset() {
  QAbstractItemView::reset();
  // New rows: none of them is under the pointer until it moves, none is being pressed.
  hovered_ = -1;
  pressed_ = -1;
  relayout();
}

void RowListView::relayout() {
  delegate_->forgetRows();
  // Must come before the isHidden() tests below, since it may show or hide the outer widgets.
  prepareLayout();
  const int width = viewport()->width();
  int y = 0;
  topHeight_ = top_ && !top_->isHidden() ? heightFor(top_, width) : 0;
  y += topHeight_;
  rowsTop_ = y;
  const int count = model() ? model()->rowCount() : 0;
  // One entry more than rows, so that a row's height is the difference of two neighbours. Two
  // items of 48 and a show-all row of 30 without a top widget give 0, 48, 96, 126, and a content
  // height of 126 + 8 = 134 if nothing follows.
  tops_.resize(static_cast<std::size_t>(count) + 1);
  headers_.clear();
  headerHeight_ = 0;
  for (int r = 0; r < count; ++r) {
    const RowKind kind = kindOf(r);
    const int h = delegate_->height(kind);
    tops_[static_cast<std::size_t>(r)] = y;
    y += h;
    if (kind == RowKind::header) {
      headers_.push_back(r);
      headerHeight_ = std::max(headerHeight_, h);
    }
  }
  tops_[static_cast<std::size_t>(count)] = y;
  endTop_ = y;
  endHeight_ = end_ && !end_->isHidden() ? heightFor(end_, width) : 0;
  y += endHeight_;
  contentHeight_ = y + kBottomInset;
  // Needs the finished numbers above: a smaller range can move the scroll value at once, and
  // scrollContentsBy() then reads tops_. An unmoved value calls nothing, so the widgets are placed
  // again below.
  updateGeometries();
  placeWidgets();
  viewport()->update();
}

void RowListView::updateGeometries() {
  QAbstractItemView::updateGeometries();
  QScrollBar* bar = verticalScrollBar();
  // At the greatest value the content's end meets the viewport's bottom: 1000 of content in a
  // viewport of 400 scroll up to 600. Content that fits gives 0.
  bar->setRange(0, std::max(0, contentHeight_ - viewport()->height()));
  bar->setPageStep(viewport()->height());
  bar->setSingleStep(RowDelegate::kItemHeight);
}

void RowListView::placeWidgets() {
  const int scroll = verticalOffset();
  const int width = viewport()->width();
  if (top_ && !top_->isHidden()) top_->setGeometry(0, -scroll, width, topHeight_);
  if (end_ && !end_->isHidden()) end_->setGeometry(0, endTop_ - scroll, width, endHeight_);
}

void RowListView::scrollContentsBy(int, int) {
  // Not moved as pixels: the pinned header stays where it is while the rows pass under it.
  placeWidgets();
  viewport()->update();
  const int count = static_cast<int>(tops_.size()) - 1;
  const int top = verticalOffset(), bottom = top + viewport()->height() - 1;
  // A top edge over the top widget counts from row 0. If the bottom edge is above the rows too,
  // last becomes -1 and the check below reports none.
  int first = top < rowsTop_ ? 0 : rowAtY(top);
  int last = bottom >= tops_.back() ? count - 1 : rowAtY(bottom);
  if (count <= 0 || first < 0 || last < first) first = last = -1;
  scrolled(first, last);
}

void RowListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  // A change of a few rows (a picture, the selection) repaints those rows where they are seen.
  if (!topLeft.isValid() || !bottomRight.isValid()) return;
  // The selection and the picture are drawn, not laid out; any other role may change a text.
  if (std::any_of(roles.begin(), roles.end(), [](int role) { return role != RowRole::selected && role != Qt::DecorationRole; }) ||
      roles.isEmpty())
    delegate_->forgetRows(topLeft.row(), bottomRight.row());
  const int scroll = verticalOffset();
  const QRect view = viewport()->rect();
  // Only the changed rows in view: from the first row at the top edge to the last at the bottom.
  int first = rowAtY(scroll);
  if (first < 0) first = 0;
  int last = rowAtY(scroll + view.height() - 1);
  // The view ends past the last row, or above the first; then the cut with the view leaves nothing
  // dirty.
  if (last < 0) last = static_cast<int>(tops_.size()) - 2;
  QRect dirty;
  for (int r = std::max(first, topLeft.row()); r <= std::min(last, bottomRight.row()); ++r)
    dirty |= rowRect(r).translated(0, -scroll) & view;
  // A header pinned over a changed row is painted again with it.
  if (std::optional<Pinned> pinned = pinnedHeader(); pinned && dirty.intersects(pinned->rect)) dirty |= pinned->rect;
  if (!dirty.isEmpty()) viewport()->update(dirty);
}

int RowListView::verticalOffset() const { return verticalScrollBar()->value(); }

void RowListView::resizeEvent(QResizeEvent* event) {
  QAbstractItemView::resizeEvent(event);
  relayout();
}

int RowListView::rowAtY(int y) const {
  if (tops_.size() < 2 || y < rowsTop_ || y >= tops_.back()) return -1;
  // The end entry is left out of the search. With tops 0, 48, 96, 126, y = 48 finds 96 as the
  // first greater top and gives row 1; y = 47 gives row 0, and 126 is already past the rows.
  auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, y);
  return static_cast<int>(it - tops_.begin()) - 1;
}

int RowListView::headerOf(int row) const {
  auto it = std::upper_bound(headers_.begin(), headers_.end(), row);
  return it == headers_.begin() ? -1 : *(it - 1);
}

QRect RowListView::rowRect(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) + 1 >= tops_.size()) return {};
  const auto r = static_cast<std::size_t>(row);
  return {0, tops_[r], viewport()->width(), tops_[r + 1] - tops_[r]};
}

QRect RowListView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model()) return {};
  return rowRect(index.row()).translated(0, -verticalOffset());
}

std::optional<RowListView::Pinned> RowListView::pinnedHeader() const {
  const int scroll = verticalOffset();
  const int row = rowAtY(scroll);
  if (row < 0) return std::nullopt;
  const int header = headerOf(row);
  if (header < 0) return std::nullopt;
  const int top = tops_[static_cast<std::size_t>(header)];
  const int height = tops_[static_cast<std::size_t>(header) + 1] - top;
  if (top >= scroll) return std::nullopt;
  // The section ends at the next header, or with the last row.
  auto next = std::upper_bound(headers_.begin(), headers_.end(), header);
  const int bottom = next == headers_.end() ? tops_.back() : tops_[static_cast<std::size_t>(*next)];
  // The header sits at the top edge until the section's end pushes it. For one 30 high at 0 with
  // the next at 200, scroll 100 draws it at 0, and scroll 180 gives y = min(180, 170) = 170, drawn
  // at -10.
  const int y = std::max(top, std::min(scroll, bottom - height));
  // A section of nothing but its header has no room to pin it.
  if (y <= top) return std::nullopt;
  return Pinned{header, QRect(0, y - scroll, viewport()->width(), height)};
}

// The pinned header is asked first because it covers the rows painted under it.
int RowListView::rowAt(const QPoint& point) const {
  if (std::optional<Pinned> pinned = pinnedHeader(); pinned && pinned->rect.contains(point)) return pinned->row;
  if (point.x() < 0 || point.x() >= viewport()->width()) return -1;
  return rowAtY(point.y() + verticalOffset());
}

QModelIndex RowListView::indexAt(const QPoint& point) const {
  const int row = rowAt(point);
  return row < 0 || !model() ? QModelIndex() : model()->index(row, 0);
}

void RowListView::scrollToRow(int row) {
  if (row < 0 || static_cast<std::size_t>(row) + 1 >= tops_.size()) return;
  const auto r = static_cast<std::size_t>(row);
  int top = tops_[r];
  const int bottom = tops_[r + 1];
  // A row must clear the header pinned above it.
  const int header = headerOf(row);
  // An item at 500 to 548 under a header of 30 is taken as starting at 470; scrolled there, it
  // lies just below the pinned header.
  if (header >= 0 && header != row) top -= tops_[static_cast<std::size_t>(header) + 1] - tops_[static_cast<std::size_t>(header)];
  QScrollBar* bar = verticalScrollBar();
  const int viewTop = bar->value();
  const int viewHeight = viewport()->height();
  if (top < viewTop)
    bar->setValue(top);
  else if (bottom > viewTop + viewHeight)
    bar->setValue(bottom - viewHeight);
}

void RowListView::scrollTo(const QModelIndex& index, ScrollHint) {
  if (index.isValid()) scrollToRow(index.row());
}

QStyleOptionViewItem RowListView::optionFor(int row) const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = rowRect(row).translated(0, -verticalOffset());
  option.direction = layoutDirection();
  option.state &= ~QStyle::State_MouseOver;
  if (row >= 0 && row == hovered_) option.state |= QStyle::State_MouseOver;
  return option;
}

void RowListView::paintEvent(QPaintEvent* event) {
  painted_.clear();
  if (!model()) return;
  QPainter p(viewport());
  const QRect area = event->rect();
  const int scroll = verticalOffset();
  const int count = model()->rowCount();
  int first = rowAtY(std::max(rowsTop_, area.top() + scroll));
  // An area that starts below the last row gives count, so that the loop paints nothing.
  if (first < 0) first = area.top() + scroll < rowsTop_ && count > 0 ? 0 : count;
  for (int r = first; r < count && tops_[static_cast<std::size_t>(r)] <= area.bottom() + scroll; ++r) {
    delegate_->paint(&p, optionFor(r), model()->index(r, 0));
    painted_.push_back(r);
  }
  if (std::optional<Pinned> pinned = pinnedHeader(); pinned && pinned->rect.intersects(area)) {
    QStyleOptionViewItem option = optionFor(pinned->row);
    option.rect = pinned->rect;
    delegate_->paint(&p, option, model()->index(pinned->row, 0));
  }
  // The delegate keeps the layouts of the rows in view only.
  const int top = rowAtY(std::max(rowsTop_, scroll));
  // The rows of the whole viewport, not of the painted area, or a small repaint would drop the
  // layouts of the other rows in view.
  const int bottom = rowAtY(std::min(tops_.back() - 1, scroll + viewport()->height() - 1));
  delegate_->keepRows(top < 0 ? 0 : top, bottom < 0 ? -1 : bottom);
}

void RowListView::showEvent(QShowEvent* event) {
  // Texts that tell the time since a date read afresh each time the list comes on screen.
  delegate_->forgetRows();
  QAbstractItemView::showEvent(event);
}

void RowListView::setHovered(int row) {
  if (row == hovered_) return;
  const int before = std::exchange(hovered_, row);
  // A show-all row is a link.
  if (row >= 0 && kindOf(row) == RowKind::showAll)
    viewport()->setCursor(Qt::PointingHandCursor);
  else
    viewport()->unsetCursor();
  // The row hovered before may have been removed from the model meanwhile.
  for (int r : {before, row})
    if (r >= 0 && model() && r < model()->rowCount()) viewport()->update(visualRect(model()->index(r, 0)));
}

void RowListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int row = rowAt(event->position().toPoint());
  pressAt_ = event->position().toPoint();
  // Set before selectRow(), so that a reset() it brings about cancels the press.
  pressed_ = row;
  if (row >= 0) selectRow(row);
}

void RowListView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (pressed_ >= 0 && (event->buttons() & Qt::LeftButton)) {
    // With a start distance of 10, a move by 6 and 3 counts 9: no drag yet, and the release can
    // still be a click.
    if ((at - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    // The press ends here, so it starts one drag at most and its release is no click.
    const int row = std::exchange(pressed_, -1);
    const std::string path = dragPath(row);
    if (!path.empty()) FileDrag::start(this, path, dragPicture(row));
    return;
  }
  setHovered(rowAt(at));
}

void RowListView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int row = std::exchange(pressed_, -1);
  if (row >= 0 && rowAt(event->position().toPoint()) == row) clickRow(row);
}

// Qt sends this in place of the second press, so pressed_ stays -1 and the second release does not
// call clickRow() again.
void RowListView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int row = rowAt(event->position().toPoint());
  if (row >= 0) openRow(row);
}

void RowListView::contextMenuEvent(QContextMenuEvent* event) {
  const int row = rowAt(event->pos());
  if (row >= 0) showMenu(row, event->globalPos());
}

bool RowListView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave) setHovered(-1);
  return QAbstractItemView::viewportEvent(event);
}

RowKind RowListView::kindOf(int row) const {
  return static_cast<RowKind>(model()->index(row, 0).data(RowRole::kind).toInt());
}

// The path is taken as bytes with their length, without decoding, so a name that is not valid text
// stays as it is. An empty path means no drag.
std::string RowListView::dragPath(int row) const {
  if (!model()) return {};
  const QByteArray bytes = model()->index(row, 0).data(RowRole::path).toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QPixmap RowListView::dragPicture(int row) const {
  if (!model()) return {};
  const RowDelegate::Layout l = delegate_->layout(optionFor(row), model()->index(row, 0));
  if (l.picture.isEmpty()) return {};
  // The layout was made for the row's rectangle in the viewport, so its picture can be grabbed
  // where it lies.
  return viewport()->grab(l.picture);
}

}  // namespace qvn

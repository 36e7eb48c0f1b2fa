/*
 * Lists many rows while keeping widgets only for those on screen. relayout() has describe() report
 * blocks, section headers and rows from top to bottom through Layout, which records their
 * positions, and placeVisible() then matches widgets to the visible rows. Scrolling runs
 * placeVisible() alone, so the positions must be up to date by then; a change of size runs both.
 * Rows are known by their ID, which lets a widget survive a new layout that moves its row.
 */
#include "views/VirtualList.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

#include "views/BatchShow.h"

namespace qvn {

void VirtualList::Layout::block(QWidget* widget, int height) {
  VirtualList& l = list_;
  // A bottom of -1 marks the section still open. A block ends it, so rows after the block belong
  // to no section.
  if (!l.sections_.empty() && l.sections_.back().bottom < 0) l.sections_.back().bottom = l.y_;
  widget->setGeometry(0, l.y_, l.viewport()->width(), height);
  widget->show();
  l.y_ += height;
}

void VirtualList::Layout::section(QWidget* header, int height) {
  VirtualList& l = list_;
  if (!l.sections_.empty() && l.sections_.back().bottom < 0) l.sections_.back().bottom = l.y_;
  l.sections_.push_back(Section{header, l.y_, -1, height});
  l.headerHeight_ = std::max(l.headerHeight_, height);
  header->show();
  l.y_ += height;
}

void VirtualList::Layout::row(int height, int kind) {
  VirtualList& l = list_;
  const bool inSection = !l.sections_.empty() && l.sections_.back().bottom < 0;
  // The index of the open section, or -1; scrollToRow() uses it to find the header's height.
  l.rows_.push_back(Row{l.y_, height, kind, inSection ? static_cast<int>(l.sections_.size()) - 1 : -1});
  l.y_ += height;
}

VirtualList::VirtualList(QWidget* parent) : QScrollArea(parent), content_(new QWidget) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The content's size is set by relayout() from the sum of the heights, not by the scroll area.
  setWidgetResizable(false);
  setWidget(content_);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeVisible(false); });
}

VirtualList::~VirtualList() = default;

void VirtualList::relayout() {
  // Headers, rows and their badges are shown and hidden below; the content shows them at once.
  BatchShow batch(content_);
  // built_ is left alone, so that widgets of rows that are still there are kept and refreshed.
  rows_.clear();
  sections_.clear();
  headerHeight_ = 0;
  y_ = 0;
  Layout layout(*this);
  describe(layout, viewport()->width());
  // The last section has nothing after it to close it, so it ends with the content.
  if (!sections_.empty() && sections_.back().bottom < 0) sections_.back().bottom = y_;
  content_->resize(viewport()->width(), y_ + kBottomInset);
  placeVisible(true);
}

void VirtualList::placeVisible(bool refresh) {
  const int width = viewport()->width();
  const int top = verticalScrollBar()->value();
  const int bottom = top + viewport()->height();
  // Rows are in order of position: the first on screen is the first that ends below the top.
  auto first = std::partition_point(rows_.begin(), rows_.end(), [&](const Row& r) { return r.y + r.height <= top; });
  std::map<std::string, QWidget*> keep;
  std::vector<std::size_t> coming;
  for (auto it = first; it != rows_.end() && it->y < bottom; ++it) {
    const auto index = static_cast<std::size_t>(it - rows_.begin());
    const std::string& id = rowID(index);
    auto found = built_.find(id);
    // A row whose kind has changed cannot keep its widget; it is built anew, and the old widget
    // stays in built_ to become a spare of its former kind.
    if (found == built_.end() || kindOf_[found->second] != it->kind) {
      coming.push_back(index);
      continue;
    }
    QWidget* row = found->second;
    // Whatever is left in built_ after this loop is no longer wanted where it was.
    built_.erase(found);
    if (refresh) refreshRow(row, index);
    row->setGeometry(0, it->y, width, it->height);
    keep.emplace(id, row);
  }
  // The rows that left the screen give their widgets to those coming on.
  std::multimap<int, QWidget*> spares;
  for (const auto& [id, row] : built_) spares.emplace(kindOf_[row], row);
  for (std::size_t index : coming) {
    const Row& r = rows_[index];
    QWidget* spare = nullptr;
    if (auto s = spares.find(r.kind); s != spares.end()) {
      spare = s->second;
      spares.erase(s);
    }
    QWidget* row = makeRow(index, spare);
    // makeRow() may turn the spare down and return another widget; the spare goes back to the pool
    // for a later row, or is deleted below.
    if (spare && row != spare) spares.emplace(r.kind, spare);
    kindOf_[row] = r.kind;
    row->setGeometry(0, r.y, width, r.height);
    row->show();
    keep.emplace(rowID(index), row);
  }
  for (const auto& [kind, row] : spares) {
    kindOf_.erase(row);
    row->hide();
    // Deleted from the event loop, since this may run while an event of that very row is being
    // handled.
    row->deleteLater();
  }
  built_ = std::move(keep);

  // The header of the section under the top edge stays there until its section scrolls away.
  for (const Section& section : sections_) {
    int y = section.top;
    // A section from 100 to 300 with a header of 30: scrolled to 150 the header sits at 150,
    // scrolled to 280 at 270, pushed up by the section's end.
    if (top > y) y = std::max(section.top, std::min(top, section.bottom - section.height));
    section.header->setGeometry(0, y, width, section.height);
    // Raised above the rows, which scroll beneath it.
    section.header->raise();
  }
}

// The number of rows stands for "not found", and callers must test for it before indexing.
std::size_t VirtualList::indexOf(const std::string& id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rowID(i) == id) return i;
  return rows_.size();
}

void VirtualList::scrollToRow(const std::string& id) {
  const std::size_t index = indexOf(id);
  if (index == rows_.size()) return;
  const Row& r = rows_[index];
  QScrollBar* bar = verticalScrollBar();
  const int viewTop = bar->value();
  const int viewBottom = viewTop + viewport()->height();
  // The row must clear the header that stays at the top.
  const int rowTop = r.y - (r.section >= 0 ? sections_[static_cast<std::size_t>(r.section)].height : 0);
  const int rowBottom = r.y + r.height;
  // Scrolls no further than needed, and a row already in full view does not move the list.
  if (rowTop < viewTop)
    bar->setValue(rowTop);
  else if (rowBottom > viewBottom)
    bar->setValue(rowBottom - viewport()->height());
}

std::vector<std::string> VirtualList::rowIDs() const {
  std::vector<std::string> ids;
  ids.reserve(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) ids.push_back(rowID(i));
  return ids;
}

std::vector<QWidget*> VirtualList::builtRowWidgets() const {
  std::vector<QWidget*> shown;
  for (const auto& [id, row] : built_) shown.push_back(row);
  // The map is ordered by ID, so the order on screen has to be restored.
  std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  return shown;
}

QWidget* VirtualList::builtRow(const std::string& id) const {
  auto it = built_.find(id);
  return it == built_.end() ? nullptr : it->second;
}

QRect VirtualList::rowRect(const std::string& id) const {
  const std::size_t index = indexOf(id);
  if (index == rows_.size()) return {};
  return {0, rows_[index].y, viewport()->width(), rows_[index].height};
}

void VirtualList::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // Row and header widths, and perhaps what describe() reports, follow the viewport's width, which
  // the base class has settled by now.
  relayout();
}

}  // namespace qvn

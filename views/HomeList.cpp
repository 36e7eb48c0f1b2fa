#include "views/HomeList.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

#include "engine/Lang.h"
#include "history/FinderBridge.h"
#include "history/FolderTracker.h"
#include "shell/SearchModel.h"
#include "shell/Signals.h"
#include "shell/Thumbs.h"
#include "views/AutomationHint.h"
#include "views/FolderRow.h"
#include "views/HomeHeader.h"
#include "views/Welcome.h"

namespace qvn {
namespace {

constexpr int kBottomInset = 8;

const char* headerTitle(HomeList::Kind kind) {
  switch (kind) {
    case HomeList::Kind::pinned: return "Pinned";
    case HomeList::Kind::frequent: return "Frequent folders";
    case HomeList::Kind::recent: return "Recent folders";
  }
  return "";
}

const char* headerSymbol(HomeList::Kind kind) {
  switch (kind) {
    case HomeList::Kind::pinned: return "pin.fill";
    case HomeList::Kind::frequent: return "chart.bar.fill";
    case HomeList::Kind::recent: return "clock.fill";
  }
  return "";
}

Qt::LayoutDirection languageDirection() { return Lang::isAr() ? Qt::RightToLeft : Qt::LeftToRight; }

}  // namespace

std::string HomeList::rowID(Kind kind, const std::string& path) {
  switch (kind) {
    case Kind::pinned: return "pin:" + path;
    case Kind::frequent: return "freq:" + path;
    case Kind::recent: return "rec:" + path;
  }
  return path;
}

HomeList::HomeList(SearchModel& model, FolderTracker& tracker, IndexStatus& status, Signals& observed,
                   QWidget* parent)
    : QScrollArea(parent),
      model_(model),
      tracker_(tracker),
      status_(status),
      content_(new QWidget),
      folderIcon_(Thumbs::shared().icon("", true)) {
  setLayoutDirection(languageDirection());
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(false);
  setWidget(content_);
  for (Kind kind : {Kind::pinned, Kind::frequent, Kind::recent}) {
    auto* header = new HomeHeader(QString::fromStdString(qvn::tr(headerTitle(kind))), headerSymbol(kind), content_);
    header->hide();
    headerPool_.push_back(header);
  }
  headerHeight_ = headerPool_.front()->sizeHint().height();

  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &HomeList::placeVisible);
  connect(&observed, &Signals::foldersChanged, this, &HomeList::rebuild);
  connect(&observed, &Signals::languageChanged, this, &HomeList::retranslate);
  connect(&model_, &SearchModel::scrollTargetChanged, this, &HomeList::scrollToTarget);
  welcome_ = new Welcome(status_, observed, content_);
  welcome_->hide();
  hint_ = new AutomationHint(content_);
  hint_->hide();
  rebuild();
}

HomeList::~HomeList() = default;

void HomeList::rebuild() {
  entries_.clear();
  sections_.clear();
  for (Kind kind : {Kind::pinned, Kind::frequent, Kind::recent}) {
    const std::vector<FolderStat>& list = kind == Kind::pinned     ? tracker_.pinnedStats()
                                          : kind == Kind::frequent ? tracker_.frequent()
                                                                   : tracker_.recent();
    HomeHeader* header = headerPool_[static_cast<std::size_t>(kind)];
    if (list.empty()) {
      header->hide();
      continue;
    }
    sections_.push_back(Section{kind, header, 0, 0});
    for (const FolderStat& stat : list) entries_.push_back(Entry{kind, stat, rowID(kind, stat.path), 0});
  }
  // Rows built for folders that left their list go; the others show their folder anew.
  for (auto it = built_.begin(); it != built_.end();) {
    auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == it->first; });
    if (entry == entries_.end()) {
      it->second->hide();
      it->second->deleteLater();
      it = built_.erase(it);
    } else {
      it->second->setStat(entry->stat);
      ++it;
    }
  }
  relayout();
}

void HomeList::relayout() {
  const int width = viewport()->width();
  int y = 0;
  // The flag is a plain value: read each time the list is laid out.
  if (FinderBridge::automationDenied && tracker_.trackFinder()) {
    const int h = hint_->heightForWidth(width);
    hint_->setGeometry(0, y, width, h);
    hint_->show();
    y += h;
  } else {
    hint_->hide();
  }
  std::size_t next = 0;
  for (Section& section : sections_) {
    section.top = y;
    y += headerHeight_;
    for (; next < entries_.size() && entries_[next].kind == section.kind; ++next) {
      entries_[next].y = y;
      y += FolderRow::kHeight;
    }
    section.bottom = y;
    section.header->show();
  }
  if (sections_.empty()) {
    const int h = welcome_->heightForWidth(width);
    welcome_->setGeometry(0, y, width, h);
    welcome_->show();
    y += h;
  } else {
    welcome_->hide();
  }
  y += kBottomInset;
  content_->resize(width, y);
  placeVisible();
}

void HomeList::placeVisible() {
  const int width = viewport()->width();
  const int top = verticalScrollBar()->value();
  const int bottom = top + viewport()->height();
  // Entries are in order of position: the first on screen is the first that ends below the top.
  auto first = std::partition_point(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.y + FolderRow::kHeight <= top; });
  std::map<std::string, FolderRow*> keep;
  for (auto it = first; it != entries_.end() && it->y < bottom; ++it) {
    FolderRow* row;
    if (auto found = built_.find(it->id); found != built_.end()) {
      row = found->second;
      built_.erase(found);
    } else {
      row = new FolderRow(model_, tracker_, it->stat, it->id, it->kind, folderIcon_, content_);
    }
    row->setGeometry(0, it->y, width, FolderRow::kHeight);
    row->show();
    keep.emplace(it->id, row);
  }
  for (auto& [id, row] : built_) {
    row->hide();
    row->deleteLater();
  }
  built_ = std::move(keep);

  // The header of the section under the top edge stays there until its section scrolls away.
  for (const Section& section : sections_) {
    int y = section.top;
    if (top > y) y = std::max(section.top, std::min(top, section.bottom - headerHeight_));
    section.header->setGeometry(0, y, width, headerHeight_);
    section.header->raise();
  }
}

void HomeList::scrollToTarget() {
  const std::optional<std::string>& target = model_.scrollTarget();
  if (!target) return;
  auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == *target; });
  if (entry == entries_.end()) return;
  QScrollBar* bar = verticalScrollBar();
  const int viewTop = bar->value();
  const int viewBottom = viewTop + viewport()->height();
  // The row must clear the header that stays at the top.
  const int rowTop = entry->y - headerHeight_;
  const int rowBottom = entry->y + FolderRow::kHeight;
  if (rowTop < viewTop)
    bar->setValue(rowTop);
  else if (rowBottom > viewBottom)
    bar->setValue(rowBottom - viewport()->height());
}

void HomeList::retranslate() {
  setLayoutDirection(languageDirection());
  for (std::size_t i = 0; i < headerPool_.size(); ++i)
    headerPool_[i]->setTitle(QString::fromStdString(qvn::tr(headerTitle(static_cast<Kind>(i)))));
  welcome_->retranslate();
  hint_->retranslate();
  for (auto& [id, row] : built_) row->update();
  relayout();
}

void HomeList::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  relayout();
}

void HomeList::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  // The banner's flag has no signal: each showing reads it again.
  relayout();
}

std::vector<std::string> HomeList::rowIDs() const {
  std::vector<std::string> ids;
  for (const Entry& e : entries_) ids.push_back(e.id);
  return ids;
}

std::vector<FolderRow*> HomeList::builtRows() const {
  std::vector<FolderRow*> rows;
  for (const Entry& e : entries_)
    if (auto it = built_.find(e.id); it != built_.end()) rows.push_back(it->second);
  return rows;
}

FolderRow* HomeList::row(const std::string& id) const {
  auto it = built_.find(id);
  return it == built_.end() ? nullptr : it->second;
}

std::vector<HomeHeader*> HomeList::headers() const {
  std::vector<HomeHeader*> shown;
  for (const Section& s : sections_) shown.push_back(s.header);
  return shown;
}

Welcome* HomeList::welcome() const { return sections_.empty() ? welcome_ : nullptr; }

AutomationHint* HomeList::automationHint() const { return hint_->isVisibleTo(this) ? hint_ : nullptr; }

QRect HomeList::rowRect(const std::string& id) const {
  for (const Entry& e : entries_)
    if (e.id == id) return {0, e.y, viewport()->width(), FolderRow::kHeight};
  return {};
}

}  // namespace qvn

#include "views/HomeList.h"

#include <optional>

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
    : VirtualList(parent),
      model_(model),
      tracker_(tracker),
      status_(status),
      folderIcon_(Thumbs::shared().icon("", true)) {
  setLayoutDirection(languageDirection());
  for (Kind kind : {Kind::pinned, Kind::frequent, Kind::recent}) {
    auto* header = new HomeHeader(QString::fromStdString(qvn::tr(headerTitle(kind))), headerSymbol(kind), content());
    header->hide();
    headerPool_.push_back(header);
  }

  connect(&observed, &Signals::foldersChanged, this, &HomeList::rebuild);
  connect(&observed, &Signals::languageChanged, this, &HomeList::retranslate);
  connect(&model_, &SearchModel::scrollTargetChanged, this, &HomeList::scrollToTarget);
  welcome_ = new Welcome(status_, observed, content());
  welcome_->hide();
  hint_ = new AutomationHint(content());
  hint_->hide();
  rebuild();
}

HomeList::~HomeList() = default;

void HomeList::rebuild() {
  entries_.clear();
  shown_.clear();
  for (Kind kind : {Kind::pinned, Kind::frequent, Kind::recent}) {
    const std::vector<FolderStat>& list = kind == Kind::pinned     ? tracker_.pinnedStats()
                                          : kind == Kind::frequent ? tracker_.frequent()
                                                                   : tracker_.recent();
    HomeHeader* header = headerPool_[static_cast<std::size_t>(kind)];
    if (list.empty()) {
      header->hide();
      continue;
    }
    shown_.push_back(header);
    for (const FolderStat& stat : list) entries_.push_back(Entry{kind, stat, rowID(kind, stat.path)});
  }
  relayout();
}

void HomeList::describe(Layout& layout, int width) {
  // The flag is a plain value: read each time the list is laid out.
  if (FinderBridge::automationDenied && tracker_.trackFinder())
    layout.block(hint_, hint_->heightForWidth(width));
  else
    hint_->hide();
  const int headerHeight = headerPool_.front()->sizeHint().height();
  std::optional<Kind> kind;
  for (const Entry& entry : entries_) {
    if (entry.kind != kind) {
      kind = entry.kind;
      layout.section(headerPool_[static_cast<std::size_t>(entry.kind)], headerHeight);
    }
    layout.row(FolderRow::kHeight);
  }
  if (entries_.empty())
    layout.block(welcome_, welcome_->heightForWidth(width));
  else
    welcome_->hide();
}

QWidget* HomeList::makeRow(std::size_t index, QWidget*) {
  const Entry& e = entries_[index];
  return new FolderRow(model_, tracker_, e.stat, e.id, e.kind, folderIcon_, content());
}

void HomeList::refreshRow(QWidget* row, std::size_t index) {
  static_cast<FolderRow*>(row)->setStat(entries_[index].stat);
}

void HomeList::scrollToTarget() {
  if (const std::optional<std::string>& target = model_.scrollTarget()) scrollToRow(*target);
}

void HomeList::retranslate() {
  setLayoutDirection(languageDirection());
  for (std::size_t i = 0; i < headerPool_.size(); ++i)
    headerPool_[i]->setTitle(QString::fromStdString(qvn::tr(headerTitle(static_cast<Kind>(i)))));
  welcome_->retranslate();
  hint_->retranslate();
  for (QWidget* row : builtRowWidgets()) row->update();
  relayout();
}

void HomeList::showEvent(QShowEvent* event) {
  VirtualList::showEvent(event);
  // The banner's flag has no signal: each showing reads it again.
  relayout();
}

std::vector<FolderRow*> HomeList::builtRows() const {
  std::vector<FolderRow*> rows;
  for (QWidget* w : builtRowWidgets()) rows.push_back(static_cast<FolderRow*>(w));
  return rows;
}

FolderRow* HomeList::row(const std::string& id) const { return static_cast<FolderRow*>(builtRow(id)); }

std::vector<HomeHeader*> HomeList::headers() const { return shown_; }

Welcome* HomeList::welcome() const { return entries_.empty() ? welcome_ : nullptr; }

AutomationHint* HomeList::automationHint() const { return hint_->isVisibleTo(this) ? hint_ : nullptr; }

}  // namespace qvn

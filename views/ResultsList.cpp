#include "views/ResultsList.h"

#include "engine/Lang.h"
#include "shell/SearchModel.h"
#include "shell/Signals.h"
#include "views/NoResults.h"
#include "views/ResultRow.h"
#include "views/SectionHeader.h"
#include "views/ShowAllRow.h"

namespace qvn {

ResultsList::ResultsList(SearchModel& model, FolderTracker& tracker, IndexStatus& status, Signals& observed,
                         QWidget* parent, ThumbView::Source thumbs)
    : VirtualList(parent), model_(model), tracker_(tracker), thumbs_(std::move(thumbs)) {
  setLayoutDirection(Lang::isAr() ? Qt::RightToLeft : Qt::LeftToRight);
  noResults_ = new NoResults(model_, status, content());
  noResults_->hide();
  connect(&model_, &SearchModel::resultChanged, this, &ResultsList::rebuild);
  connect(&model_, &SearchModel::queryChanged, this, &ResultsList::followQuery);
  connect(&model_, &SearchModel::chipsChanged, this, &ResultsList::rebuild);
  connect(&model_, &SearchModel::scopeChanged, this, &ResultsList::rebuild);
  connect(&model_, &SearchModel::scrollTargetChanged, this, &ResultsList::scrollToTarget);
  connect(&observed, &Signals::locationsChanged, this, [this] {
    if (showingNoResults_) rebuild();
  });
  rebuild();
}

ResultsList::~ResultsList() = default;

bool ResultsList::logoMode() const {
  return model_.result().query.logoWord || model_.chips().count(Chip::logos()) > 0;
}

void ResultsList::rebuild() {
  const SearchResult& result = model_.result();
  entries_.clear();
  sectionStart_.clear();
  showAllIDs_.assign(result.sections.size(), {});
  for (std::size_t s = 0; s < result.sections.size(); ++s) {
    const ResultSection& section = result.sections[s];
    sectionStart_.push_back(entries_.size());
    const auto si = static_cast<std::uint32_t>(s);
    for (std::size_t i = 0; i < section.items.size(); ++i) entries_.push_back({si, static_cast<std::uint32_t>(i)});
    if (static_cast<std::int64_t>(section.items.size()) < section.total && !result.expanded) {
      showAllIDs_[s] = ShowAllRow::rowIDOf(section);
      entries_.push_back({si, kShowAll});
    }
  }
  // Nothing found for the very text in the field; an older empty result shows nothing.
  showingNoResults_ = result.sections.empty() && result.query.raw == model_.query();
  if (showingNoResults_) noResults_->refresh();

  const bool logos = logoMode();
  while (headerPool_.size() < result.sections.size()) headerPool_.push_back(new SectionHeader(content()));
  for (std::size_t s = 0; s < result.sections.size(); ++s) headerPool_[s]->setSection(result.sections[s], logos);
  for (std::size_t s = result.sections.size(); s < headerPool_.size(); ++s) headerPool_[s]->hide();
  headersShown_ = result.sections.size();
  relayout();
}

void ResultsList::followQuery() {
  // The text in the field decides only whether the no-results view shows, and its headline.
  const SearchResult& result = model_.result();
  const bool show = result.sections.empty() && result.query.raw == model_.query();
  if (!show && !showingNoResults_) return;
  rebuild();
}

void ResultsList::describe(Layout& layout, int width) {
  if (showingNoResults_)
    layout.block(noResults_, noResults_->heightForWidth(width));
  else
    noResults_->hide();
  if (headerPool_.empty()) return;
  const int headerHeight = headerPool_.front()->sizeHint().height();
  for (std::size_t s = 0; s < headersShown_; ++s) {
    layout.section(headerPool_[s], headerHeight);
    const std::size_t end = s + 1 < sectionStart_.size() ? sectionStart_[s + 1] : entries_.size();
    for (std::size_t i = sectionStart_[s]; i < end; ++i) {
      if (entries_[i].item == kShowAll)
        layout.row(ShowAllRow::kHeight, kShowAllRow);
      else
        layout.row(ResultRow::kHeight, kItemRow);
    }
  }
}

const std::string& ResultsList::rowID(std::size_t index) const {
  const Entry& e = entries_[index];
  if (e.item == kShowAll) return showAllIDs_[e.section];
  return model_.result().sections[e.section].items[e.item].id;
}

QWidget* ResultsList::makeRow(std::size_t index, QWidget* spare) {
  QWidget* row = spare;
  if (!row) {
    if (entries_[index].item == kShowAll)
      row = new ShowAllRow(model_, content());
    else
      row = new ResultRow(model_, tracker_, thumbs_, content());
  }
  refreshRow(row, index);
  return row;
}

void ResultsList::refreshRow(QWidget* row, std::size_t index) {
  const Entry& e = entries_[index];
  const ResultSection& section = model_.result().sections[e.section];
  if (e.item == kShowAll)
    static_cast<ShowAllRow*>(row)->setSection(section);
  else
    static_cast<ResultRow*>(row)->setItem(section.items[e.item], logoMode(), model_.sort());
}

void ResultsList::scrollToTarget() {
  if (const std::optional<std::string>& target = model_.scrollTarget()) scrollToRow(*target);
}

std::vector<ResultRow*> ResultsList::builtResultRows() const {
  std::vector<ResultRow*> rows;
  for (QWidget* w : builtRowWidgets())
    if (auto* r = qobject_cast<ResultRow*>(w)) rows.push_back(r);
  return rows;
}

std::vector<ShowAllRow*> ResultsList::builtShowAllRows() const {
  std::vector<ShowAllRow*> rows;
  for (QWidget* w : builtRowWidgets())
    if (auto* r = qobject_cast<ShowAllRow*>(w)) rows.push_back(r);
  return rows;
}

ResultRow* ResultsList::resultRow(const std::string& id) const { return qobject_cast<ResultRow*>(builtRow(id)); }

ShowAllRow* ResultsList::showAllRow(const std::string& id) const { return qobject_cast<ShowAllRow*>(builtRow(id)); }

std::vector<SectionHeader*> ResultsList::headers() const {
  return {headerPool_.begin(), headerPool_.begin() + static_cast<std::ptrdiff_t>(headersShown_)};
}

NoResults* ResultsList::noResults() const { return showingNoResults_ ? noResults_ : nullptr; }

}  // namespace qvn

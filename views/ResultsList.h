#pragma once
// The list side of the panel in the search state: the sections of the model's last result, each
// under a SectionHeader that stays at the top while its rows scroll under it; a ResultRow per
// item; a ShowAllRow ending each section cut to its limit (unless the result is expanded); and
// NoResults in their place when the result has no section and answers the very text in the
// field (while a newer search is pending, nothing shows there).
//
// The list is virtual (VirtualList): every row is laid out by position, but only the rows on
// screen exist as widgets, so an expanded result of thousands of items costs what the screen
// shows. A row keeps its widget (and its hover flag) while its item stays in the result and on
// screen. The list draws the model's selection and scrolls, without animation and as little as
// brings the row into view, to each new scroll target of the model that names one of its rows.

#include <cstdint>
#include <string>
#include <vector>

#include "views/ThumbView.h"
#include "views/VirtualList.h"

namespace qvn {

class FolderTracker;
class IndexStatus;
class NoResults;
class ResultRow;
class SearchModel;
class SectionHeader;
class ShowAllRow;
class Signals;

class ResultsList final : public VirtualList {
  Q_OBJECT

 public:
  // Every reference must outlive the list. The rows' pictures come from `thumbs`.
  ResultsList(SearchModel& model, FolderTracker& tracker, IndexStatus& status, Signals& observed,
              QWidget* parent = nullptr, ThumbView::Source thumbs = ThumbView::sharedSource());
  ~ResultsList() override;

  // The result rows and show-all rows built now (those on screen), in order.
  std::vector<ResultRow*> builtResultRows() const;
  std::vector<ShowAllRow*> builtShowAllRows() const;
  // The built result row with this identifier, or nullptr.
  ResultRow* resultRow(const std::string& id) const;
  ShowAllRow* showAllRow(const std::string& id) const;
  // The section headers shown, in order.
  std::vector<SectionHeader*> headers() const;
  // The no-results view, or nullptr while it is not shown.
  NoResults* noResults() const;
  // The result is in logo mode: its query holds a logo word or the Logos chip is on.
  bool logoMode() const;

 protected:
  void describe(Layout& layout, int width) override;
  const std::string& rowID(std::size_t index) const override;
  QWidget* makeRow(std::size_t index, QWidget* spare) override;
  void refreshRow(QWidget* row, std::size_t index) override;

 private:
  enum RowKind { kItemRow = 0, kShowAllRow = 1 };
  static constexpr std::uint32_t kShowAll = UINT32_MAX;
  struct Entry {
    std::uint32_t section;
    std::uint32_t item;  // kShowAll for the show-all row
  };

  // Reads the model's result again and lays everything out.
  void rebuild();
  // A keystroke: the no-results view may come or go.
  void followQuery();
  void scrollToTarget();

  SearchModel& model_;
  FolderTracker& tracker_;
  ThumbView::Source thumbs_;
  NoResults* noResults_;
  bool showingNoResults_ = false;
  std::vector<SectionHeader*> headerPool_;  // one per section shown, reused
  std::size_t headersShown_ = 0;
  // The rows refer to the model's result, which the list rebuilds from each time it changes.
  std::vector<Entry> entries_;
  std::vector<std::size_t> sectionStart_;  // per section: its first entry
  std::vector<std::string> showAllIDs_;  // per section; empty for a section without one
};

}  // namespace qvn

#pragma once
// The list side of the panel in the home state: the user's folders in three sections (pinned,
// frequent, recent) under headers that stay at the top while their rows scroll under them,
// the Automation banner above them while the file manager refuses to name its front folder,
// and the welcome in their place while all three lists are empty.
//
// The list is virtual (VirtualList): it lays out every row by position but builds a FolderRow
// only for the rows on screen, so a long list costs what the screen shows. It redraws from the folder
// history's signal, draws the model's selection, and scrolls (without animation, as little as
// brings the row into view) to each new scroll target of the model that names one of its rows.

#include <QIcon>
#include <string>
#include <vector>

#include "history/FolderStat.h"
#include "views/VirtualList.h"

namespace qvn {

class AutomationHint;
class FolderRow;
class FolderTracker;
class HomeHeader;
class IndexStatus;
class SearchModel;
class Signals;
class Welcome;

class HomeList final : public VirtualList {
  Q_OBJECT

 public:
  enum class Kind { pinned, frequent, recent };

  // Every reference must outlive the list.
  HomeList(SearchModel& model, FolderTracker& tracker, IndexStatus& status, Signals& observed,
           QWidget* parent = nullptr);
  ~HomeList() override;

  // The row identifier of a folder in a list: "pin:", "freq:" or "rec:" and the path.
  static std::string rowID(Kind kind, const std::string& path);

  // The rows built now: those on screen.
  std::vector<FolderRow*> builtRows() const;
  // The built row with this identifier, or nullptr.
  FolderRow* row(const std::string& id) const;
  // The section headers shown, in order.
  std::vector<HomeHeader*> headers() const;
  // The welcome and the banner, or nullptr while they are not shown.
  Welcome* welcome() const;
  AutomationHint* automationHint() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void describe(Layout& layout, int width) override;
  const std::string& rowID(std::size_t index) const override { return entries_[index].id; }
  QWidget* makeRow(std::size_t index, QWidget* spare) override;
  void refreshRow(QWidget* row, std::size_t index) override;

 private:
  struct Entry {
    Kind kind;
    FolderStat stat;
    std::string id;
  };

  // Reads the folder history again and lays everything out.
  void rebuild();
  void scrollToTarget();
  void retranslate();

  SearchModel& model_;
  FolderTracker& tracker_;
  IndexStatus& status_;
  QIcon folderIcon_;
  AutomationHint* hint_ = nullptr;
  Welcome* welcome_ = nullptr;
  std::vector<HomeHeader*> headerPool_;  // one per kind, in Kind order
  std::vector<Entry> entries_;
  std::vector<HomeHeader*> shown_;  // the headers of the lists that have folders, in order
};

}  // namespace qvn

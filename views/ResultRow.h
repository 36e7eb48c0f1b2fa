#pragma once
// One search result in the results list: its thumbnail, its name (cut in the middle) over its
// crumbs (cut at the head so the end of the path stays visible), the badges that tell what is
// special about it (its place is not connected, its copies, a logo, a folder's visits, its
// format, the vector, raster or PDF mark), and the date the sort order uses, 92 pixels wide at
// the trailing edge. Drawn at 0.6 opacity while its place is not connected.
//
// A click selects the row in the model without scrolling; a double click opens the item; the
// context menu is the item's ItemMenu; dragging the row drags the file out as its URL (FileRow).

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "engine/ResultItem.h"
#include "engine/SortKey.h"
#include "views/FileRow.h"
#include "views/ThumbView.h"

namespace qvn {

class FolderTracker;
class FormatBadge;
class ItemMenu;
class Pill;
class SearchModel;
class TickPill;

class ResultRow final : public FileRow {
  Q_OBJECT

 public:
  static constexpr int kHeight = 48;
  static constexpr int kDateWidth = 92;
  static constexpr qreal kDimmed = 0.6;

  // Both references must outlive the row. The thumbnail's pictures come from `thumbs`.
  ResultRow(SearchModel& model, FolderTracker& tracker, const ThumbView::Source& thumbs, QWidget* parent = nullptr);
  ~ResultRow() override;

  // Shows `item`: in logo mode no logo pill, and the date of `sort`. Another item than the
  // one shown gets a new hover flag.
  void setItem(const ResultItem& item, bool logoMode, SortKey sort);
  const ResultItem& item() const { return item_; }

  bool selected() const;

  // What the row shows, as texts.
  QString dateText() const { return date_; }
  // The not-connected mark's tool tip (empty while the place is connected).
  QString notConnectedHelp() const;
  Pill* copiesPill() const;
  Pill* logoPill() const;
  Pill* visitsPill() const;
  FormatBadge* formatBadge() const;
  TickPill* mark() const;
  ThumbView* thumb() const { return thumb_; }
  // The opacity the whole row is drawn at.
  qreal opacity() const { return item_.connected ? 1.0 : kDimmed; }
  // The name and crumbs as drawn at the row's width.
  QString shownName() const;
  QString shownCrumbs() const;

  // The item's context menu.
  std::unique_ptr<ItemMenu> makeMenu();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void select() override;
  // Opens the item (a missing one only brings the model's notice).
  void open() override;
  std::string dragPath() const override { return item_.id; }
  QPixmap dragPicture() const override;
  // Places the thumbnail and the badges; the text takes the room left.
  void layOut();
  QRect markRect() const;  // the not-connected mark, mirrored
  // The logical (left-to-right) room of the name and crumbs.
  int textLeft() const;
  int textWidth() const;

  SearchModel& model_;
  FolderTracker& tracker_;
  ResultItem item_;
  bool hasItem_ = false;
  bool logoMode_ = false;
  SortKey sort_ = SortKey::modified;
  QString date_;
  ThumbView* thumb_;
  Pill* copies_;
  Pill* logo_;
  Pill* visits_;
  FormatBadge* format_;
  TickPill* mark_;
  int badgesLeft_ = 0;  // logical x where the first badge (or the date) begins
};

}  // namespace qvn

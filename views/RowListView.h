#pragma once
// A vertical list of rows of different heights, drawn by a RowDelegate from a list model
// (shell/ListRows.h), as the panel's results list and home list are. Only the rows in view are
// painted; nothing is built per row. Section headers are rows too; the header of the section
// under the top edge is painted again over the rows there, pinned at the top until the next
// header pushes it up.
//
// The pointer belongs to the list: the row under it is drawn hovered; a press of the left
// button on a row selects it at once (subclasses decide how, without scrolling); a double
// click opens it; moving far enough with the button down drags the row's file out; the context
// menu and tool tips come from the row under the pointer. Keys are not the list's: it never
// takes the keyboard focus.
//
// A widget may stand across the whole width above the rows (a banner, an empty state) and one
// below them; hidden ones take no room.

#include <QAbstractItemView>

#include <optional>
#include <string>
#include <vector>

#include "shell/ListRows.h"

namespace qvn {

class RowDelegate;

class RowListView : public QAbstractItemView {
  Q_OBJECT

 public:
  static constexpr int kBottomInset = 8;

  explicit RowListView(QWidget* parent = nullptr);
  ~RowListView() override;

  RowDelegate& rowDelegate() const { return *delegate_; }

  // The widgets above and below the rows; children of the viewport, placed by the list.
  void setTopWidget(QWidget* widget);
  void setEndWidget(QWidget* widget);

  // Where a row lies in the scrolled content; empty for no such row.
  QRect rowRect(int row) const;
  // The row at a point of the viewport, the pinned header included; -1 for none.
  int rowAt(const QPoint& point) const;
  // The header pinned at the top of the viewport now and where it is drawn; nothing while no
  // header is pinned (the top of the list shows its first header in its own place).
  struct Pinned {
    int row;
    QRect rect;  // in the viewport
  };
  std::optional<Pinned> pinnedHeader() const;
  // The tallest header (0 without headers).
  int headerHeight() const { return headerHeight_; }
  // Scrolls as little as brings the row whole into view below the header pinned at the top,
  // without animation; -1 does nothing.
  void scrollToRow(int row);
  // The row under the pointer, or -1.
  int hoveredRow() const { return hovered_; }
  // The option a row is painted with: its rectangle in the viewport, the direction, hover.
  QStyleOptionViewItem optionFor(int row) const;
  // The rows painted by the last paint, in order (the test of laziness).
  const std::vector<int>& paintedRows() const { return painted_; }

  // Lays the rows out again (after a change of the widgets above or below).
  void relayout();

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  void reset() override;
  void setModel(QAbstractItemModel* model) override;
  // The rows are laid out at once by relayout(), which repaints what changed; the item view's
  // delayed layout after a reset only sets the scroll bar again, without painting the whole
  // viewport a second time in the next frame.
  void doItemsLayout() override { updateGeometries(); }

 protected:
  // What a press selects, a double click opens, a click (press and release on the same row)
  // does, the menu a row offers and the path it drags out; rows that do nothing of the kind
  // are left alone.
  virtual void selectRow(int row) = 0;
  virtual void openRow(int row) = 0;
  virtual void clickRow(int /*row*/) {}
  virtual void showMenu(int row, const QPoint& globalPos) = 0;
  virtual std::string dragPath(int row) const;
  // The kind of a row (by default its kind role); subclasses that know their model answer
  // without going through the role, which matters for a layout of thousands of rows.
  virtual RowKind kindOf(int row) const;
  // The list scrolled; rows first ... last are in view now (-1 for none).
  virtual void scrolled(int /*first*/, int /*last*/) {}
  // Called before each layout: the subclass shows or hides its widgets above and below.
  virtual void prepareLayout() {}

  QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return {}; }
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
  QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;

  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  // The row whose top is the greatest not below `y` (content coordinates); -1 above the rows.
  int rowAtY(int y) const;
  // The header row of the section `row` belongs to, or -1.
  int headerOf(int row) const;
  void setHovered(int row);
  void placeWidgets();
  QPixmap dragPicture(int row) const;

  RowDelegate* delegate_;
  QWidget* top_ = nullptr;
  QWidget* end_ = nullptr;
  std::vector<int> tops_;     // per row its top in the content, then the end of the last row
  std::vector<int> headers_;  // the header rows, in order
  int headerHeight_ = 0;
  int rowsTop_ = 0;
  int topHeight_ = 0;
  int endTop_ = 0;
  int endHeight_ = 0;
  int contentHeight_ = 0;
  int hovered_ = -1;
  int pressed_ = -1;
  QPoint pressAt_;
  std::vector<int> painted_;
};

}  // namespace qvn

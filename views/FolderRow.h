#pragma once
// One folder of the home list: the folder icon, its name over its crumbs (cut at the head so
// the end of the path stays visible), the not-connected mark for a missing folder, and on the
// right the visit count (frequent list) or the date of the last visit. A click selects the row
// in the model without scrolling, a double click goes to the folder, the context menu offers
// the actions of the row's list, and dragging the row drags the folder out as its file URL.

#include <QIcon>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "history/FolderStat.h"
#include "views/HomeList.h"

class QMenu;
class QMimeData;

namespace qvn {

class FolderTracker;
class SearchModel;

class FolderRow final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 44;

  // `icon` is the generic folder icon.
  FolderRow(SearchModel& model, FolderTracker& tracker, FolderStat stat, std::string rowID, HomeList::Kind kind,
            QIcon icon, QWidget* parent = nullptr);

  const FolderStat& stat() const { return stat_; }
  void setStat(FolderStat stat);
  const std::string& rowID() const { return rowID_; }
  HomeList::Kind kind() const { return kind_; }
  bool hovered() const { return hover_; }
  bool selected() const;

  // The right-hand text: the visit count of a frequent folder, else the date of the last visit
  // (empty for a folder never visited).
  QString trailingText() const;
  // The context menu of the row's list; its actions work on the folder shown now.
  std::unique_ptr<QMenu> makeMenu();
  // What dragging the row carries: the folder's file URL (nothing for an empty path).
  static std::unique_ptr<QMimeData> dragData(const std::string& path);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Where the not-connected mark is drawn (empty while the folder exists).
  QRect markRect() const;

  SearchModel& model_;
  FolderTracker& tracker_;
  FolderStat stat_;
  std::string rowID_;
  HomeList::Kind kind_;
  QIcon icon_;
  bool hover_ = false;
  std::optional<QPoint> pressAt_;
};

}  // namespace qvn

#pragma once
// One folder of the home list: the folder icon, its name over its crumbs (cut at the head so
// the end of the path stays visible), the not-connected mark for a missing folder, and on the
// right the visit count (frequent list) or the date of the last visit. A click selects the row
// in the model without scrolling, a double click goes to the folder, the context menu offers
// the actions of the row's list, and dragging the row drags the folder out as its file URL.

#include <QIcon>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "history/FolderStat.h"
#include "views/FileRow.h"
#include "views/HomeList.h"

class QMenu;
class QMimeData;

namespace qvn {

class FolderTracker;
class SearchModel;

class FolderRow final : public FileRow {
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
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void select() override;
  // Goes to the folder.
  void open() override;
  std::string dragPath() const override { return stat_.path; }
  QPixmap dragPicture() const override;
  // Where the not-connected mark is drawn (empty while the folder exists).
  QRect markRect() const;

  SearchModel& model_;
  FolderTracker& tracker_;
  FolderStat stat_;
  std::string rowID_;
  HomeList::Kind kind_;
  QIcon icon_;
};

}  // namespace qvn

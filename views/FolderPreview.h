#pragma once
// The preview of a folder of the home list: the folder icon (faded while the folder is missing
// or its drive is not connected), the name and crumbs, the visit facts or the not-connected
// status, the buttons to go to it (disabled while it is missing), and the buttons to pin or
// unpin it and to copy its path (always usable). The pin button follows the folder history.
// In a short pane the icon gives up its height first, so the rest stays in sight.

#include <QIcon>
#include <QWidget>

#include "history/FolderStat.h"

class QAbstractButton;
class QPushButton;
class QToolButton;

namespace qvn {

class InfoLine;
class ItemActions;
class Signals;
class WrappedText;

class FolderPreview final : public QWidget {
  Q_OBJECT

 public:
  // Every reference must outlive the preview; `folderIcon` is the generic folder icon.
  FolderPreview(ItemActions& actions, Signals& observed, QIcon folderIcon,
                QWidget* parent = nullptr);

  void setStat(const FolderStat& stat);
  const FolderStat& stat() const { return stat_; }

  QString nameText() const;
  QString crumbsText() const;
  // The facts shown, label and value, in order.
  std::vector<std::pair<QString, QString>> facts() const;
  QWidget* goRow() const { return goRow_; }
  // Go to Folder, New Window, Pin to Top or Unpin, Copy path.
  std::vector<QAbstractButton*> buttons() const;
  qreal iconOpacity() const;
  // The block the icon stands in.
  QWidget* iconBlock() const { return icon_; }

 private:
  void refresh();

  ItemActions& actions_;
  FolderStat stat_;
  QWidget* icon_ = nullptr;
  WrappedText* name_ = nullptr;
  WrappedText* crumbs_ = nullptr;
  InfoLine* last_ = nullptr;
  InfoLine* visits_ = nullptr;
  InfoLine* status_ = nullptr;
  QWidget* goRow_ = nullptr;
  QPushButton* go_ = nullptr;
  QPushButton* newWindow_ = nullptr;
  QPushButton* pin_ = nullptr;
  QToolButton* copy_ = nullptr;
};

}  // namespace qvn

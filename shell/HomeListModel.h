#pragma once
// The rows of the home list as an item model: the pinned, frequent and recent folders of the
// folder history, each list that has folders under its header, in that order. The rows refer
// to the folder history's own lists and are replaced with one reset whenever it publishes;
// texts are made when a row is asked for. The selection role follows the search model's
// keyboard selection, whose identifiers ("pin:", "freq:" or "rec:" and the path) the rows
// carry.

#include <QAbstractListModel>
#include <QIcon>

#include <string>
#include <vector>

#include "history/FolderStat.h"
#include "shell/ListRows.h"

namespace qvn {

class FolderTracker;
class SearchModel;
class Signals;

class HomeListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  // The list a row belongs to.
  enum class Kind { pinned, frequent, recent };

  // Every reference must outlive the model. `folderIcon` is the picture of every folder row.
  HomeListModel(SearchModel& model, FolderTracker& tracker, Signals& observed, QIcon folderIcon,
                QObject* parent = nullptr);
  ~HomeListModel() override;

  // The row identifier of a folder in a list: "pin:", "freq:" or "rec:" and the path.
  static std::string rowID(Kind kind, const std::string& path);
  // The title (untranslated key) and symbol of a list's header.
  static const char* headerTitle(Kind kind);
  static const char* headerSymbol(Kind kind);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

  RowKind kind(int row) const;
  Kind list(int row) const;
  // The folder of a folder row, or nullptr.
  const FolderStat* folder(int row) const;
  // The row identifier ("" for a header) and the row of an identifier (-1 for none).
  std::string rowID(int row) const;
  int rowOf(const std::string& id) const;
  // The identifiers of the folder rows, in order: the search model's keyboard rows.
  std::vector<std::string> rowIDs() const;
  // No list has a folder.
  bool empty() const { return rows_.empty(); }

  // The right-hand text of a folder: its visits in the frequent list, else the date of its
  // last visit (empty for a folder never visited).
  static QString trailingText(Kind kind, const FolderStat& stat);

 private:
  struct Row {
    Kind list;
    int index;  // in the folder history's list; -1 for the header
  };

  void reset();
  void followSelection();
  const std::vector<FolderStat>& folders(Kind kind) const;

  SearchModel& model_;
  FolderTracker& tracker_;
  QIcon folderIcon_;
  std::vector<Row> rows_;
  int selectedRow_ = -1;
};

}  // namespace qvn

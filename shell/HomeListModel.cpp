/*
 * Flattens the history's three lists into one vector of list and index pairs, and looks the folder
 * up in FolderTracker each time a role is read. The rows hold no folder data, so they fit only
 * until the tracker's lists change; foldersChanged then rebuilds them through reset(). The
 * selection belongs to SearchModel as an identifier: rowOf() turns it into a row number, cached in
 * selectedRow_, and rowID() goes the other way.
 */
#include "shell/HomeListModel.h"

#include <utility>

#include "engine/DateText.h"
#include "engine/Lang.h"
#include "history/FolderTracker.h"
#include "platform/MainLoop.h"
#include "shell/SearchModel.h"
#include "shell/ShownName.h"
#include "shell/Signals.h"

namespace qvn {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The order of the sections in the list; reset() builds the rows in it.
constexpr HomeListModel::Kind kLists[] = {HomeListModel::Kind::pinned, HomeListModel::Kind::frequent,
                                          HomeListModel::Kind::recent};

const char* prefix(HomeListModel::Kind kind) {
  switch (kind) {
    case HomeListModel::Kind::pinned: return "pin:";
    case HomeListModel::Kind::frequent: return "freq:";
    case HomeListModel::Kind::recent: return "rec:";
  }
  return "";
}

}  // namespace

std::string HomeListModel::rowID(Kind kind, const std::string& path) {
  std::string id = prefix(kind);
  id += path;
  return id;
}

const char* HomeListModel::headerTitle(Kind kind) {
  switch (kind) {
    case Kind::pinned: return "Pinned";
    case Kind::frequent: return "Frequent folders";
    case Kind::recent: return "Recent folders";
  }
  return "";
}

const char* HomeListModel::headerSymbol(Kind kind) {
  switch (kind) {
    case Kind::pinned: return "pin.fill";
    case Kind::frequent: return "chart.bar.fill";
    case Kind::recent: return "clock.fill";
  }
  return "";
}

QString HomeListModel::trailingText(Kind kind, const FolderStat& stat) {
  // The frequent list shows its count even when it is 0; the other lists leave such a folder's
  // text empty.
  if (kind == Kind::frequent) return q(qvn::trn(stat.visits, "1 visit", "%@ visits"));
  if (stat.visits == 0) return {};
  return q(DateText::relative(stat.last, MainLoop::main().wallNow()));
}

HomeListModel::HomeListModel(SearchModel& model, FolderTracker& tracker, Signals& observed, QIcon folderIcon,
                             QObject* parent)
    : QAbstractListModel(parent), model_(model), tracker_(tracker), folderIcon_(std::move(folderIcon)) {
  connect(&observed, &Signals::foldersChanged, this, &HomeListModel::reset);
  connect(&observed, &Signals::languageChanged, this, [this] {
    // Texts are made in data(), so a new language needs no new rows, only a fresh read of them
    // all. With no rows the last index would be -1, which is invalid.
    if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
  });
  connect(&model_, &SearchModel::selectedIDChanged, this, &HomeListModel::followSelection);
  // Fills the rows at once; otherwise the list would stay empty until the first foldersChanged.
  reset();
}

HomeListModel::~HomeListModel() = default;

const std::vector<FolderStat>& HomeListModel::folders(Kind kind) const {
  switch (kind) {
    case Kind::pinned: return tracker_.pinnedStats();
    case Kind::frequent: return tracker_.frequent();
    case Kind::recent: return tracker_.recent();
  }
  return tracker_.recent();
}

void HomeListModel::reset() {
  beginResetModel();
  rows_.clear();
  for (Kind kind : kLists) {
    const int count = static_cast<int>(folders(kind).size());
    if (count == 0) continue;
    // The header goes in first, with -1 as its index. Two pinned folders, none frequent and one
    // recent give five rows: header, 0, 1, header, 0.
    rows_.push_back({kind, -1});
    for (int i = 0; i < count; ++i) rows_.push_back({kind, i});
  }
  // Must follow the loop, because rowOf() searches the new rows. The selected folder may have
  // moved, or left the list, which gives -1.
  selectedRow_ = model_.selectedID() ? rowOf(*model_.selectedID()) : -1;
  endResetModel();
}

void HomeListModel::followSelection() {
  // No selection, and an identifier that matches no row here, both give -1.
  moveSelectedRow(*this, selectedRow_, model_.selectedID() ? rowOf(*model_.selectedID()) : -1);
}

int HomeListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

RowKind HomeListModel::kind(int row) const {
  // There is no range check here or in list(), unlike folder(): `row` must be an existing row.
  return rows_[static_cast<std::size_t>(row)].index < 0 ? RowKind::header : RowKind::folder;
}

HomeListModel::Kind HomeListModel::list(int row) const { return rows_[static_cast<std::size_t>(row)].list; }

// The pointer leads into the tracker's own vector, so use it at once and do not keep it past a
// change of the lists.
const FolderStat* HomeListModel::folder(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
  const Row& r = rows_[static_cast<std::size_t>(row)];
  const std::vector<FolderStat>& list = folders(r.list);
  // The rows follow the history's lists; a list changed without its signal has no such folder.
  if (r.index < 0 || static_cast<std::size_t>(r.index) >= list.size()) return nullptr;
  return &list[static_cast<std::size_t>(r.index)];
}

std::string HomeListModel::rowID(int row) const {
  const FolderStat* stat = folder(row);
  return stat ? rowID(list(row), stat->path) : std::string();
}

// One folder can be in several lists, so the prefix decides which rows are compared:
// "freq:/home/a" matches only a frequent row whose path is "/home/a", even if that folder is also
// pinned.
int HomeListModel::rowOf(const std::string& id) const {
  for (Kind kind : kLists) {
    const std::string_view p = prefix(kind);
    if (!id.starts_with(p)) continue;
    const std::string_view path = std::string_view(id).substr(p.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const Row& r = rows_[i];
      if (r.list != kind || r.index < 0) continue;
      const FolderStat* stat = folder(static_cast<int>(i));
      if (stat && stat->path == path) return static_cast<int>(i);
    }
  }
  return -1;
}

std::vector<std::string> HomeListModel::rowIDs() const {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].index >= 0) ids.push_back(rowID(static_cast<int>(i)));
  return ids;
}

QVariant HomeListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() >= rowCount()) return {};
  const int row = index.row();
  const Row& r = rows_[static_cast<std::size_t>(row)];
  // These two roles come before the header check because headers answer them as well as folders.
  if (role == RowRole::kind) return static_cast<int>(kind(row));
  if (role == RowRole::homeList) return static_cast<int>(r.list);
  // Apart from those, a header has only its title, so every other role gives an empty value.
  if (r.index < 0) {
    if (role == Qt::DisplayRole || role == RowRole::title) return q(qvn::tr(headerTitle(r.list)));
    return {};
  }
  const FolderStat* stat = folder(row);
  // A row whose folder is no longer in the tracker's list answers nothing until the next reset.
  if (!stat) return {};
  switch (role) {
    case RowRole::id: return q(rowID(r.list, stat->path));
    // Compares with the cached row number, which spares a search by identifier for every row
    // drawn.
    case RowRole::selected: return row == selectedRow_;
    case Qt::DisplayRole:
    case RowRole::name: return shownName(stat->name);
    case Qt::DecorationRole: return folderIcon_;
    // Handed over as raw bytes, since a Linux path need not be valid UTF-8 and a QString could not
    // give back the exact name.
    case RowRole::path: return QByteArray(stat->path.data(), static_cast<qsizetype>(stat->path.size()));
    case RowRole::crumbs: return q(stat->crumbs);
    case RowRole::trailing: return trailingText(r.list, *stat);
    case RowRole::connected: return stat->exists;
    case RowRole::missingHelp: return stat->exists ? QString() : q(qvn::tr("Not connected"));
    case RowRole::isDir: return true;
    default: return {};
  }
}

QHash<int, QByteArray> HomeListModel::roleNames() const {
  // Starts from the base class's names, so the standard roles keep theirs beside the added ones.
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert({{RowRole::kind, "kind"},       {RowRole::id, "id"},         {RowRole::path, "path"},
                {RowRole::selected, "selected"}, {RowRole::name, "name"},   {RowRole::crumbs, "crumbs"},
                {RowRole::trailing, "trailing"}, {RowRole::connected, "connected"},
                {RowRole::missingHelp, "missingHelp"}, {RowRole::isDir, "isDir"},
                {RowRole::title, "title"},     {RowRole::homeList, "homeList"}});
  return names;
}

}  // namespace qvn

#pragma once
// What the panel's two list models (ResultsListModel, HomeListModel) share with the views that
// draw them: the kinds of their rows and the roles the delegate reads.
//
// A header row stands above the rows of its section; item rows are search results, show-all
// rows end a cut section, folder rows are the folders of the home list. Every row but a header
// carries its row identifier (the keyboard rows' scheme), so the selection drawn is the
// model's keyboard selection.

#include <QAbstractItemModel>

#include <utility>

namespace qvn {

enum class RowKind { header, item, showAll, folder };

namespace RowRole {
enum : int {
  kind = Qt::UserRole + 1,  // int: RowKind
  id,                       // QString: the row identifier (empty for a header)
  path,                     // QByteArray: the path as it is on disk, for dragging (items, folders)
  selected,                 // bool: the row is the model's keyboard selection
  name,                     // QString: an item's or folder's name
  crumbs,                   // QString: its breadcrumb
  trailing,                 // QString: an item's date of the sort order; a folder's visits or last visit
  connected,                // bool: an item's place is connected; a folder exists
  missingHelp,              // QString: the tool tip of the not-connected mark (empty while connected)
  copiesText,               // QString: the copies pill ("3 copies"), empty without copies
  copiesHelp,               // QString: the other copies' breadcrumbs, one per line
  logoText,                 // QString: the logo pill, empty when it does not show
  visitsText,               // QString: a folder result's visits pill, empty when it does not show
  ext,                      // QString: a file's extension (format badge); empty for a folder
  category,                 // int: the kind of an item or of a section's header; -1 for recent folders
  isDir,                    // bool
  markText,                 // QString: the vector, raster or PDF mark; empty for other kinds
  title,                    // QString: a header's title as it reads (the view writes it in capitals)
  count,                    // QString: a result header's total; empty for the home list
  homeList,                 // int: a home header's or folder's list: 0 pinned, 1 frequent, 2 recent
};
}  // namespace RowRole

// Moves a list model's selected row from `selected` to `now` (either -1 for none) and
// announces the selection role of both rows, and of no other.
inline void moveSelectedRow(QAbstractItemModel& model, int& selected, int now) {
  const int before = std::exchange(selected, now);
  for (int row : {before, now})
    if (row >= 0) emit model.dataChanged(model.index(row, 0), model.index(row, 0), {RowRole::selected});
}

}  // namespace qvn

#pragma once
// The rows of the results list as an item model: for each section of the search model's last
// result, its header, its items and, when the section was cut and the result is not expanded,
// its show-all row. The rows are the result's own (shared with the search model, never
// copied); a new result replaces them with one reset.
//
// Texts, badges and dates are made when a row is asked for, so rows that are never drawn cost
// nothing but their place in the list. The same goes for pictures: a row asks for its
// thumbnail the first time its picture is read, and a thumbnail that arrives changes only that
// row. The selection role follows the search model's keyboard selection.

#include <QAbstractListModel>
#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Chip.h"
#include "engine/SearchResult.h"
#include "shell/ListRows.h"
#include "shell/ThumbSource.h"

namespace qvn {

class SearchModel;

class ResultsListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  // The side of the thumbnails drawn, in pixels; pictures are asked for at twice that.
  static constexpr double kThumbSide = 34;

  // The model must outlive this one.
  ResultsListModel(SearchModel& model, ThumbSource pictures, QObject* parent = nullptr);
  ~ResultsListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

  RowKind kind(int row) const;
  // The row identifier ("" for a header) and the row of an identifier (-1 for none).
  const std::string& rowID(int row) const;
  int rowOf(const std::string& id) const;
  // The identifiers of every row but the headers, in order: the search model's keyboard rows.
  std::vector<std::string> rowIDs() const;
  // The item of an item row, or nullptr.
  const ResultItem* item(int row) const;
  // The section a row belongs to.
  const ResultSection* section(int row) const;
  // The chip a show-all row switches on alone.
  std::optional<Chip> showAllChip(int row) const;
  // Rows whose picture came back empty (none to be had, or the request was dropped for newer
  // ones) ask again the next time they are drawn, once they have left the rows first ... last
  // in view: a row that stays in view does not ask again and again.
  void retryPicturesOutside(int first, int last);
  // The result is in logo mode: its query holds a logo word or the Logos chip is on.
  bool logoMode() const;
  // The header title of a section.
  static QString titleFor(const ResultSection& section, bool logoMode);
  // The text of a section's show-all row.
  static QString showAllText(const ResultSection& section);

 private:
  static constexpr std::uint32_t kHeader = UINT32_MAX;
  static constexpr std::uint32_t kShowAll = UINT32_MAX - 1;
  struct Row {
    std::uint32_t section;
    std::uint32_t item;  // kHeader, kShowAll, or the item's place in its section
  };

  void reset();
  void followSelection();
  QVariant itemData(int row, const ResultItem& item, int role) const;
  QVariant picture(int row, const ResultItem& item) const;

  SearchModel& model_;
  ThumbSource pictures_;
  std::shared_ptr<const SearchResult> result_;
  std::vector<Row> rows_;
  std::vector<std::string> showAllIDs_;  // per section; empty for a section without one
  int selectedRow_ = -1;
  // Pictures of the rows of this result: asked for once, kept when they arrive.
  mutable std::vector<std::uint8_t> asked_;
  mutable std::unordered_map<int, QImage> arrived_;
  std::vector<int> failed_;  // rows whose picture came back empty
  mutable std::unordered_map<int, QIcon> appIcons_;
  std::uint64_t generation_ = 0;  // raised by every reset: a late picture of an older result is dropped
  mutable bool asking_ = false;   // a picture answered while it is asked for needs no signal
};

}  // namespace qvn

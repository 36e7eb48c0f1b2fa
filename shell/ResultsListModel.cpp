/*
 * Flattens the search result's sections into one list: a header row, the item rows and, where a
 * section is cut short, a "show all" row. Each row holds only a section index and an item index or
 * marker, and data() looks the rest up in the shared result, which the model holds until the next
 * reset. Pictures are fetched when a view first asks for a row's decoration, and late ones are
 * announced through dataChanged. What is remembered about pictures is keyed by row number, so
 * reset() clears it and raises the generation to turn away answers meant for the old rows.
 */
#include "shell/ResultsListModel.h"

#include <QPointer>
#include <QStringList>

#include <utility>

#include "engine/DateText.h"
#include "engine/Lang.h"
#include "history/FolderTracker.h"
#include "platform/Queue.h"
#include "shell/SearchModel.h"
#include "shell/ShownName.h"

namespace qvn {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

bool hasLogos(Category c) {
  return c == Category::vector || c == Category::raster || c == Category::pdf || c == Category::design;
}

// Sorting by name has no date of its own and shows the modification date.
double dateFor(const ResultItem& item, SortKey sort) {
  switch (sort) {
    case SortKey::created: return item.created;
    case SortKey::added: return item.added;
    case SortKey::modified:
    case SortKey::name: return item.modified;
  }
  return item.modified;
}

// The mark of a kind (translated but for "PDF"); empty for kinds without one.
QString markText(Category c) {
  switch (c) {
    case Category::vector: return q(qvn::tr("Vector ")).trimmed();
    case Category::raster: return q(qvn::tr("Raster ")).trimmed();
    case Category::pdf: return QStringLiteral("PDF");
    default: return {};
  }
}

// rowID() returns a reference, so its "no ID" answer needs a string that outlives the call.
const std::string kNoID;

}  // namespace

ResultsListModel::ResultsListModel(SearchModel& model, ThumbSource pictures, QObject* parent)
    : QAbstractListModel(parent), model_(model), pictures_(std::move(pictures)) {
  connect(&model_, &SearchModel::resultChanged, this, &ResultsListModel::reset);
  connect(&model_, &SearchModel::selectedIDChanged, this, &ResultsListModel::followSelection);
  // Logo mode (chips) and the date shown (sort) change texts of the rows, not the rows.
  auto texts = [this] {
    // Without rows the last index would be row -1, so nothing is announced.
    if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
  };
  connect(&model_, &SearchModel::chipsChanged, this, texts);
  connect(&model_, &SearchModel::sortChanged, this, texts);
  // Loads the result the search model already has; the signals above only tell of later ones.
  reset();
}

ResultsListModel::~ResultsListModel() {
  // The result may be large: its last reference goes away off the main thread.
  if (result_) GlobalQueue::dispose(std::move(result_));
}

// Everything that depends on row numbers is rebuilt between beginResetModel() and endResetModel(),
// so that views never see new rows with old pictures or an old selection.
void ResultsListModel::reset() {
  beginResetModel();
  if (result_) GlobalQueue::dispose(std::exchange(result_, nullptr));
  result_ = model_.sharedResult();
  rows_.clear();
  // One slot for each section, left empty where there is no "show all" row. rowID() returns
  // references into this vector, so it keeps its size until the next reset.
  showAllIDs_.assign(result_->sections.size(), {});
  std::size_t count = 0;
  // Two more than the items: room for the header and a possible "show all" row.
  for (const ResultSection& s : result_->sections) count += s.items.size() + 2;
  rows_.reserve(count);
  for (std::size_t s = 0; s < result_->sections.size(); ++s) {
    const ResultSection& section = result_->sections[s];
    const auto si = static_cast<std::uint32_t>(s);
    rows_.push_back({si, kHeader});
    for (std::size_t i = 0; i < section.items.size(); ++i) rows_.push_back({si, static_cast<std::uint32_t>(i)});
    // A section holding 8 of 120 items gets 10 rows: header, items and "show all". An expanded
    // result gets no such row even when items are left out.
    if (static_cast<std::int64_t>(section.items.size()) < section.total && !result_->expanded) {
      showAllIDs_[s] = "all:" + section.id();
      rows_.push_back({si, kShowAll});
    }
  }
  asked_.assign(rows_.size(), 0);
  arrived_.clear();
  appIcons_.clear();
  failed_.clear();
  ++generation_;
  // Looked up after the rows are built, because rowOf() searches them, and before the reset ends,
  // because views may then ask for the selected role. It is -1 when nothing is selected or the ID
  // is not in this result.
  selectedRow_ = model_.selectedID() ? rowOf(*model_.selectedID()) : -1;
  endResetModel();
}

void ResultsListModel::followSelection() {
  moveSelectedRow(*this, selectedRow_, model_.selectedID() ? rowOf(*model_.selectedID()) : -1);
}

int ResultsListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// The row must exist; unlike rowID() and item(), this does not check it. data() checks its index
// first.
RowKind ResultsListModel::kind(int row) const {
  const Row& r = rows_[static_cast<std::size_t>(row)];
  return r.item == kHeader ? RowKind::header : r.item == kShowAll ? RowKind::showAll : RowKind::item;
}

// The reference points into the result or the "show all" IDs and holds until the next reset.
// Headers and rows out of range give the empty ID.
const std::string& ResultsListModel::rowID(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return kNoID;
  const Row& r = rows_[static_cast<std::size_t>(row)];
  if (r.item == kHeader) return kNoID;
  if (r.item == kShowAll) return showAllIDs_[r.section];
  return result_->sections[r.section].items[r.item].id;
}

int ResultsListModel::rowOf(const std::string& id) const {
  // Header rows have an empty ID as well, so without this test an empty ID would find the first
  // header.
  if (id.empty()) return -1;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rowID(static_cast<int>(i)) == id) return static_cast<int>(i);
  return -1;
}

// The IDs in row order, "show all" rows included; headers have none and are skipped.
std::vector<std::string> ResultsListModel::rowIDs() const {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].item != kHeader) ids.push_back(rowID(static_cast<int>(i)));
  return ids;
}

// The pointer leads into the shared result, so it must not be kept across a reset.
const ResultItem* ResultsListModel::item(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
  const Row& r = rows_[static_cast<std::size_t>(row)];
  if (r.item == kHeader || r.item == kShowAll) return nullptr;
  return &result_->sections[r.section].items[r.item];
}

const ResultSection* ResultsListModel::section(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
  return &result_->sections[rows_[static_cast<std::size_t>(row)].section];
}

std::optional<Chip> ResultsListModel::showAllChip(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() || rows_[static_cast<std::size_t>(row)].item != kShowAll)
    return std::nullopt;
  const ResultSection& s = *section(row);
  // A section without a category is the one for recent folders.
  return s.cat ? Chip::cat(*s.cat) : Chip::recent();
}

// Makes failed pictures outside the given rows, both ends included, eligible for another request.
// With failures at 3, 12 and 40 and the range 10 to 20, rows 3 and 40 are asked again when next
// drawn. Row 12 stays marked as asked, so repainting it does not repeat a failing request.
void ResultsListModel::retryPicturesOutside(int first, int last) {
  std::erase_if(failed_, [&](int row) {
    if (row >= first && row <= last) return false;
    asked_[static_cast<std::size_t>(row)] = 0;
    return true;
  });
}

bool ResultsListModel::logoMode() const {
  return model_.result().query.logoWord || model_.chips().count(Chip::logos()) > 0;
}

QString ResultsListModel::titleFor(const ResultSection& section, bool logoMode) {
  if (!section.cat) return q(qvn::tr("In your recent folders"));
  const std::string kind = qvn::tr(en(*section.cat));
  // Only the kinds that can have logos change their title; the others keep the plain one in logo
  // mode.
  if (logoMode && hasLogos(*section.cat)) return q(qvn::tr("%@ logos", {kind}));
  return q(kind);
}

QString ResultsListModel::showAllText(const ResultSection& section) {
  const std::string total = countText(section.total);
  if (!section.cat) return q(qvn::tr("Show all %@ in recent folders…", {total}));
  return q(qvn::tr("Show all %@ %@…", {total, qvn::tr(en(*section.cat))}));
}

QVariant ResultsListModel::data(const QModelIndex& index, int role) const {
  // Past this point the row exists, which kind() and the direct lookups below rely on.
  if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() >= rowCount()) return {};
  const int row = index.row();
  const Row& r = rows_[static_cast<std::size_t>(row)];
  const ResultSection& section = result_->sections[r.section];
  // The roles common to all kinds of row are answered first; after them each kind has its own set.
  if (role == RowRole::kind) return static_cast<int>(kind(row));
  if (role == RowRole::id) return r.item == kHeader ? QVariant() : QVariant(q(rowID(row)));
  if (role == RowRole::selected) return r.item != kHeader && row == selectedRow_;
  if (r.item == kHeader) {
    switch (role) {
      case Qt::DisplayRole:
      case RowRole::title: return titleFor(section, logoMode());
      case RowRole::count: return q(countText(section.total));
      // -1 says that the section has no category, since a category may itself convert to 0.
      case RowRole::category: return section.cat ? static_cast<int>(*section.cat) : -1;
      default: return {};
    }
  }
  if (r.item == kShowAll) {
    switch (role) {
      case Qt::DisplayRole: return showAllText(section);
      case RowRole::category: return section.cat ? static_cast<int>(*section.cat) : -1;
      default: return {};
    }
  }
  return itemData(row, section.items[r.item], role);
}

QVariant ResultsListModel::itemData(int row, const ResultItem& item, int role) const {
  switch (role) {
    case Qt::DisplayRole:
    case RowRole::name: return shownName(item.name);
    case Qt::DecorationRole: return picture(row, item);
    // Handed over as raw bytes: a path need not be valid UTF-8, and a QString would not give the
    // same bytes back.
    case RowRole::path: return QByteArray(item.id.data(), static_cast<qsizetype>(item.id.size()));
    case RowRole::crumbs: return q(item.crumbs);
    case RowRole::trailing: return q(DateText::shortText(dateFor(item, model_.sort())));
    case RowRole::connected: return item.connected;
    case RowRole::missingHelp: return item.connected ? QString() : q(qvn::tr("%@ is not connected", {item.location}));
    case RowRole::copiesText:
      if (item.copies.empty()) return QString();
      // The item itself counts too: two entries in `copies` read as 3 copies.
      return q(qvn::trn(static_cast<std::int64_t>(item.copies.size()) + 1, "1 copy", "%@ copies"));
    case RowRole::copiesHelp: {
      QStringList lines;
      for (const std::string& copy : item.copies) lines << q(FolderTracker::crumbs(copy));
      return lines.join(QLatin1Char('\n'));
    }
    // In logo mode the mark is left out, as the titles and chips already say it.
    case RowRole::logoText: return item.isLogo && !logoMode() ? q(qvn::tr("Logo")) : QString();
    case RowRole::visitsText: return item.isDir && item.visits >= 1 ? q(qvn::trn(item.visits, "1 visit", "%@ visits")) : QString();
    case RowRole::ext: return item.isDir ? QString() : q(item.ext);
    case RowRole::category: return static_cast<int>(item.cat);
    case RowRole::isDir: return item.isDir;
    case RowRole::markText: return markText(item.cat);
    default: return {};
  }
}

// Gives the best picture available now and asks for a better one at most once per row, unless a
// retry is allowed. Apps have their own icon source, which answers directly; other items go from a
// picture that has arrived to the cache, then to a request, with the kind's icon standing in. An
// item that is not connected is not asked for.
QVariant ResultsListModel::picture(int row, const ResultItem& item) const {
  const auto slot = static_cast<std::size_t>(row);
  auto kindIcon = [&] { return pictures_.kindIcon ? pictures_.kindIcon(item.ext, item.isDir) : QIcon(); };
  if (item.cat == Category::app) {
    if (auto found = appIcons_.find(row); found != appIcons_.end()) return found->second;
    if (!asked_[slot] && item.connected && pictures_.appIcon) {
      // Set before the answer is known, so an app without an icon is not looked up at each
      // repaint.
      asked_[slot] = 1;
      if (std::optional<QIcon> icon = pictures_.appIcon(item.id)) return appIcons_.emplace(row, *icon).first->second;
    }
    return kindIcon();
  }
  if (auto found = arrived_.find(row); found != arrived_.end()) return found->second;
  const double size = kThumbSide * 2;
  if (pictures_.cached)
    if (std::optional<QImage> cached = pictures_.cached(item.id, size); cached && !cached->isNull()) return *cached;
  if (!asked_[slot] && item.connected && hasThumbnails(item.cat) && pictures_.thumbnail) {
    asked_[slot] = 1;
    // The answer may come after the model is gone; the guarded pointer is then null.
    QPointer<const ResultsListModel> self(this);
    const std::uint64_t generation = generation_;
    // Marks the time of the call itself. An answer that comes within it is stored without
    // dataChanged, since a view is in the middle of asking for this row, and is returned directly
    // below.
    asking_ = true;
    pictures_.thumbnail(item.id, size, [self, generation, row](std::optional<QImage> picture) {
      // A picture for a result that was replaced meanwhile belongs to no row any more.
      if (!self || self->generation_ != generation) return;
      auto* model = const_cast<ResultsListModel*>(self.data());
      if (!picture || picture->isNull()) {
        // The row stays marked as asked, so only retryPicturesOutside() or a reset leads to a new
        // request.
        model->failed_.push_back(row);
        return;
      }
      model->arrived_[row] = std::move(*picture);
      if (model->asking_) return;
      const QModelIndex changed = model->index(row);
      emit model->dataChanged(changed, changed, {Qt::DecorationRole});
    });
    asking_ = false;
    // Finds the picture if the source answered at once.
    if (auto found = arrived_.find(row); found != arrived_.end()) return found->second;
  }
  return kindIcon();
}

QHash<int, QByteArray> ResultsListModel::roleNames() const {
  // Starts from the base class's names, so the standard roles such as display and decoration keep
  // theirs.
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert({{RowRole::kind, "kind"},           {RowRole::id, "id"},
                {RowRole::path, "path"},           {RowRole::selected, "selected"},
                {RowRole::name, "name"},           {RowRole::crumbs, "crumbs"},
                {RowRole::trailing, "trailing"},   {RowRole::connected, "connected"},
                {RowRole::missingHelp, "missingHelp"}, {RowRole::copiesText, "copiesText"},
                {RowRole::copiesHelp, "copiesHelp"}, {RowRole::logoText, "logoText"},
                {RowRole::visitsText, "visitsText"}, {RowRole::ext, "ext"},
                {RowRole::category, "category"},   {RowRole::isDir, "isDir"},
                {RowRole::markText, "markText"},   {RowRole::title, "title"},
                {RowRole::count, "count"}});
  return names;
}

}  // namespace qvn

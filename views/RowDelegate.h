#pragma once
// Paints every kind of row of the panel's two lists from the roles of their models
// (shell/ListRows.h): section headers, result items, show-all rows and home-list folders.
//
// A result item: its thumbnail, its name cut in the middle over its crumbs cut at the head,
// the not-connected mark, the copies, logo and visits pills, the format badge, the kind's
// mark, and the date of the sort order in a 92-pixel column at the trailing edge; drawn at 0.6
// opacity as a whole while its place is not connected. A folder: the folder icon (faded when
// the folder is missing), its name over its crumbs, the not-connected mark and its right-hand
// text. Rows share the highlight of the selection (the model's) and of the pointer.
//
// Where each part of a row lies is computed in one place, layout(), which painting, tool tips
// and the tests all use. Rectangles are in the view's coordinates, mirrored right to left.

#include <QAbstractItemDelegate>
#include <QFont>
#include <QRect>
#include <QString>

#include <unordered_map>
#include <vector>

#include "shell/ListRows.h"
#include "views/HeaderTexts.h"
#include "views/RowTexts.h"
#include "views/ShapedText.h"

namespace qvn {

class RowDelegate final : public QAbstractItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kItemHeight = 48;
  static constexpr int kFolderHeight = 44;
  static constexpr int kShowAllHeight = 30;
  static constexpr int kDateWidth = 92;
  static constexpr int kTextLeft = 58;  // where names start: padding 14, picture 34, spacing 10
  static constexpr int kThumbSide = 34;  // a result's picture or kind icon
  static constexpr qreal kDimmed = 0.6;

  explicit RowDelegate(QObject* parent = nullptr);

  // The height of a row of this kind.
  int height(RowKind kind) const;

  enum class BadgeKind { copies, logo, visits, format, mark };
  struct Badge {
    BadgeKind kind;
    QString text;
    QRect rect;
  };
  // Where the parts of an item or folder row lie, and the texts as drawn at that width.
  struct Layout {
    QRect picture;
    QRect name;
    QRect crumbs;
    QRect trailing;     // the date of an item, the right-hand text of a folder
    QRect missingMark;  // empty while connected
    std::vector<Badge> badges;  // in reading order
    ShapedText shownName;
    ShapedText shownCrumbs;
    QString trailingText;
  };
  Layout layout(const QStyleOptionViewItem& option, const QModelIndex& index) const;

  // The layouts of the rows painted are kept, with their texts shaped, while their row's texts,
  // its width and the direction stay, so that painting again (hover, selection, a picture,
  // scrolling) neither lays out nor shapes any text again. The view tells which rows changed and
  // which are in view: rows out of view keep nothing. Texts are also kept by what they say
  // (RowTexts), over the rows of this set and the set before: forgetting every row turns them.
  void forgetRows();
  void forgetRows(int first, int last);
  void keepRows(int first, int last);
  std::size_t keptRows() const { return kept_.size(); }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  void paintHeader(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  void paintItem(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  void paintFolder(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  // The texts of a kept layout, shaped once for all the paints of its row.
  struct Shaped {
    ShapedText name, crumbs, trailing;
    std::vector<ShapedText> badges;  // as the layout's badges
  };
  // The name in the primary colour over the crumbs in the secondary one; leaves the small font
  // and the secondary colour set.
  void paintTexts(QPainter& p, const Layout& l, const Shaped& texts, const QStyleOptionViewItem& option) const;
  void paintShowAll(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index) const;

  struct Kept {
    QSize size;
    Qt::LayoutDirection direction;
    Layout layout;  // for the row's rectangle at the origin
    Layout placed;  // moved to where the row was painted last
    QPoint at;
    Shaped texts;   // the layout's texts
  };
  // The layout of the row painted with `option`, from the kept ones or made and kept.
  const Kept& rowLayout(const QStyleOptionViewItem& option, const QModelIndex& index) const;
  mutable std::unordered_map<int, Kept> kept_;
  mutable HeaderTexts headerTexts_;
  mutable RowTexts rowTexts_;
  QFont nameFont_;
  QFont smallFont_;
  // The narrowest advance of a character in each font: a text longer than its room at that
  // width is cut without being measured whole first.
  qreal nameNarrowest_ = 0;
  qreal smallNarrowest_ = 0;
  qreal nameAverage_ = 0;
  qreal smallAverage_ = 0;
  QFont showAllFont_;
  int headerHeight_;
};

}  // namespace qvn

#pragma once
// The right-hand column of the search panel: whatever the model's selection points at. The item
// preview for a search result, the folder preview for a folder of the home list, a hint for the
// show-all row of a cut section (its chip's symbol in the chip's colour, and that Return shows
// the whole section), and a placeholder symbol while nothing is selected. Follows the model's
// selection and rows.

#include <QStackedWidget>

#include "views/ItemPreview.h"

namespace qvn {

class FolderPreview;
class ItemActions;
class SearchModel;
class Signals;
class SymbolView;
class WrappedText;

class PreviewPane final : public QStackedWidget {
  Q_OBJECT

 public:
  enum class Shows { nothing, item, folder, showAll };

  // Every reference must outlive the pane.
  PreviewPane(ItemActions& actions, Signals& observed,
              ItemPreview::Source source = ItemPreview::sharedSource(), QWidget* parent = nullptr);

  Shows shows() const { return shows_; }
  ItemPreview* itemPreview() const { return item_; }
  FolderPreview* folderPreview() const { return folder_; }
  // The show-all hint's text and symbol name.
  QString hintText() const;
  QString hintSymbol() const;

 private:
  void follow();

  SearchModel& model_;
  Shows shows_ = Shows::nothing;
  QWidget* nothing_ = nullptr;
  ItemPreview* item_ = nullptr;
  FolderPreview* folder_ = nullptr;
  QWidget* showAll_ = nullptr;
  SymbolView* hintSymbol_ = nullptr;
  WrappedText* hintText_ = nullptr;
  QColor hintColor_;
};

}  // namespace qvn

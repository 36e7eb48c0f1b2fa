#pragma once
// The preview of one search result: a large picture that drags out as the file, the name, the
// kind badges, the facts (kind, size, pixels, dates, visits), where the item lies and where its
// other copies lie (links), and the buttons to open, reveal or copy it, disabled while the
// item's place is not connected.
//
// The whole preview, buttons included, is meant to be seen without scrolling. When the pane is
// too short for it, the column gives way in this order until it fits: the picture shrinks from
// kPictureHeight down to kLeastPicture, also with tighter gaps; then it goes; then the gaps
// tighten; then the name keeps two lines and each location link one; then the name keeps one
// line (a cut text ends in an ellipsis). Only what still does not fit scrolls.
//
// setItem() shows a result at once from what the result holds; only the picture and, for a
// raster image, the pixel size come later: the picture from the thumbnail source at
// kThumbnailSize (a cached one at once), the pixel size read from the image's header off the
// main thread. Both are asked only for an item whose place is connected. Each answer carries
// the item it was asked for: one that arrives after the preview moved on to another item is
// dropped, so the preview always ends showing its current item's own picture and size.

#include <QImage>
#include <QScrollArea>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ResultItem.h"
#include "views/Box.h"
#include "views/ThumbView.h"

class QAbstractButton;
class QMimeData;
class QToolButton;
class QPushButton;
class QVBoxLayout;

namespace qvn {

class FormatBadge;
class InfoLine;
class ItemActions;
class Pill;
class TickPill;
class WrappedText;

class ItemPreview final : public QScrollArea {
  Q_OBJECT

 public:
  // Side in pixels of the thumbnail asked for.
  static constexpr double kThumbnailSize = 520;
  // Side of the kind icon an item without a picture shows (less where the block is lower).
  static constexpr int kIconSide = 96;
  // Height of the picture when the pane has room for it, and the least it shrinks to.
  static constexpr int kPictureHeight = 190;
  static constexpr int kLeastPicture = 56;
  static constexpr int kNameLines = 4;

  using PixelSizeDone = std::function<void(std::optional<std::pair<int, int>>)>;
  struct Source {
    // The thumbnails and kind icons (the application icon is not used here).
    ThumbView::Source pictures;
    // Reads an image's size in pixels away from the main thread; `done` runs on the main loop.
    std::function<void(const std::string& path, PixelSizeDone done)> pixelSize;
  };
  // The program's Thumbs.
  static Source sharedSource();

  // `actions` must outlive the preview.
  ItemPreview(ItemActions& actions, Source source, QWidget* parent = nullptr);
  ~ItemPreview() override;

  // Shows `item`. The same item again (same path) only refreshes the texts and keeps the
  // picture, and changes nothing when none of its fields changed; another one starts afresh.
  void setItem(const ResultItem& item);
  const ResultItem& item() const { return item_; }

  // The loaded picture and the pixel-size text; empty until they arrive.
  const qvn::Box<std::optional<QImage>>& image() const { return image_; }
  const qvn::Box<std::optional<QString>>& pixels() const { return pixels_; }

  // What it shows, for tests and the snapshot.
  QString nameText() const;
  // The facts shown, label and value, in order.
  std::vector<std::pair<QString, QString>> facts() const;
  // The texts of the badges shown, in order ("Folder", "PNG", "Raster ", "Logo" ...).
  std::vector<QString> badgeTexts() const;
  WrappedText* whereLink() const { return where_; }
  QWidget* alsoOnHeading() const;
  std::vector<WrappedText*> copyLinks() const { return copyLinks_; }
  QWidget* buttonRow() const { return buttonRow_; }
  std::vector<QAbstractButton*> buttons() const;
  // The picture block (the drag source).
  QWidget* pictureBlock() const { return block_; }
  // What dragging the picture carries: the item's file URL.
  std::unique_ptr<QMimeData> dragData() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void showTexts();
  void load();
  // One way the column gives way: with or without the picture, tight gaps, the lines the name
  // and each location link keep (0: all they need).
  struct Squeeze {
    bool picture;
    bool tight;
    int nameLines;
    int linkLines;
  };
  // Tried in order; the first that fits (with a picture of at least kLeastPicture) is kept, else
  // the last.
  static constexpr Squeeze kSqueezes[] = {{true, false, kNameLines, 0}, {true, true, kNameLines, 0},
                                          {false, false, kNameLines, 0}, {false, true, kNameLines, 0},
                                          {false, true, 2, 1},           {false, true, 1, 1}};
  // Gives the picture the height the rest of the column leaves, else squeezes the column (see the
  // top of this file).
  void fit();
  void squeeze(const Squeeze& how);

  ItemActions& actions_;
  Source source_;
  ResultItem item_;
  bool hasItem_ = false;
  bool settingItem_ = false;
  // Raised by every new item; an answer is taken only for the request of the current one.
  std::uint64_t request_ = 0;
  qvn::Box<std::optional<QImage>> image_;
  qvn::Box<std::optional<QString>> pixels_;

  QVBoxLayout* column_ = nullptr;
  QVBoxLayout* facts_ = nullptr;
  QVBoxLayout* place_ = nullptr;
  QWidget* block_ = nullptr;
  WrappedText* name_ = nullptr;
  QWidget* badgeRow_ = nullptr;
  QWidget* factsBox_ = nullptr;
  Pill* folderPill_ = nullptr;
  FormatBadge* format_ = nullptr;
  TickPill* mark_ = nullptr;
  Pill* logo_ = nullptr;
  InfoLine* kind_ = nullptr;
  InfoLine* size_ = nullptr;
  InfoLine* pixelLine_ = nullptr;
  InfoLine* modified_ = nullptr;
  InfoLine* created_ = nullptr;
  InfoLine* added_ = nullptr;
  InfoLine* visits_ = nullptr;
  WrappedText* where_ = nullptr;
  QWidget* alsoBox_ = nullptr;
  WrappedText* alsoOn_ = nullptr;
  QVBoxLayout* copiesColumn_ = nullptr;
  std::vector<WrappedText*> copyLinks_;
  QWidget* buttonRow_ = nullptr;
  QPushButton* first_ = nullptr;
  QPushButton* second_ = nullptr;
  QToolButton* copy_ = nullptr;
};

}  // namespace qvn

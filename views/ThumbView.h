#pragma once
// The square picture of an item: its thumbnail, its own icon (an application) or the icon of
// its kind, over a faint rounded backdrop for pictures, PDFs and design files.
//
// setItem() shows a picture the cache holds at once (or the kind icon) and, when the cache has
// none, the item's place is reachable and its kind is one that has thumbnails, asks for one.
// A request carries the item it was made for: a picture that arrives after the view moved on to
// another item (a reused row) is dropped, so the view always ends showing its current item.

#include <QIcon>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/Category.h"
#include "shell/ThumbSource.h"

class QPainter;

namespace qvn {

class ThumbView final : public QWidget {
  Q_OBJECT

 public:
  // Where the pictures come from; sharedSource() is the program's Thumbs. Sizes are in pixels
  // of the picture asked for (twice the view's side).
  using Source = ThumbSource;
  static Source sharedSource();

  // Whether items of this kind ask for thumbnails, and whether they get the backdrop.
  static bool hasThumbnails(Category cat);
  static bool hasBackdrop(Category cat);
  // The picture of an item painted into `square` (as a list's delegate draws it): the backdrop
  // of its kind in `primary`, then `image` when there is one, else `icon`.
  static void paintPicture(QPainter& p, const QRectF& square, Category cat, const QImage* image, const QIcon& icon,
                           const QColor& primary);

  // A view `side` pixels square, showing nothing until setItem().
  explicit ThumbView(double side, QWidget* parent = nullptr, Source source = sharedSource());

  // Shows the item at `path` (extension without the dot, maybe empty), as described above.
  // Setting the item it shows already does nothing.
  void setItem(const std::string& path, const std::string& ext, bool isDir, Category cat, bool connected);

  double side() const { return side_; }
  const std::string& path() const { return path_; }
  // The loaded picture, empty while the kind icon shows.
  const std::optional<QImage>& image() const { return image_; }
  const std::optional<QIcon>& appIcon() const { return appIcon_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Source source_;
  double side_;
  std::string path_;
  std::string ext_;
  bool isDir_ = false;
  Category cat_ = Category::other;
  bool connected_ = false;
  bool hasItem_ = false;
  std::optional<QImage> image_;
  std::optional<QIcon> appIcon_;
  // Raised by every setItem(); a picture is taken only for the request of the current one.
  std::uint64_t request_ = 0;
};

}  // namespace qvn

/*
 * Shows one item's picture and keeps it in step with loads that finish later. setItem() clears the
 * old picture, takes what the source has at hand and may start a request; its answer lands in
 * image_ and triggers a repaint. paintEvent() then picks the thumbnail, the application's icon or
 * the kind's icon and leaves the drawing to paintPicture(), which holds no state and so also
 * serves callers without a view.
 */
#include "views/ThumbView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "shell/Thumbs.h"
#include "views/IconPixmap.h"
#include "views/DesktopEntry.h"
#include "views/Style.h"

namespace qvn {

namespace {

constexpr qreal kBackdropRadius = 4;
constexpr qreal kBackdropOpacity = 0.07;

// The picture fitted into `box`, aspect kept, centred.
QRectF fitted(QSizeF picture, const QRectF& box) {
  // A picture of 200 by 100 in a box of 40 becomes 40 by 20, centred; an empty one has no
  // proportions to keep and gets the whole box.
  if (picture.isEmpty()) return box;
  picture.scale(box.size(), Qt::KeepAspectRatio);
  return QRectF(box.center() - QPointF(picture.width() / 2, picture.height() / 2), picture);
}

}  // namespace

ThumbView::Source ThumbView::sharedSource() {
  Source s;
  s.cached = [](const std::string& path, double size) { return Thumbs::shared().cached(path, size); };
  s.thumbnail = [](const std::string& path, double size, std::function<void(std::optional<QImage>)> done) {
    Thumbs::shared().thumbnail(path, size, std::move(done));
  };
  s.kindIcon = [](const std::string& ext, bool isDir) { return Thumbs::shared().icon(ext, isDir); };
  s.appIcon = [](const std::string& path) -> std::optional<QIcon> {
    // An application on this desktop is a desktop entry; its icon is the one the entry names.
    std::optional<DesktopEntry> entry = DesktopEntry::read(path);
    return entry ? entry->loadIcon() : std::nullopt;
  };
  return s;
}

// The qvn:: is needed: without it the name would find this member and call itself.
bool ThumbView::hasThumbnails(Category cat) { return qvn::hasThumbnails(cat); }

bool ThumbView::hasBackdrop(Category cat) {
  return cat == Category::vector || cat == Category::raster || cat == Category::pdf || cat == Category::design;
}

ThumbView::ThumbView(double side, QWidget* parent, Source source)
    : QWidget(parent), source_(std::move(source)), side_(side) {
  // Rounded up so that a fractional side fits: 22.5 gives a widget of 23, in which paintEvent()
  // centres the square with 0.25 on either side.
  const int px = qCeil(side_);
  setFixedSize(px, px);
}

QSize ThumbView::sizeHint() const { return {qCeil(side_), qCeil(side_)}; }

void ThumbView::setItem(const std::string& path, const std::string& ext, bool isDir, Category cat, bool connected) {
  // The connection counts as part of the item, so one whose place becomes reachable again goes
  // through the whole lookup anew.
  if (hasItem_ && path == path_ && ext == ext_ && isDir == isDir_ && cat == cat_ && connected == connected_) return;
  hasItem_ = true;
  path_ = path;
  ext_ = ext;
  isDir_ = isDir;
  cat_ = cat;
  connected_ = connected;
  // Raised before the early returns below, so that a request still running for the previous item
  // is outdated even when the new item asks for nothing.
  const std::uint64_t request = ++request_;
  image_.reset();
  appIcon_.reset();
  update();

  if (cat == Category::app) {
    if (connected && source_.appIcon) appIcon_ = source_.appIcon(path);
    return;
  }
  const double size = side_ * 2;
  // The cache is consulted for unreachable items and for every kind but applications; only the
  // request below has conditions.
  if (source_.cached) image_ = source_.cached(path, size);
  if (image_ || !connected || !hasThumbnails(cat) || !source_.thumbnail) return;
  // The view may be destroyed before the answer comes; the QPointer is then null and the answer is
  // dropped.
  QPointer<ThumbView> self(this);
  source_.thumbnail(path, size, [self, request](std::optional<QImage> picture) {
    // A reused view that shows another item by now keeps its own picture.
    if (!self || self->request_ != request) return;
    self->image_ = std::move(picture);
    // A null image counts as no picture, so that the kind icon goes on showing instead of an empty
    // square.
    if (self->image_ && self->image_->isNull()) self->image_.reset();
    self->update();
  });
}

void ThumbView::paintPicture(QPainter& p, const QRectF& square, Category cat, const QImage* image, const QIcon& icon,
                             const QColor& primary) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (hasBackdrop(cat)) {
    QColor fill = primary;
    fill.setAlphaF(kBackdropOpacity);
    QPainterPath path;
    path.addRoundedRect(square, kBackdropRadius, kBackdropRadius);
    p.fillPath(path, fill);
  }
  if (image) {
    // The size is taken in device-independent pixels, the unit of the square.
    const qreal dpr = image->devicePixelRatio();
    p.drawImage(fitted(QSizeF(image->size()) / dpr, square), *image);
  } else if (!icon.isNull()) {
    paintIcon(p, icon, square.toAlignedRect());
  }
  p.restore();
}

void ThumbView::paintEvent(QPaintEvent*) {
  if (!hasItem_) return;
  QPainter p(this);
  const QRectF square((width() - side_) / 2, (height() - side_) / 2, side_, side_);
  // The kind icon is asked for only when there is neither a thumbnail nor an application icon.
  const QIcon icon = image_ || appIcon_ ? appIcon_.value_or(QIcon())
                                        : (source_.kindIcon ? source_.kindIcon(ext_, isDir_) : QIcon());
  paintPicture(p, square, cat_, image_ ? &*image_ : nullptr, icon, style::primary(this));
}

}  // namespace qvn

#include "views/ItemPreview.h"

#include <QApplication>
#include <QDrag>
#include <QEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QtMath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

#include "engine/ByteCount.h"
#include "engine/Chip.h"
#include "engine/DateText.h"
#include "engine/Lang.h"
#include "history/FolderTracker.h"
#include "shell/ItemActions.h"
#include "shell/Picture.h"
#include "shell/ShownName.h"
#include "shell/Thumbs.h"
#include "views/Button.h"
#include "views/ChipInfo.h"
#include "views/FileDrag.h"
#include "views/FormatBadge.h"
#include "views/IconPixmap.h"
#include "views/InfoLine.h"
#include "views/Pill.h"
#include "views/QtText.h"
#include "views/ShowTogether.h"
#include "views/Style.h"
#include "views/Symbols.h"
#include "views/TickPill.h"
#include "views/WrappedText.h"

namespace qvn {
namespace {

constexpr int kPad = 14;
constexpr int kSpacing = 12;
// The gaps when the pane is short: above and below the column, between its parts, between the
// facts and within the location.
constexpr int kTightPad = 8;
constexpr int kTightSpacing = 6;
constexpr int kTightFactSpacing = 2;
constexpr int kTightPlaceSpacing = 2;
constexpr qreal kBlockRadius = 10;
constexpr qreal kBlockOpacity = 0.04;
constexpr int kPicturePad = 10;
constexpr qreal kNameSize = 14;
constexpr int kBadgeSpacing = 6;
constexpr int kFactSpacing = 5;
constexpr int kPlaceSpacing = 4;
constexpr qreal kHeadingSize = 10;
constexpr qreal kLinkSize = 12;
constexpr int kButtonSpacing = 8;
constexpr int kCopySymbol = 14;

// The picture of the item over a faint rounded ground: the thumbnail fitted inside a margin, or
// the kind's icon at 96 × 96 (less in a lower block) while there is none. Dragging it drags the
// item out as its file.
class PictureBlock final : public QWidget {
 public:
  explicit PictureBlock(QWidget* parent) : QWidget(parent) {
    setFixedHeight(ItemPreview::kPictureHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  void show(const std::optional<QImage>* picture, QIcon icon, std::string path) {
    picture_ = picture;
    icon_ = std::move(icon);
    path_ = std::move(path);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QColor ground = style::primary(this);
    ground.setAlphaF(kBlockOpacity);
    p.drawPixmap(0, 0, style::roundedPicture(size(), 0, kBlockRadius, ground, devicePixelRatioF()));
    if (picture_ && *picture_ && !(*picture_)->isNull()) {
      const QImage& image = **picture_;
      const QRectF box = QRectF(rect()).adjusted(kPicturePad, kPicturePad, -kPicturePad, -kPicturePad);
      QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
      size.scale(box.size(), Qt::KeepAspectRatio);
      // Scaled once for its size and copied at every paint: a new result repaints the block.
      const qreal ratio = devicePixelRatioF();
      const QSize pixels(qCeil(size.width() * ratio), qCeil(size.height() * ratio));
      if (scaled_.isNull() || scaledKey_ != image.cacheKey() || scaled_.size() != pixels) {
        scaled_ = drawnPicture(size, ratio, [&](QPainter& q) {
          q.setRenderHint(QPainter::SmoothPixmapTransform);
          q.drawImage(QRectF(QPointF(0, 0), size), image);
        });
        scaledKey_ = image.cacheKey();
      }
      p.drawPixmap((box.center() - QPointF(size.width() / 2, size.height() / 2)).toPoint(), scaled_);
      return;
    }
    const int side = std::min(ItemPreview::kIconSide, height() - 2 * kPicturePad);
    if (side <= 0) return;
    // Drawn from the cache: a new result repaints the block, and rendering a theme's icon takes
    // milliseconds.
    const QPixmap icon = iconPixmap(icon_, side, devicePixelRatioF());
    if (!icon.isNull()) p.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), icon);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pressAt_ = event->position().toPoint();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!pressAt_ || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    pressAt_.reset();
    auto* drag = new QDrag(this);
    drag->setMimeData(FileDrag::data(path_).release());
    drag->setPixmap(icon_.pixmap(QSize(48, 48), devicePixelRatioF()));
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
  }
  void mouseReleaseEvent(QMouseEvent*) override { pressAt_.reset(); }

 private:
  const std::optional<QImage>* picture_ = nullptr;
  QIcon icon_;
  QPixmap scaled_;  // the picture at its size in the block
  qint64 scaledKey_ = 0;
  std::string path_;
  std::optional<QPoint> pressAt_;
};

// The same item holding the same values (ResultItem's == compares the identity alone).
bool sameFields(const ResultItem& a, const ResultItem& b) {
  auto all = [](const ResultItem& i) {
    return std::tie(i.id, i.name, i.isDir, i.cat, i.ext, i.size, i.modified, i.created, i.added, i.isLogo, i.location,
                    i.crumbs, i.folder, i.connected, i.copies, i.visits, i.inRecent);
  };
  return all(a) == all(b);
}

QColor kindColor(Category c) { return chipInfo(Chip::cat(c)).color; }

WrappedText* heading(QWidget* parent) {
  return new WrappedText(style::font(kHeadingSize, QFont::Bold), [](const QWidget* w) { return style::secondary(w); },
                         1, parent);
}

WrappedText* link(QWidget* parent) {
  auto* text = new WrappedText(style::font(kLinkSize), [](const QWidget* w) { return style::accent(w); }, 0, parent);
  text->setLink(true);
  return text;
}

}  // namespace

ItemPreview::Source ItemPreview::sharedSource() {
  Source s;
  s.pictures = ThumbView::sharedSource();
  s.pixelSize = [](const std::string& path, PixelSizeDone done) { Thumbs::shared().pixelSizeLater(path, std::move(done)); };
  return s;
}

ItemPreview::ItemPreview(ItemActions& actions, Source source, QWidget* parent)
    : QScrollArea(parent), actions_(actions), source_(std::move(source)) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(true);
  viewport()->setAutoFillBackground(false);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column_ = column;
  column->setContentsMargins(kPad, kPad, kPad, kPad);
  column->setSpacing(kSpacing);

  auto* block = new PictureBlock(content);
  block_ = block;
  column->addWidget(block_);

  name_ = new WrappedText(style::font(kNameSize, QFont::DemiBold), [](const QWidget* w) { return style::primary(w); },
                          kNameLines, content);
  column->addWidget(name_);

  // The badges and the facts each in a box of their own, in which they show and hide together.
  badgeRow_ = new QWidget(content);
  auto* badges = new QHBoxLayout(badgeRow_);
  badges->setContentsMargins(0, 0, 0, 0);
  badges->setSpacing(kBadgeSpacing);
  folderPill_ = new Pill(QString(), style::blue(), badgeRow_);
  format_ = new FormatBadge(std::string(), Category::other, badgeRow_);
  mark_ = new TickPill(QString(), QColor(), badgeRow_);
  logo_ = new Pill(QString(), style::orange(), badgeRow_);
  for (QWidget* badge : std::initializer_list<QWidget*>{folderPill_, format_, mark_, logo_})
    badges->addWidget(badge, 0, Qt::AlignVCenter);
  badges->addStretch(1);
  column->addWidget(badgeRow_);

  factsBox_ = new QWidget(content);
  auto* facts = new QVBoxLayout(factsBox_);
  facts_ = facts;
  facts->setContentsMargins(0, 0, 0, 0);
  facts->setSpacing(kFactSpacing);
  for (auto [line, key] : {std::pair{&kind_, "Kind"}, {&size_, "Size"}, {&pixelLine_, "Pixels"}, {&modified_, "Modified"},
                           {&created_, "Created"}, {&added_, "Added"}, {&visits_, "Visits"}}) {
    *line = new InfoLine(qtr(key), QString(), factsBox_);
    facts->addWidget(*line);
  }
  column->addWidget(factsBox_);

  auto* place = new QVBoxLayout;
  place_ = place;
  place->setSpacing(kPlaceSpacing);
  WrappedText* whereHeading = heading(content);
  whereHeading->setText(qtr("WHERE"));
  place->addWidget(whereHeading);
  where_ = link(content);
  where_->setToolTip(qtr("Go to this folder"));
  connect(where_, &WrappedText::clicked, this, [this] { actions_.goTo(item_.folder, false); });
  place->addWidget(where_);
  // The copies, under their heading with a little more room above it.
  alsoBox_ = new QWidget(content);
  copiesColumn_ = new QVBoxLayout(alsoBox_);
  copiesColumn_->setContentsMargins(0, kPlaceSpacing, 0, 0);
  copiesColumn_->setSpacing(kPlaceSpacing);
  alsoOn_ = heading(alsoBox_);
  alsoOn_->setText(qtr("ALSO ON"));
  copiesColumn_->addWidget(alsoOn_);
  place->addWidget(alsoBox_);
  column->addLayout(place);

  buttonRow_ = new QWidget(content);
  auto* buttons = new QHBoxLayout(buttonRow_);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(kButtonSpacing);
  first_ = new Button(QString(), buttonRow_);
  second_ = new Button(QString(), buttonRow_);
  copy_ = new QToolButton(buttonRow_);
  copy_->setIcon(symbolIcon("doc.on.doc"));
  copy_->setIconSize(QSize(kCopySymbol, kCopySymbol));
  copy_->setToolTip(qtr("Copy path"));
  copy_->setAutoRaise(true);
  connect(first_, &QPushButton::clicked, this, [this] {
    if (item_.isDir)
      actions_.goTo(item_.id, false);
    else
      actions_.open(item_, false);
  });
  connect(second_, &QPushButton::clicked, this, [this] {
    if (item_.isDir)
      actions_.goTo(item_.id, true);
    else
      actions_.open(item_, true);
  });
  connect(copy_, &QToolButton::clicked, this, [this] { actions_.copyPath(item_.id); });
  buttons->addWidget(first_);
  buttons->addWidget(second_);
  buttons->addWidget(copy_);
  buttons->addStretch(1);
  column->addWidget(buttonRow_);
  column->addStretch(1);

  style::setScrolledContent(*this, content);
  image_.onChange([this] { block_->update(); });
  pixels_.onChange([this] {
    pixelLine_->setValue(pixels_.value().value_or(QString()));
    pixelLine_->setVisible(pixels_.value().has_value());
    // A new item's texts are fitted once they are all set.
    if (!settingItem_) fit();
  });
}

ItemPreview::~ItemPreview() = default;

void ItemPreview::setItem(const ResultItem& item) {
  // Shown already as it is: its texts and the column's layout stand.
  if (hasItem_ && sameFields(item, item_)) return;
  const bool same = hasItem_ && item.id == item_.id;
  item_ = item;
  hasItem_ = true;
  if (!same) {
    // Another item's picture and pixel size are not this one's, not even for one frame.
    settingItem_ = true;
    ++request_;
    image_.setValue(std::nullopt);
    pixels_.setValue(std::nullopt);
    settingItem_ = false;
  }
  showTexts();
  if (!same) load();
}

void ItemPreview::showTexts() {
  const ResultItem& item = item_;
  // Pieces shown or hidden while the column is laid out would each lay it out again at once:
  // it is laid out once, when fitted below.
  column_->setEnabled(false);
  const QIcon icon = source_.pictures.kindIcon ? source_.pictures.kindIcon(item.ext, item.isDir) : QIcon();
  static_cast<PictureBlock*>(block_)->show(&image_.value(), icon, item.id);
  name_->setText(shownName(item.name));
  // The whole name, also when the column keeps fewer lines of it.
  name_->setToolTip(name_->text());

  if (item.isDir)
    folderPill_->setText(qtr("Folder"));
  else
    format_->setFormat(item.ext, item.cat);
  const char* markKey = item.cat == Category::vector ? "Vector " : item.cat == Category::raster ? "Raster " : nullptr;
  if (markKey)
    mark_->setText(qtr(markKey));
  else if (item.cat == Category::pdf)
    mark_->setText(QStringLiteral("PDF"));  // a proper name, the same in every language
  mark_->setColor(kindColor(item.cat));
  logo_->setText(qtr("Logo"));
  showTogether(*badgeRow_, {{folderPill_, item.isDir},
                            {format_, !item.isDir},
                            {mark_, markKey || item.cat == Category::pdf},
                            {logo_, item.isLogo}});

  QString kind;
  if (item.isDir) {
    kind = qtr("Folder");
  } else {
    kind = qstr(qvn::tr(en(item.cat)));
    if (!item.ext.empty()) kind += QStringLiteral(" (") + qstr(item.ext).toUpper() + QStringLiteral(")");
  }
  kind_->setValue(kind);
  if (!item.isDir) size_->setValue(qstr(ByteCount::fileText(item.size)));
  modified_->setValue(qstr(DateText::longText(item.modified)));
  created_->setValue(qstr(DateText::longText(item.created)));
  added_->setValue(qstr(DateText::longText(item.added)));
  visits_->setValue(QString::number(item.visits));
  showTogether(*factsBox_, {{size_, !item.isDir},
                            {pixelLine_, pixels_.value().has_value()},
                            {visits_, item.isDir && item.visits >= 1}});

  where_->setText(qstr(item.crumbs));
  for (WrappedText* old : copyLinks_) {
    copiesColumn_->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
  copyLinks_.clear();
  std::vector<std::pair<QWidget*, bool>> links;
  for (const std::string& path : item.copies) {
    WrappedText* copy = link(alsoBox_);
    copy->setText(qstr(FolderTracker::crumbs(path)));
    connect(copy, &WrappedText::clicked, this, [this, path] { actions_.showCopy(path); });
    copiesColumn_->addWidget(copy);
    copyLinks_.push_back(copy);
    links.emplace_back(copy, true);
  }
  showTogether(*alsoBox_, links);
  alsoBox_->setVisible(!item.copies.empty());

  buttonRow_->setEnabled(item.connected);
  first_->setText(item.isDir ? qtr("Go to Folder") : qtr("Open"));
  second_->setText(item.isDir ? qtr("New Window") : qtr("Show in Finder"));
  column_->setEnabled(true);
  fit();
}

void ItemPreview::squeeze(const Squeeze& how) {
  const int pad = how.tight ? kTightPad : kPad;
  column_->setContentsMargins(kPad, pad, kPad, pad);
  column_->setSpacing(how.tight ? kTightSpacing : kSpacing);
  facts_->setSpacing(how.tight ? kTightFactSpacing : kFactSpacing);
  const int placeSpacing = how.tight ? kTightPlaceSpacing : kPlaceSpacing;
  place_->setSpacing(placeSpacing);
  copiesColumn_->setContentsMargins(0, placeSpacing, 0, 0);
  copiesColumn_->setSpacing(placeSpacing);
  name_->setMaxLines(how.nameLines);
  where_->setMaxLines(how.linkLines);
  for (WrappedText* link : copyLinks_) link->setMaxLines(how.linkLines);
}

void ItemPreview::fit() {
  QWidget* content = widget();
  // The room without scroll bars: the aim is to need none.
  const QSize room = maximumViewportSize();
  if (!content || room.width() <= 0 || room.height() <= 0) return;
  for (const Squeeze& how : kSqueezes) {
    squeeze(how);
    block_->setVisible(how.picture);
    // What the rest needs, the picture's gap included: the column less the picture's height as it
    // stands, which is left as it is when the next item needs the same room.
    const int rest = content->heightForWidth(room.width()) - (how.picture ? block_->minimumHeight() : 0);
    const int left = room.height() - rest;
    if (how.picture ? left >= kLeastPicture : left >= 0) {
      if (how.picture) block_->setFixedHeight(std::min(left, kPictureHeight));
      // It fits at the full width: a scroll bar left from a shorter pane would only narrow the
      // column and make it need more.
      setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      return;
    }
  }
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void ItemPreview::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  fit();
}

void ItemPreview::changeEvent(QEvent* event) {
  QScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) fit();
}

void ItemPreview::load() {
  const std::uint64_t request = request_;
  verticalScrollBar()->setValue(0);
  // An unreachable item keeps its kind icon and shows no pixel size.
  if (!item_.connected) return;
  const std::string path = item_.id;
  QPointer<ItemPreview> self(this);
  if (source_.pictures.cached)
    if (std::optional<QImage> hit = source_.pictures.cached(path, kThumbnailSize); hit && !hit->isNull())
      image_.setValue(std::move(hit));
  if (!image_.value() && source_.pictures.thumbnail)
    source_.pictures.thumbnail(path, kThumbnailSize, [self, request](std::optional<QImage> picture) {
      // An answer for an item shown before is not this item's picture.
      if (!self || self->request_ != request) return;
      // An empty answer leaves the icon in place.
      if (picture && !picture->isNull()) self->image_.setValue(std::move(picture));
    });
  if (item_.cat == Category::raster && source_.pixelSize)
    source_.pixelSize(path, [self, request](std::optional<std::pair<int, int>> size) {
      if (!self || self->request_ != request || !size) return;
      // The width first, also in a right-to-left sentence.
      self->pixels_.setValue(qstr(leftToRight(std::to_string(size->first) + " × " + std::to_string(size->second))));
    });
}

QString ItemPreview::nameText() const { return name_->text(); }

std::vector<std::pair<QString, QString>> ItemPreview::facts() const {
  std::vector<std::pair<QString, QString>> out;
  for (InfoLine* line : {kind_, size_, pixelLine_, modified_, created_, added_, visits_})
    if (line->isVisibleTo(widget())) out.emplace_back(line->label(), line->value());
  return out;
}

std::vector<QString> ItemPreview::badgeTexts() const {
  std::vector<QString> out;
  if (folderPill_->isVisibleTo(widget())) out.push_back(folderPill_->text());
  if (format_->isVisibleTo(widget())) out.push_back(format_->text());
  if (mark_->isVisibleTo(widget())) out.push_back(mark_->text());
  if (logo_->isVisibleTo(widget())) out.push_back(logo_->text());
  return out;
}

QWidget* ItemPreview::alsoOnHeading() const { return alsoBox_->isVisibleTo(widget()) ? alsoOn_ : nullptr; }

std::vector<QAbstractButton*> ItemPreview::buttons() const { return {first_, second_, copy_}; }

std::unique_ptr<QMimeData> ItemPreview::dragData() const { return FileDrag::data(item_.id); }

}  // namespace qvn

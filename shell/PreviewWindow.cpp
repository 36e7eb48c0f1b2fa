/*
 * Shows one item at a time, as text or as a picture. showItem() clears the last item, fills the
 * facts line and tries the text path; failing that it shows the kind's icon at once and asks
 * Thumbs for something better. The answer may come after another item was chosen, so it carries
 * the serial number of its request and is dropped when that is no longer current. Pictures pass
 * through setPicture() to fitPicture(), which runs again at each resize.
 */
#include "shell/PreviewWindow.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "engine/ByteCount.h"
#include "engine/DateText.h"
#include "engine/Lang.h"
#include "platform/Sys.h"
#include "platform/Utf8.h"
#include "shell/ShownName.h"
#include "shell/Thumbs.h"

namespace qvn {
namespace {

constexpr QSize kWindowSize{720, 560};
constexpr const char* kFactsGlue = "  ·  ";
// Side of the kind's icon when no picture of the item itself exists, in pixels.
constexpr int kIconSide = 256;

// A path that ends in a slash leaves no last component and is returned whole, so "/" is still
// named "/".
std::string lastComponent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? path : name;
}

// The dot is left out: "a.tar.gz" gives "gz". A leading dot starts a hidden name and not an
// extension, so ".profile" gives nothing.
std::string extensionOf(const std::string& name) {
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

PreviewWindow::PreviewWindow(QWidget* panel, Thumbs& thumbs)
    : QWidget(panel, Qt::Tool | Qt::WindowStaysOnTopHint),
      thumbs_(thumbs),
      life_(std::make_shared<PreviewWindow*>(this)) {
  setObjectName("PreviewWindow");
  resize(kWindowSize);
  auto* layout = new QVBoxLayout(this);
  pictureLabel_ = new QLabel(this);
  pictureLabel_->setAlignment(Qt::AlignCenter);
  // With the ignored size policy below, this keeps the pixmap from steering the layout. Otherwise
  // the label would ask for the size of its picture and the window could not be made smaller than
  // it.
  pictureLabel_->setMinimumSize(1, 1);
  pictureLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  textView_ = new QPlainTextEdit(this);
  textView_->setReadOnly(true);
  textView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  textView_->setFocusPolicy(Qt::NoFocus);
  factsLabel_ = new QLabel(this);
  factsLabel_->setAlignment(Qt::AlignCenter);
  factsLabel_->setTextFormat(Qt::PlainText);
  layout->addWidget(pictureLabel_, 1);
  layout->addWidget(textView_, 1);
  layout->addWidget(factsLabel_);
  textView_->hide();
}

PreviewWindow::~PreviewWindow() { life_.reset(); }

QString PreviewWindow::text() const { return textView_->toPlainText(); }

QString PreviewWindow::facts() const { return factsLabel_->text(); }

bool PreviewWindow::isTextName(const std::string& path) {
  static QMimeDatabase db;
  QMimeType type = db.mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
  return type.isValid() && type.inherits("text/plain");
}

std::optional<std::string> PreviewWindow::readTextStart(const std::string& path, std::size_t limit) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The type is then checked on the open descriptor,
  // so it is that of the very file being read.
  UniqueFd fd = Sys::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  // One read may give fewer bytes than asked for; only 0 means the end of the file.
  while (got < limit) {
    ssize_t n = Sys::read(fd.get(), bytes.data() + got, limit - got);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  if (got == limit) {
    // Drop a character cut in two by the limit: up to three continuation bytes and their lead.
    std::size_t end = got;
    std::size_t back = 0;
    while (end > 0 && back < 3 && (static_cast<unsigned char>(bytes[end - 1]) & 0xC0) == 0x80) --end, ++back;
    if (end > 0 && (static_cast<unsigned char>(bytes[end - 1]) & 0xC0) == 0xC0) {
      unsigned char lead = static_cast<unsigned char>(bytes[end - 1]);
      // Continuation bytes this lead calls for. If the bytes end in E2 82, `back` is 1 and `need`
      // is 2, so both go; a complete E2 82 AC has `back` 2 and stays.
      std::size_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
      if (back < need) bytes.resize(end - 1);
    }
  }
  return Utf8::repaired(bytes);
}

void PreviewWindow::showItem(const std::string& path) {
  path_ = path;
  // From here on, answers to earlier requests no longer match and cannot replace this item's
  // picture.
  ++serial_;
  picture_ = QImage();
  pictureLabel_->clear();
  textView_->clear();

  QFileInfo info(QString::fromStdString(path));
  bool isDir = info.isDir();
  std::string name = lastComponent(path);
  setWindowTitle(shownName(name));
  // The window stands outside the panel's tree: it takes the program's language itself.
  setLayoutDirection(Lang::isAr() ? Qt::RightToLeft : Qt::LeftToRight);
  factsLabel_->setText(factsText(name, info));

  // A text file that cannot be read falls through to the icon and the thumbnail request.
  if (!isDir && isTextName(path)) {
    if (std::optional<std::string> start = readTextStart(path)) {
      kind_ = Kind::text;
      textView_->setPlainText(QString::fromStdString(*start));
      textView_->show();
      pictureLabel_->hide();
      return;
    }
  }
  textView_->hide();
  pictureLabel_->show();
  // The icon stays if Thumbs answers with nothing or a null image.
  setPicture(thumbs_.icon(extensionOf(name), isDir).pixmap(kIconSide, kIconSide).toImage(), Kind::icon);
  if (isDir) return;
  // Raised before the call, so that an answer given within it finds the count right.
  ++asked_;
  std::weak_ptr<PreviewWindow*> alive = life_;
  std::uint64_t serial = serial_;
  thumbs_.thumbnail(path, kPictureSide, [alive, serial](std::optional<QImage> image) {
    std::shared_ptr<PreviewWindow*> self = alive.lock();
    if (!self) return;
    // Lowered for outdated answers too, before the serial check; otherwise waiting() would stay
    // true after a quick change of items.
    --(*self)->asked_;
    if ((*self)->serial_ != serial) return;
    if (image && !image->isNull()) (*self)->setPicture(std::move(*image), Kind::picture);
  });
}

QString PreviewWindow::factsText(const std::string& name, const QFileInfo& info) {
  // The name, size and date texts of the panel's preview, in the program's language.
  QString facts = shownName(name);
  if (info.exists() && !info.isDir())
    facts += QString::fromUtf8(kFactsGlue) + QString::fromStdString(ByteCount::fileText(info.size()));
  if (info.exists())
    facts += QString::fromUtf8(kFactsGlue) +
             QString::fromStdString(DateText::longText(info.lastModified().toMSecsSinceEpoch() / 1000.0));
  return facts;
}

void PreviewWindow::setPicture(QImage image, Kind kind) {
  // Kept unscaled, so each fit starts from the full picture and enlarging the window brings detail
  // back.
  picture_ = std::move(image);
  kind_ = kind;
  fitPicture();
}

void PreviewWindow::fitPicture() {
  // Nothing to fit while text is shown, or at a resize before the first item.
  if (picture_.isNull()) return;
  QSize box = pictureLabel_->size();
  qreal dpr = devicePixelRatioF();
  // The label's size in device pixels. A label of 700 by 460 at ratio 2 gives 1400 by 920; a 2800
  // by 1000 image is scaled to 1400 by 500 and, with the ratio set on the pixmap, covers 700 by
  // 250 points.
  QSize target = (QSizeF(box) * dpr).toSize();
  QImage shown = picture_;
  // Only ever scaled down: a small picture stays at its own size.
  if (shown.width() > target.width() || shown.height() > target.height())
    shown = shown.scaled(target.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPixmap pixmap = QPixmap::fromImage(shown);
  pixmap.setDevicePixelRatio(dpr);
  pictureLabel_->setPixmap(pixmap);
}

void PreviewWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The event comes when the window gains activation as well as when it loses it; only the loss is
  // signalled.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) emit deactivated();
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitPicture();
}

}  // namespace qvn

#pragma once
// The item preview: a window one level above the search panel (it is the panel's transient
// child) showing one file or folder. A text file shows its first kTextBytes as plain text
// (invalid UTF-8 repaired); anything else shows a large picture: the image itself or its
// thumbnail, made off the main thread by Thumbs with a bounded decode, else the icon of its kind;
// below it the item's name, size and date of modification, in the program's language and
// writing direction. Main thread only.

#include <QImage>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QFileInfo;
class QLabel;
class QPlainTextEdit;

namespace qvn {

class Thumbs;

class PreviewWindow final : public QWidget {
  Q_OBJECT

 public:
  // What the window shows for its item.
  enum class Kind { nothing, text, picture, icon };

  static constexpr std::size_t kTextBytes = 64 * 1024;
  // Side of the picture asked of Thumbs, in points.
  static constexpr double kPictureSide = 768;

  // `thumbs` must outlive the window.
  PreviewWindow(QWidget* panel, Thumbs& thumbs);
  ~PreviewWindow() override;

  // Shows `path` (read now; a picture arrives later). Does not show the window itself.
  void showItem(const std::string& path);
  const std::string& path() const { return path_; }
  Kind kind() const { return kind_; }
  // A picture asked of Thumbs (for this item or an earlier one) has not been answered yet.
  bool waiting() const { return asked_ > 0; }
  // The text shown for a text file.
  QString text() const;
  // The picture shown (the image, a thumbnail or the icon), at its own size.
  const QImage& picture() const { return picture_; }
  // The facts line: name, size, modified.
  QString facts() const;
  // The facts line of the item `info` describes, named `name` (as shownName() shows it): its
  // size as ByteCount and its
  // date of modification as DateText's long text give them (the panel's own texts), in the
  // program's language; a folder has no size, an item that is gone only its name.
  static QString factsText(const std::string& name, const QFileInfo& info);

  // The first `limit` bytes of a regular file (never blocks on a FIFO or device), cut at a
  // character boundary and repaired to valid UTF-8; nothing when it cannot be read.
  static std::optional<std::string> readTextStart(const std::string& path, std::size_t limit = kTextBytes);
  // Whether the file's name marks it as text (shared-mime-info, by name only).
  static bool isTextName(const std::string& path);

 signals:
  void deactivated();

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setPicture(QImage image, Kind kind);
  void fitPicture();

  Thumbs& thumbs_;
  std::string path_;
  Kind kind_ = Kind::nothing;
  int asked_ = 0;  // pictures asked of Thumbs and not answered
  std::uint64_t serial_ = 0;
  QImage picture_;
  QLabel* pictureLabel_ = nullptr;
  QPlainTextEdit* textView_ = nullptr;
  QLabel* factsLabel_ = nullptr;
  // Answers from Thumbs hold this weakly: none arrives after the window is gone.
  std::shared_ptr<PreviewWindow*> life_;
};

}  // namespace qvn

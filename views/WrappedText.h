#pragma once
// A text of several lines that wraps at word boundaries, and inside a word too when one word is
// wider than the view (a long file name has no blanks), cut after `maxLines` lines with an
// ellipsis. Its height follows its width. The colour is asked at each paint, so it follows the
// appearance. As a link it shows the pointing hand and emits clicked() on a left click.
// The text is kept laid out at the width last asked for, and its natural size too: a layout
// asking the height at a width and the paint at that width shape it once.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTextLayout;

namespace qvn {

class WrappedText final : public QWidget {
  Q_OBJECT

 public:
  using ColorOf = std::function<QColor(const QWidget*)>;
  // `maxLines` 0 lets the text take every line it needs.
  WrappedText(QFont font, ColorOf color, int maxLines = 0, QWidget* parent = nullptr);
  ~WrappedText() override;

  const QString& text() const { return text_; }
  void setText(const QString& text);
  void setLink(bool link);
  // 0 lets the text take every line it needs.
  void setMaxLines(int maxLines);
  int maxLines() const { return maxLines_; }
  // Qt::AlignLeading (the default, mirrored in right-to-left layouts) or Qt::AlignHCenter.
  void setAlignment(Qt::Alignment alignment);
  // The lines the text takes at `width` (at most maxLines).
  int lineCount(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The text laid out at `width`: the lines kept, and whether some text was left over.
  struct Laid {
    int width = -1;
    std::unique_ptr<QTextLayout> layout;
    int lines = 0;
    bool cut = false;
  };
  // Kept: laid out anew only at another width.
  const Laid& laidOut(int width) const;
  Laid layOut(int width) const;
  int heightOf(int lines) const;
  // Drops what was laid out; the text, the font, the direction, the lines or the alignment changed.
  void forget();

  QString text_;
  ColorOf color_;
  int maxLines_;
  bool link_ = false;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  // Laid out at the width asked last; layouts ask again and again for the same one.
  mutable Laid laid_;
  // At the width of the text on one line.
  mutable std::optional<QSize> natural_;
};

}  // namespace qvn

#pragma once
// A file's extension in capitals ("PSD", "FILE" without one) in an outlined box, both in the
// colour of the file's kind; at least 38 pixels wide.

#include <QString>
#include <QWidget>

#include <string>

#include "engine/Category.h"
#include "views/ShapedText.h"

class QPainter;

namespace qvn {

class FormatBadge final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinWidth = 38;

  // `ext` without the dot, maybe empty.
  FormatBadge(const std::string& ext, Category cat, QWidget* parent = nullptr);

  void setFormat(const std::string& ext, Category cat);
  // The label for an extension: upper-cased, "FILE" when empty.
  static QString label(const std::string& ext);
  // The size a badge of `label` takes, and a badge painted into `area` (as a list's delegate
  // draws it), in the given direction.
  static QSize sizeFor(const QString& label);
  static void paint(QPainter& p, const QRect& area, const ShapedText& label, Category cat,
                    Qt::LayoutDirection direction);
  const QString& text() const { return text_; }
  Category category() const { return cat_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  Category cat_;
};

}  // namespace qvn

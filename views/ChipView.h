#pragma once
// One chip of the chip bar: a capsule button with a symbol (or an application icon), a title
// and an optional count. Off: the symbol (or icon) in the chip's colour on a faint ground. On:
// a check mark, title and count in white on the chip's colour. Clicking runs the action.

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "views/ShapedText.h"

namespace qvn {

class ChipView final : public QAbstractButton {
  Q_OBJECT

 public:
  struct Fields {
    QString title;                        // already translated
    QString symbol;                       // shown when no icon is shown
    QColor color;                         // the symbol's colour when off, the fill when on
    std::optional<std::int64_t> count;    // shown after the title in the user's number format
    bool on = false;
    std::optional<QIcon> icon;            // an application icon, shown instead of the symbol while off
  };

  // Sizes in device-independent pixels.
  static constexpr int kPadX = 10;       // left and right of the label
  static constexpr int kPadY = 5;        // above and below the label
  static constexpr int kSpacing = 5;     // between symbol, title and count
  static constexpr int kIconSide = 15;   // an application icon
  static constexpr int kSymbolSide = 13; // a symbol at the 11-pixel font

  explicit ChipView(Fields fields, std::function<void()> action, QWidget* parent = nullptr);

  const Fields& fields() const { return fields_; }
  void setFields(Fields fields);
  void setAction(std::function<void()> action) { action_ = std::move(action); }
  // The whole chip drawn at this opacity (a dimmed chip still takes clicks).
  qreal opacity() const { return opacity_; }
  void setOpacity(qreal opacity);
  // The count as shown, in the user's grouping with Latin digits; empty when there is none.
  QString countText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Keeps the shaping of the title and the count for the paints to come.
  void keepTexts();

  Fields fields_;
  ShapedText title_, count_;
  std::function<void()> action_;
  qreal opacity_ = 1;
};

}  // namespace qvn

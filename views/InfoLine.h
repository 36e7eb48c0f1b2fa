#pragma once
// One fact of a preview: a label in a column 64 pixels wide at the leading edge, in the
// secondary colour, then the value, wrapping under itself as needed; both at 12 pixels, their
// first lines on one baseline, so the values of consecutive lines stand in one column.

#include <QString>
#include <QWidget>

namespace qvn {

class WrappedText;

class InfoLine final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLabelWidth = 64;

  // `label` already translated.
  InfoLine(QString label, QString value, QWidget* parent = nullptr);

  QString label() const;
  QString value() const;
  void setValue(const QString& value);
  WrappedText* valueView() const { return value_; }

 private:
  WrappedText* label_;
  WrappedText* value_;
};

}  // namespace qvn

/*
 * Sets two wrapping texts side by side; the widget keeps no strings itself, so its accessors read
 * from and write to those children.
 */
#include "views/InfoLine.h"

#include <QHBoxLayout>

#include "views/Style.h"
#include "views/WrappedText.h"

namespace qvn {
namespace {

constexpr int kSpacing = 8;
constexpr qreal kFontSize = 12;

}  // namespace

InfoLine::InfoLine(QString label, QString value, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kSpacing);
  label_ = new WrappedText(style::font(kFontSize), [](const QWidget* w) { return style::secondary(w); }, 0, this);
  label_->setFixedWidth(kLabelWidth);
  label_->setText(label);
  value_ = new WrappedText(style::font(kFontSize), [](const QWidget* w) { return style::primary(w); }, 0, this);
  value_->setText(value);
  // Same font and top alignment: the first lines share their baseline.
  row->addWidget(label_, 0, Qt::AlignTop);
  row->addWidget(value_, 1, Qt::AlignTop);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The height depends on the width, as a narrower line wraps the value into more lines.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QString InfoLine::label() const { return label_->text(); }
QString InfoLine::value() const { return value_->text(); }
void InfoLine::setValue(const QString& value) { value_->setText(value); }

}  // namespace qvn

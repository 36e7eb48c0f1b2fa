#pragma once
// The header of one section of the results list: the section's symbol in its colour, its title
// in capitals ("In your recent folders", the kind's name, or "%@ logos" for the picture kinds
// in logo mode) and the section's total hits. Rows scrolling under a header that stays at the
// top pass behind it.

#include <QString>
#include <QWidget>

#include <cstdint>

#include "engine/ResultSection.h"

namespace qvn {

class SectionHeader final : public QWidget {
  Q_OBJECT

 public:
  explicit SectionHeader(QWidget* parent = nullptr);

  // Shows `section`'s kind and total; `logoMode` renames the vector, raster, PDF and design
  // sections.
  void setSection(const ResultSection& section, bool logoMode);

  // The title as given (drawn upper-cased), the count and the symbol shown.
  const QString& title() const { return title_; }
  const QString& count() const { return count_; }
  const QString& symbol() const { return symbol_; }

  // The title of a section.
  static QString titleFor(const ResultSection& section, bool logoMode);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QString count_;
  QString symbol_;
  QColor color_;
};

}  // namespace qvn

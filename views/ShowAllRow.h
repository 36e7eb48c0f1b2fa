#pragma once
// The row that ends a section cut to its limit: "Show all 120 PDFs…" (or "… in recent
// folders…") in the accent colour, starting where the result rows' names start. A click
// leaves only the section's chip on, which searches the whole section.

#include <QString>
#include <QWidget>

#include <string>

#include "engine/ResultSection.h"

namespace qvn {

class SearchModel;

class ShowAllRow final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 30;

  // The model must outlive the row.
  explicit ShowAllRow(SearchModel& model, QWidget* parent = nullptr);

  void setSection(const ResultSection& section);
  // The row identifier: "all:" and the section's identifier.
  const std::string& rowID() const { return rowID_; }
  const QString& text() const { return text_; }
  bool selected() const;

  static std::string rowIDOf(const ResultSection& section) { return "all:" + section.id(); }
  static QString textFor(const ResultSection& section);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  SearchModel& model_;
  ResultSection section_;  // its kind and total; no items
  std::string rowID_;
  QString text_;
};

}  // namespace qvn

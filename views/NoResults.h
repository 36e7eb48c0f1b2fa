#pragma once
// What the results list shows when a search answered the text in the field with nothing: the
// folder-with-question-mark symbol; "Nothing matches “…”" with the typed text (or "Nothing of
// this kind here yet" when only chips search); a line when a chip or a scope other than
// everywhere narrows the search; and a line naming the places still being indexed.

#include <QString>
#include <QWidget>

namespace qvn {

class IndexStatus;
class SearchModel;

class NoResults final : public QWidget {
  Q_OBJECT

 public:
  // Both references must outlive the view.
  NoResults(SearchModel& model, IndexStatus& status, QWidget* parent = nullptr);

  // Reads the texts from the model and the status again.
  void refresh();

  const QString& headline() const { return headline_; }
  // The optional lines; empty when not shown.
  const QString& narrowedLine() const { return narrowed_; }
  const QString& scanningLine() const { return scanning_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SearchModel& model_;
  IndexStatus& status_;
  QString headline_;
  QString narrowed_;
  QString scanning_;
};

}  // namespace qvn

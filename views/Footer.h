#pragma once
// The bottom strip of the search panel: on the leading side one status text (the model's
// notice, the search in progress, the place being indexed, or the item count and the places
// searched), on the trailing side the four key hints with what Return, ⌘Return, ⌘Y and Tab do
// at the moment. Redraws from the model's signals and the index status.

#include <QString>
#include <QWidget>
#include <array>

class QLabel;

namespace qvn {

class IndexStatus;
class KeyHint;
class SearchModel;
class Signals;

class Footer final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 30;

  // Every reference must outlive the footer.
  Footer(SearchModel& model, IndexStatus& status, Signals& observed, QWidget* parent = nullptr);

  // What the status part says now, whole (the label may show it cut).
  const QString& statusText() const { return statusText_; }
  // Whether the spinner turns next to it, and whether the notice's check mark shows.
  bool spinning() const;
  bool showsNoticeMark() const;
  const std::array<KeyHint*, 4>& hints() const { return hints_; }

  // Reads everything it shows again.
  void refresh();

 private:
  SearchModel& model_;
  IndexStatus& status_;
  QString statusText_;
  QLabel* mark_;
  QWidget* spinner_;
  QWidget* text_;
  std::array<KeyHint*, 4> hints_{};
};

}  // namespace qvn

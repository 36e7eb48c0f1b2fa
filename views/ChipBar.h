#pragma once
// The row of chips under the search header: one passive pill per filter word of the query, the
// All chip, then every chip the model offers with its hit count. Chips without hits are dimmed
// and explain why in their tooltip. Clicking a chip toggles it in the model; the All chip
// switches every chip off. The bar follows the model's signals and keeps one view per chip.
//
// When it comes on screen, and whenever the chips or the result's total change, the bar
// scrolls (eased over 0.2 s) at the next turn of the main loop so that the first active chip
// in offer order is centred, or back to its leading edge when none is on.

#include <QScrollArea>
#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "engine/Chip.h"

class QHBoxLayout;
class QPropertyAnimation;

namespace qvn {

class ChipView;
class SearchModel;

class ChipBar final : public QScrollArea {
  Q_OBJECT

 public:
  static constexpr int kSpacing = 6;      // between pills and chips
  static constexpr int kPadX = 16;        // before the first and after the last
  static constexpr int kPadBottom = 10;   // under the row
  static constexpr qreal kDimmed = 0.4;   // opacity of an off chip without hits
  static constexpr int kRevealMillis = 200;

  // The model must outlive the bar.
  explicit ChipBar(SearchModel& model, QWidget* parent = nullptr);
  ~ChipBar() override;

  // The views as shown, for the panel's tests and the snapshot.
  ChipView* allChip() const { return all_; }
  ChipView* chipView(const Chip& chip) const;
  // Texts of the filter-word pills, in order.
  QStringList pillTexts() const;
  // The widgets of the row in order: pills, the All chip, the chips.
  std::vector<QWidget*> rowWidgets() const;
  // The scroll position the last reveal went to, and its animation.
  int revealTarget() const { return revealTarget_; }
  QPropertyAnimation* revealAnimation() const { return animation_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Brings every view in line with the model.
  void refresh();
  // Scrolls, at the next turn of the main loop, to the first active chip or the start.
  void reveal();
  void revealNow();
  void chipsChanged();
  void resultChanged();

  SearchModel& model_;
  QWidget* row_ = nullptr;
  QHBoxLayout* layout_ = nullptr;
  std::vector<QWidget*> pills_;
  ChipView* all_ = nullptr;
  std::map<Chip, ChipView*> chips_;
  std::map<Chip, ChipView*> spare_;  // chips offered before and not now, hidden
  std::set<Chip> lastChips_;
  std::int64_t lastTotal_ = 0;
  int revealTarget_ = 0;
  QPropertyAnimation* animation_ = nullptr;
};

}  // namespace qvn

/*
 * Keeps four pages in a stack and shows the one that fits the model's selection. Both model
 * signals lead to follow(), which resolves the selection to a target, fills the matching page and
 * only then brings it to the front. The constructor calls it once at the end, when all pages
 * exist, so the pane starts in step with the model. The show-all hint shares hintColor_ with its
 * symbol's colour callback.
 */
#include "views/PreviewPane.h"

#include <QVBoxLayout>

#include "shell/ItemActions.h"
#include "shell/SearchModel.h"
#include "views/ChipInfo.h"
#include "views/FolderPreview.h"
#include "views/QtText.h"
#include "views/Style.h"
#include "views/SymbolView.h"
#include "views/WrappedText.h"

namespace qvn {
namespace {

constexpr int kBigSymbol = 40;
constexpr int kHintSpacing = 10;
constexpr int kHintInset = 16;  // the default inset on every side
constexpr qreal kHintSize = 13;

}  // namespace

PreviewPane::PreviewPane(ItemActions& actions, Signals& observed, ItemPreview::Source source, QWidget* parent)
    : QStackedWidget(parent), model_(actions.model()) {
  nothing_ = new QWidget(this);
  auto* nothing = new QVBoxLayout(nothing_);
  nothing->addWidget(new SymbolView(QStringLiteral("sparkle.magnifyingglass"), kBigSymbol,
                                    [](const QWidget* w) { return style::tertiary(w); }),
                     0, Qt::AlignCenter);
  addWidget(nothing_);

  // Taken before source is moved into the item preview below. Without a kindIcon the folder
  // preview gets an empty icon.
  const QIcon folderIcon = source.pictures.kindIcon ? source.pictures.kindIcon("", true) : QIcon();
  item_ = new ItemPreview(actions, std::move(source), this);
  addWidget(item_);
  folder_ = new FolderPreview(actions, observed, folderIcon, this);
  addWidget(folder_);

  showAll_ = new QWidget(this);
  auto* hint = new QVBoxLayout(showAll_);
  hint->setContentsMargins(kHintInset, kHintInset, kHintInset, kHintInset);
  hint->setSpacing(kHintSpacing);
  hint->addStretch(1);
  // The callback reads hintColor_ afresh, so one symbol widget serves every chip.
  hintSymbol_ = new SymbolView(QStringLiteral("clock"), kBigSymbol, [this](const QWidget*) { return hintColor_; });
  hint->addWidget(hintSymbol_, 0, Qt::AlignHCenter);
  hintText_ = new WrappedText(style::font(kHintSize), [](const QWidget* w) { return style::secondary(w); }, 0, showAll_);
  hintText_->setAlignment(Qt::AlignHCenter);
  hint->addWidget(hintText_);
  hint->addStretch(1);
  addWidget(showAll_);

  connect(&model_, &SearchModel::selectedIDChanged, this, &PreviewPane::follow);
  // New rows that no longer hold the selected row are followed by a new selection at once:
  // showing nothing in between would only lay out and paint the pane twice.
  connect(&model_, &SearchModel::navRowsChanged, this, [this] {
    // With no selection, or one whose row still exists, the page is filled again from the new
    // rows. A selected id without a row leaves the old page up until selectedIDChanged arrives.
    if (!model_.selectedID() || model_.selectedTarget()) follow();
  });
  follow();
}

// No target covers both an empty selection and an id that no row carries; either shows the
// placeholder.
void PreviewPane::follow() {
  const std::optional<NavTarget> target = model_.selectedTarget();
  if (!target) {
    shows_ = Shows::nothing;
    setCurrentWidget(nothing_);
  } else if (const ResultItem* item = target->asItem()) {
    shows_ = Shows::item;
    item_->setItem(*item);
    setCurrentWidget(item_);
  } else if (const FolderStat* stat = target->asFolder()) {
    shows_ = Shows::folder;
    folder_->setStat(*stat);
    setCurrentWidget(folder_);
  } else if (const Chip* chip = target->asShowAll()) {
    shows_ = Shows::showAll;
    const ChipInfo info = chipInfo(*chip);
    hintColor_ = info.color;
    hintSymbol_->setName(info.symbol);
    // Two chips could share a symbol and differ in colour, so the repaint does not rely on the
    // name changing.
    hintSymbol_->update();
    hintText_->setText(qtr("Press Return to see every result in %@", {info.title.toStdString()}));
    setCurrentWidget(showAll_);
  }
}

QString PreviewPane::hintText() const { return hintText_->text(); }
QString PreviewPane::hintSymbol() const { return hintSymbol_->name(); }

}  // namespace qvn

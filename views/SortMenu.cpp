/*
 * Keeps a button label and a group of checkable actions in step with the sort held by the model. A
 * picked action only calls setSort(); label and check marks change in follow(), when the model
 * reports sortChanged, so a sort set elsewhere shows here too. Each action carries its key as a
 * property, by which option() finds it again.
 */
#include "views/SortMenu.h"

#include <QActionGroup>
#include <QEvent>
#include <QMenu>

#include "shell/SearchModel.h"
#include "views/QtText.h"
#include "views/Style.h"
#include "views/Symbols.h"

namespace qvn {
namespace {

constexpr qreal kFontSize = 12;
constexpr int kSymbolSize = 12;
constexpr const char* kKeyProperty = "qvnSortKey";

}  // namespace

QString SortMenu::labelTitle(SortKey key) {
  switch (key) {
    case SortKey::modified: return qtr("Newest modified");
    case SortKey::created: return qtr("Newest created");
    case SortKey::added: return qtr("Newest added");
    case SortKey::name: return qtr("Name A–Z");
  }
  return qtr("Newest modified");
}

QString SortMenu::optionText(SortKey key) {
  switch (key) {
    case SortKey::modified: return qtr("Date Modified");
    case SortKey::created: return qtr("Date Created");
    case SortKey::added: return qtr("Date Added");
    case SortKey::name: return qtr("Name");
  }
  return qtr("Date Modified");
}

SortMenu::SortMenu(SearchModel& model, QWidget* parent) : QToolButton(parent), model_(model), menu_(new QMenu(this)) {
  setAutoRaise(true);
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setIcon(symbolIcon(QStringLiteral("arrow.up.arrow.down")));
  setIconSize(QSize(kSymbolSize, kSymbolSize));
  setFont(style::font(kFontSize));
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setToolTip(qtr("Newest first by the date you pick"));
  setMenu(menu_);

  QAction* heading = menu_->addAction(qtr("Sort by"));
  heading->setEnabled(false);
  auto* group = new QActionGroup(menu_);
  group->setExclusive(true);
  for (SortKey key : kAllSortKeys) {
    QAction* a = menu_->addAction(optionText(key));
    a->setCheckable(true);
    a->setProperty(kKeyProperty, static_cast<int>(key));
    group->addAction(a);
    // triggered, unlike toggled, is not emitted by setChecked(), so the check marks follow() sets
    // never call back into the model.
    connect(a, &QAction::triggered, this, [this, key] { model_.setSort(key); });
  }
  // The popup is a window of its own: it takes the direction of the button.
  connect(menu_, &QMenu::aboutToShow, this, [this] { menu_->setLayoutDirection(layoutDirection()); });
  connect(&model_, &SearchModel::sortChanged, this, &SortMenu::follow);
  // Nothing has been signalled yet, so the first label and check mark are set by hand.
  follow();
}

QAction* SortMenu::option(SortKey key) const {
  // The heading has no key property; without isValid() its missing value would convert to 0 and
  // could match a key numbered 0.
  for (QAction* a : menu_->actions())
    if (a->property(kKeyProperty).isValid() && a->property(kKeyProperty).toInt() == static_cast<int>(key)) return a;
  return nullptr;
}

void SortMenu::changeEvent(QEvent* event) {
  QToolButton::changeEvent(event);
  // The constructor's icon is made without a direction, so it is rebuilt whenever the direction
  // changes.
  if (event->type() == QEvent::LayoutDirectionChange)
    setIcon(symbolIcon(QStringLiteral("arrow.up.arrow.down"), layoutDirection()));
}

void SortMenu::follow() {
  setText(labelTitle(model_.sort()));
  for (SortKey key : kAllSortKeys)
    if (QAction* a = option(key)) a->setChecked(key == model_.sort());
}

}  // namespace qvn

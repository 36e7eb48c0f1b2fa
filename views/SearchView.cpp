/*
 * Lays out the search panel and keeps it in step with the model. The constructor builds the header
 * and empty slots, which the set...() calls fill later through fill(). Typing goes from the field
 * to the model's query; the model's signals come back through followQuery(), followList() and
 * followFocusToken(), which set the field's text, the page shown and the keyboard focus. The
 * constructor also calls the first two once, after the field and the pages exist, because a signal
 * tells only of later changes.
 */
#include "views/SearchView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "shell/SearchModel.h"
#include "views/Divider.h"
#include "views/QtText.h"
#include "views/ScopeBar.h"
#include "views/Style.h"
#include "views/SymbolView.h"
#include "views/VisualEffect.h"

namespace qvn {
namespace {

constexpr int kHeaderSpacing = 10;
constexpr int kHeaderSide = 18;
constexpr int kHeaderTop = 18;
constexpr int kHeaderBottom = 10;
constexpr int kGlassSize = 20;
constexpr qreal kFieldSize = 22;
constexpr qreal kDividerOpacity = 0.5;

// An empty place for a hosted view: it holds at most one child, edge to edge.
QWidget* makeSlot(QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical) {
  auto* slot = new QWidget;
  auto* layout = new QVBoxLayout(slot);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  slot->setSizePolicy(horizontal, vertical);
  return slot;
}

// Puts `view` into `slot` in place of what it held.
void fill(QWidget* slot, QWidget* view) {
  // Takes each item out of the layout before the new view goes in, so a slot never shows two
  // views. A null `view` just empties the slot.
  QLayout* layout = slot->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      old->hide();
      // Deletion waits for the event loop, since the old view may still be handling the event that
      // led to its replacement; until then it is hidden.
      old->deleteLater();
    }
    // takeAt() hands the layout item to the caller, and deleting the item leaves its widget alone.
    delete item;
  }
  if (view) {
    layout->addWidget(view);
    view->show();
  }
}

}  // namespace

SearchView::SearchView(SearchModel& model, Signals& observed, Lang& lang, QWidget* parent)
    : QWidget(parent), model_(model), seenToken_(model.focusToken()) {
  setAutoFillBackground(false);
  // Stays outside the layout, so resizeEvent() has to size it and it must lie beneath the other
  // children.
  background_ = new VisualEffect(this);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  // buildHeader() sets field_ and scopeBar_, which the connections and the follow...() calls below
  // use.
  stack->addWidget(buildHeader(observed, lang));

  chipSlot_ = makeSlot(QSizePolicy::Preferred, QSizePolicy::Fixed);
  stack->addWidget(chipSlot_);
  stack->addWidget(new Divider(Qt::Horizontal, kDividerOpacity));

  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  listSide_ = new QStackedWidget;
  listSide_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  homeSlot_ = makeSlot(QSizePolicy::Expanding, QSizePolicy::Expanding);
  resultsSlot_ = makeSlot(QSizePolicy::Expanding, QSizePolicy::Expanding);
  listSide_->addWidget(homeSlot_);
  listSide_->addWidget(resultsSlot_);
  middle->addWidget(listSide_, 1);
  middle->addWidget(new Divider(Qt::Vertical, kDividerOpacity));
  previewSlot_ = makeSlot(QSizePolicy::Fixed, QSizePolicy::Expanding);
  // The preview keeps this width, and the list side takes up the rest through its stretch of 1.
  previewSlot_->setFixedWidth(kPreviewWidth);
  middle->addWidget(previewSlot_);
  stack->addLayout(middle, 1);

  stack->addWidget(new Divider(Qt::Horizontal, kDividerOpacity));
  footerSlot_ = makeSlot(QSizePolicy::Preferred, QSizePolicy::Fixed);
  stack->addWidget(footerSlot_);

  connect(&model_, &SearchModel::queryChanged, this, &SearchView::followQuery);
  // The choice between home and results depends on both the query and the chips, so followList()
  // listens to both signals.
  connect(&model_, &SearchModel::queryChanged, this, &SearchView::followList);
  connect(&model_, &SearchModel::chipsChanged, this, &SearchView::followList);
  connect(&model_, &SearchModel::focusTokenChanged, this, &SearchView::followFocusToken);
  connect(scopeBar_, &ScopeBar::settingsRequested, this, &SearchView::settingsRequested);
  followQuery();
  followList();
  followDirection();
  background_->lower();
}

QWidget* SearchView::buildHeader(Signals& observed, Lang& lang) {
  auto* header = new QWidget;
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(kHeaderSide, kHeaderTop, kHeaderSide, kHeaderBottom);
  column->setSpacing(kHeaderSpacing);

  auto* row = new QHBoxLayout;
  row->setSpacing(kHeaderSpacing);
  row->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), kGlassSize,
                                [](const QWidget* w) { return style::secondary(w); }));
  field_ = new QLineEdit;
  field_->setFrame(false);
  field_->setFont(style::font(kFieldSize));
  field_->setPlaceholderText(qtr("Search files and folders"));
  field_->setAttribute(Qt::WA_MacShowFocusRect, false);
  // Plain: no border and no background of its own.
  QPalette pal = field_->palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  field_->setPalette(pal);
  field_->setAutoFillBackground(false);
  // textEdited comes only from the user's edits, not from setText(), so the text that
  // followQuery() puts in is not written back to the model.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setQuery(text.toStdString()); });
  row->addWidget(field_, 1);
  column->addLayout(row);

  scopeBar_ = new ScopeBar(model_, observed, lang);
  column->addWidget(scopeBar_);
  header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return header;
}

void SearchView::setChipBar(QWidget* view) { fill(chipSlot_, view); }
void SearchView::setHomeList(QWidget* view) { fill(homeSlot_, view); }
void SearchView::setResultsList(QWidget* view) { fill(resultsSlot_, view); }
void SearchView::setPreviewPane(QWidget* view) { fill(previewSlot_, view); }
void SearchView::setFooter(QWidget* view) { fill(footerSlot_, view); }

// Read from the stack itself, so there is no separate flag to keep in step with followList().
bool SearchView::showingHome() const { return listSide_->currentWidget() == homeSlot_; }

void SearchView::followQuery() {
  QString query = qstr(model_.query());
  // Setting equal text again would still move the caret to the end and drop the selection, which
  // would disturb typing in the middle of a word.
  if (field_->text() != query) field_->setText(query);
}

void SearchView::followList() { listSide_->setCurrentWidget(model_.isHome() ? homeSlot_ : resultsSlot_); }

void SearchView::followFocusToken() {
  // A signal that brings the token already seen must not pull the focus back to the field. The
  // token is stored before focusing, so each new value acts once.
  if (model_.focusToken() == seenToken_) return;
  seenToken_ = model_.focusToken();
  focusField();
}

void SearchView::focusField() {
  field_->setFocus(Qt::OtherFocusReason);
}

void SearchView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  focusField();
}

void SearchView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The constructor sets the field's direction once; a later switch of the interface's direction
  // arrives here.
  if (event->type() == QEvent::LayoutDirectionChange) followDirection();
}

void SearchView::followDirection() {
  // The field's text starts at the interface's leading edge whatever its own direction: Arabic
  // typed in the English interface stays at the left, Latin typed in the Arabic one at the
  // right, and the caret of an empty Arabic field stands at the right.
  bool rtl = layoutDirection() == Qt::RightToLeft;
  field_->setLayoutDirection(layoutDirection());
  // AlignAbsolute keeps Qt from swapping left and right in a right-to-left widget, so the side
  // picked here is the side shown.
  field_->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft));
}

void SearchView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  background_->setGeometry(rect());
}

}  // namespace qvn

/*
 * Builds a bar of a caption, a row of scope pills that scrolls sideways, and the sort, language
 * and settings buttons, and keeps the pills in step with the model. The constructor lays the
 * widgets out, connects the signals that can change the scopes or their look to rebuild(), and
 * calls it once for the first pills. rebuild() asks the model for its scopes and either refreshes
 * the pills in place or replaces the whole set.
 */
#include "views/ScopeBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTextOption>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "shell/SearchModel.h"
#include "shell/Signals.h"
#include "views/LangButton.h"
#include "views/QtText.h"
#include "views/ScopePill.h"
#include "views/SortMenu.h"
#include "views/Style.h"
#include "views/Symbols.h"

namespace qvn {
namespace {

constexpr int kSpacing = 8;
constexpr int kPillSpacing = 6;
constexpr int kMinGap = 8;
constexpr qreal kCaptionSize = 12;
constexpr int kGearSize = 14;

// A scroll area that scrolls sideways only, shows no scroll bars, and is as tall as its row.
class PillScroller final : public QScrollArea {
 public:
  explicit PillScroller(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QString());
    setBackgroundRole(QPalette::NoRole);
    viewport()->setBackgroundRole(QPalette::NoRole);
  }
  // The full width of the row, without the upper limit of QScrollArea's own hint. Before a widget
  // is set this is -1 by -1, which Qt takes as no wish.
  QSize sizeHint() const override {
    QSize s = widget() ? widget()->sizeHint() : QSize();
    return {s.width(), s.height()};
  }
  // A width of 0 lets a narrow bar shrink the pills' area, which can scroll, before the buttons
  // beside it.
  QSize minimumSizeHint() const override {
    return {0, widget() ? widget()->sizeHint().height() : 0};
  }
};

// A label drawn in the secondary colour of its palette at each paint, so that it follows a
// change between the dark and the light palette.
class SecondaryLabel final : public QLabel {
 public:
  SecondaryLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(style::secondary(this));
    p.setFont(font());
    // In a right-to-left layout AlignLeft becomes AlignRight here, so the text stays at the
    // leading edge.
    QTextOption option(Qt::AlignVCenter | QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft));
    option.setTextDirection(layoutDirection());
    p.drawText(QRectF(contentsRect()), text(), option);
  }
};

}  // namespace

ScopeBar::ScopeBar(SearchModel& model, Signals& observed, Lang& lang, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kSpacing);

  caption_ = new SecondaryLabel(qtr("Search in"), this);
  caption_->setFont(style::font(kCaptionSize));
  row->addWidget(caption_);

  scroll_ = new PillScroller(this);
  pillRow_ = new QWidget;
  pillLayout_ = new QHBoxLayout(pillRow_);
  pillLayout_->setContentsMargins(0, 0, 0, 0);
  pillLayout_->setSpacing(kPillSpacing);
  // Takes the spare width, which keeps the pills together at the leading edge; rebuild() relies on
  // it being the last item.
  pillLayout_->addStretch(1);
  style::setScrolledContent(*scroll_, pillRow_);
  row->addWidget(scroll_, 1);
  row->addSpacing(kMinGap);

  sort_ = new SortMenu(model_, this);
  row->addWidget(sort_);
  lang_ = new LangButton(lang, this);
  row->addWidget(lang_);

  settings_ = new QToolButton(this);
  settings_->setAutoRaise(true);
  settings_->setIcon(symbolIcon(QStringLiteral("gearshape")));
  settings_->setIconSize(QSize(kGearSize, kGearSize));
  settings_->setToolTip(qtr("Settings (⌘,)"));
  settings_->setFocusPolicy(Qt::NoFocus);
  settings_->setCursor(Qt::PointingHandCursor);
  connect(settings_, &QToolButton::clicked, this, &ScopeBar::settingsRequested);
  row->addWidget(settings_);

  connect(&observed, &Signals::locationsChanged, this, &ScopeBar::rebuild);
  connect(&observed, &Signals::loadedChanged, this, &ScopeBar::rebuild);
  connect(&observed, &Signals::foldersChanged, this, &ScopeBar::rebuild);
  connect(&model_, &SearchModel::scopeChanged, this, &ScopeBar::rebuild);
  connect(&model_, &SearchModel::fileManagerFolderChanged, this, &ScopeBar::rebuild);
  rebuild();
}

void ScopeBar::rebuild() {
  std::vector<SearchScope> options = model_.scopeOptions();
  bool same = options.size() == pills_.size();
  // The order counts as well as the scopes, since each pill carries its number: the same scopes in
  // another order make new pills, numbered from 1 again.
  for (std::size_t i = 0; same && i < options.size(); ++i) same = pills_[i]->scope() == options[i];
  if (same) {
    for (ScopePill* pill : pills_) pill->refresh();
  } else {
    for (ScopePill* pill : pills_) {
      pillLayout_->removeWidget(pill);
      // Deleted once control is back in the event loop, since a handler of the pill itself may
      // still be running when a signal leads here.
      pill->deleteLater();
    }
    pills_.clear();
    int number = 1;
    for (const SearchScope& scope : options) {
      auto* pill = new ScopePill(model_, scope, number++, pillRow_);
      // Goes in before the stretch: with the stretch alone count() is 1 and the first pill gets
      // index 0, the next one index 1.
      pillLayout_->insertWidget(pillLayout_->count() - 1, pill);
      pills_.push_back(pill);
    }
  }
  pillRow_->adjustSize();
  // The scroller's hints follow the row's size, so the bar's layout must be told to read them
  // again.
  scroll_->updateGeometry();
}

}  // namespace qvn

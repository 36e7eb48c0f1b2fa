#include "views/ChipBar.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>
#include <optional>

#include "engine/Lang.h"
#include "platform/MainLoop.h"
#include "shell/SearchModel.h"
#include "views/ChipIcons.h"
#include "views/ChipInfo.h"
#include "views/ChipView.h"
#include "views/ShowTogether.h"
#include "views/DirectedText.h"
#include "views/Style.h"
#include "views/SymbolPixmap.h"

namespace qvn {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A filter word of the query: an outlined capsule in the accent colour, not a button.
class FilterPill final : public QWidget {
 public:
  static constexpr int kPadX = 9;
  static constexpr int kPadY = 5;
  static constexpr int kSpacing = 4;
  static constexpr int kSymbolSide = 13;

  explicit FilterPill(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(qs(qvn::tr("This word is read as a kind of file, not as part of the name")));
  }

  void setWord(const std::string& word) {
    const QString text = qs(qvn::tr("Only %@", {word}));
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
  }
  const QString& text() const { return text_; }

  QSize sizeHint() const override {
    const QFontMetrics fm(font11());
    return {kPadX * 2 + kSymbolSide + kSpacing + fm.horizontalAdvance(text_),
            std::max(kSymbolSide, fm.height()) + kPadY * 2};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor accent = style::accent(this);
    QColor stroke = accent;
    stroke.setAlphaF(0.6);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);  // a 1-pixel line inside the edge
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(QPen(stroke, 1));
    p.drawPath(capsule);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QFontMetrics fm(font11());
    const int tw = fm.horizontalAdvance(text_);
    auto place = [&](int x, int w, int h) {
      return QRect(rtl ? width() - x - w : x, (height() - h) / 2, w, h);
    };
    p.drawPixmap(place(kPadX, kSymbolSide, kSymbolSide),
                 symbolPixmap(QStringLiteral("line.3.horizontal.decrease.circle.fill"), kSymbolSide, accent,
                              devicePixelRatioF()));
    p.setFont(font11());
    p.setPen(accent);
    drawDirectedText(p, place(kPadX + kSymbolSide + kSpacing, tw, height()), text_, layoutDirection());
  }

 private:
  static QFont font11() { return style::font(11, QFont::DemiBold); }
  QString text_;
};

}  // namespace

ChipBar::ChipBar(SearchModel& model, QWidget* parent) : QScrollArea(parent), model_(model) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);

  row_ = new QWidget;
  layout_ = new QHBoxLayout(row_);
  layout_->setSpacing(kSpacing);
  layout_->setContentsMargins(kPadX, 0, kPadX, kPadBottom);
  layout_->setSizeConstraint(QLayout::SetMinimumSize);

  all_ = new ChipView({}, [this] { model_.setChips({}); }, row_);
  all_->setObjectName(QStringLiteral("chip:all"));
  style::setScrolledContent(*this, row_);

  animation_ = new QPropertyAnimation(horizontalScrollBar(), "value", this);
  animation_->setDuration(kRevealMillis);
  animation_->setEasingCurve(QEasingCurve::OutCubic);

  lastChips_ = model_.chips();
  lastTotal_ = model_.result().total;
  connect(&model_, &SearchModel::chipsChanged, this, &ChipBar::chipsChanged);
  connect(&model_, &SearchModel::resultChanged, this, &ChipBar::resultChanged);
  connect(&model_, &SearchModel::queryChanged, this, &ChipBar::refresh);
  // The home list's rows follow the folder history and the language, as the offered chips and
  // their titles do. Elsewhere the rows are rebuilt only right after a new result, which has
  // refreshed the bar already.
  connect(&model_, &SearchModel::navRowsChanged, this, [this] {
    if (model_.isHome()) refresh();
  });
  refresh();
}

ChipBar::~ChipBar() = default;

ChipView* ChipBar::chipView(const Chip& chip) const {
  auto it = chips_.find(chip);
  return it == chips_.end() ? nullptr : it->second;
}

QStringList ChipBar::pillTexts() const {
  QStringList out;
  for (QWidget* w : pills_) out << static_cast<FilterPill*>(w)->text();
  return out;
}

std::vector<QWidget*> ChipBar::rowWidgets() const {
  std::vector<QWidget*> out;
  for (int i = 0; i < layout_->count(); ++i)
    if (QWidget* w = layout_->itemAt(i)->widget()) out.push_back(w);
  return out;
}

void ChipBar::chipsChanged() {
  refresh();
  if (model_.chips() == lastChips_) return;
  lastChips_ = model_.chips();
  reveal();
}

void ChipBar::resultChanged() {
  refresh();
  if (model_.result().total == lastTotal_) return;
  lastTotal_ = model_.result().total;
  reveal();
}

void ChipBar::refresh() {
  const SearchResult& result = model_.result();
  const bool noText = model_.noText();
  const std::set<Chip>& on = model_.chips();

  // Filter-word pills: reused in order, the surplus removed.
  const std::vector<std::string>& words = result.query.filterWords;
  while (pills_.size() > words.size()) {
    delete pills_.back();
    pills_.pop_back();
  }
  while (pills_.size() < words.size()) pills_.push_back(new FilterPill(row_));
  for (std::size_t i = 0; i < words.size(); ++i) static_cast<FilterPill*>(pills_[i])->setWord(words[i]);

  ChipView::Fields all;
  all.title = qs(qvn::tr("All"));
  all.symbol = QStringLiteral("square.grid.2x2");
  all.color = style::accent(this);
  if (!noText) all.count = result.total;
  all.on = on.empty();
  all_->setFields(all);

  // Offered chips: each keeps its view while it stays offered.
  const std::vector<Chip> offered = model_.availableChips();
  std::map<Chip, ChipView*> kept;
  for (const Chip& chip : offered) {
    const ChipInfo info = chipInfo(chip);
    auto found = result.counts.find(chip);
    const std::int64_t n = found == result.counts.end() ? 0 : found->second;
    ChipView::Fields f;
    f.title = info.title;
    f.symbol = info.symbol;
    f.color = info.color;
    if (!noText) f.count = n;
    f.on = on.count(chip) > 0;
    f.icon = ChipIcons::icon(chip);
    ChipView* view = nullptr;
    if (auto it = chips_.find(chip); it != chips_.end()) {
      view = it->second;
      chips_.erase(it);
      view->setFields(std::move(f));
    } else if (auto spare = spare_.find(chip); spare != spare_.end()) {
      view = spare->second;
      spare_.erase(spare);
      view->setFields(std::move(f));
    } else {
      view = new ChipView(std::move(f), [this, chip] { model_.toggle(chip); }, row_);
      view->setObjectName(QString::fromStdString("chip:" + chip.debugText()));
    }
    view->setOpacity(noText || n >= 1 || view->fields().on ? 1.0 : kDimmed);
    const std::string title = info.title.toStdString();
    QString tip;
    if (noText)
      tip = qs(qvn::tr("Every %@ item, newest first", {title}));
    else if (n == 0)
      tip = qs(qvn::tr("Nothing from %@ in these results", {title}));
    // Set only when it changes: setting one sends the widget an event even when it is the same.
    if (view->toolTip() != tip) view->setToolTip(tip);
    kept.emplace(chip, view);
  }
  // A chip no longer offered is kept hidden, out of the row, for when it is offered again: a new
  // result often brings back a chip the one before did not offer. (It may also be the one whose
  // click led here.)
  for (auto& [chip, view] : chips_) {
    view->hide();
    spare_.emplace(chip, view);
  }
  chips_ = std::move(kept);

  // The row in order; laid out again only when its widgets or their order changed.
  std::vector<QWidget*> order = pills_;
  order.push_back(all_);
  for (const Chip& chip : offered) order.push_back(chips_.at(chip));
  if (order != rowWidgets()) {
    while (QLayoutItem* item = layout_->takeAt(0)) delete item;
    for (QWidget* w : order) layout_->addWidget(w, 0, Qt::AlignVCenter);
    layout_->addStretch(1);
  }
  {
    // New pills and chips show as one.
    std::vector<std::pair<QWidget*, bool>> shown;
    for (QWidget* w : rowWidgets()) shown.emplace_back(w, true);
    showTogether(*row_, shown);
  }
  layout_->activate();
  setFixedHeight(row_->sizeHint().height());
}

void ChipBar::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  reveal();
}

void ChipBar::reveal() {
  QPointer<ChipBar> self(this);
  MainLoop::main().post([self] {
    if (self) self->revealNow();
  });
}

void ChipBar::revealNow() {
  layout_->activate();
  QScrollBar* bar = horizontalScrollBar();
  // The list and the set as they are now, not as they were when the reveal was asked for.
  const std::set<Chip>& on = model_.chips();
  int target = 0;
  for (const Chip& chip : model_.availableChips()) {
    if (!on.count(chip)) continue;
    ChipView* view = chipView(chip);
    if (!view) break;
    const QRect g = view->geometry();
    // Scroll values count from the leading edge: the right one in a right-to-left bar.
    const int fromLeading = layoutDirection() == Qt::RightToLeft ? row_->width() - g.right() - 1 : g.left();
    target = fromLeading + g.width() / 2 - viewport()->width() / 2;
    break;
  }
  target = std::clamp(target, bar->minimum(), bar->maximum());
  revealTarget_ = target;
  animation_->stop();
  if (bar->value() == target) return;
  animation_->setStartValue(bar->value());
  animation_->setEndValue(target);
  animation_->start();
}

}  // namespace qvn

/*
 * Turns the state of the search model and the index into one status text and four key captions,
 * laid out on a single line. The constructor builds the child widgets once; after that the
 * connected signals all end in refresh(), which works everything out again from the current state,
 * so it does not matter which signal came or in what order. refresh() also shows or hides the
 * check mark and the spinner, and the spinner's timer follows its visibility. statusText_ keeps
 * the whole text while the widget beside it paints a cut one.
 */
#include "views/Footer.h"

#include <QBasicTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTimerEvent>
#include <string>
#include <vector>

#include "engine/IndexStatus.h"
#include "engine/Lang.h"
#include "engine/PlatformWords.h"
#include "shell/SearchModel.h"
#include "shell/Signals.h"
#include "views/KeyHint.h"
#include "views/Style.h"
#include "views/Symbols.h"

namespace qvn {
namespace {

constexpr int kPadX = 16;
constexpr int kSpacing = 12;
constexpr qreal kFontSize = 11;
constexpr int kSpinnerSize = 16;      // the small control size
constexpr qreal kSpinnerScale = 0.7;  // drawn at this scale about its centre
constexpr int kSpinnerStepMs = 80;
constexpr int kSpinnerSteps = 12;

// The small spinning progress indicator; turns only while shown.
class Spinner final : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent) { setFixedSize(kSpinnerSize, kSpinnerSize); }

 protected:
  // Showing and hiding drive the timer, so refresh() needs only setVisible() to start or stop the
  // turning, and a hidden footer costs no ticks. At 80 ms a step, 12 steps make one turn in 960
  // ms.
  void showEvent(QShowEvent*) override { timer_.start(kSpinnerStepMs, this); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() != timer_.timerId()) return;
    step_ = (step_ + 1) % kSpinnerSteps;
    update();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(kSpinnerScale, kSpinnerScale);
    // The radius before scaling: 16 / 2 - 1 = 7, so a spoke runs from 3.5 to 7 and, at scale 0.7,
    // from 2.45 to 4.9 pixels off the centre.
    const qreal outer = kSpinnerSize / 2.0 - 1;
    QColor colour = style::primary(this);
    for (int i = 0; i < kSpinnerSteps; ++i) {
      // How many steps ago the head stood on spoke i. Adding kSpinnerSteps keeps the left side of
      // % from going negative: with step_ 2, spoke 2 has age 0 and is opaque, while spoke 3 has (2
      // - 3 + 12) % 12 = 11 and an alpha of about 0.27.
      const int age = (step_ - i + kSpinnerSteps) % kSpinnerSteps;
      colour.setAlphaF(static_cast<float>(1.0 - 0.8 * age / kSpinnerSteps));
      p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
      p.save();
      p.rotate(360.0 * i / kSpinnerSteps);
      p.drawLine(QPointF(0, -outer / 2), QPointF(0, -outer));
      p.restore();
    }
  }

 private:
  QBasicTimer timer_;
  int step_ = 0;
};

// One line of text, cut at its end with an ellipsis when it does not fit.
class ElidedText final : public QWidget {
 public:
  explicit ElidedText(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
  void setText(const QString& text) {
    // refresh() runs on many signals that leave the text as it was; returning here spares the
    // layout and a repaint.
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
  }
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()}; }
  // A minimum width of 0 lets the layout squeeze the text, which is then elided, instead of a long
  // status text forcing the panel wider.
  QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(style::secondary(this));
    // The leading edge is the left one, or the right one in a right-to-left layout, which
    // refresh() sets on the footer and this child inherits.
    p.drawText(rect(), Qt::AlignVCenter | QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) | Qt::TextSingleLine,
               fontMetrics().elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
};

QString q(const std::string& s) { return QString::fromStdString(s); }

// The keys of the hints and their captions in the home state and otherwise (English keys).
struct HintText {
  const char* keys;
  const char* home;
  const char* other;
};
// In the order of hints_, which is filled and updated by the same index, so the two must keep the
// same length. The keys are read once by the constructor; the captions are looked up again at each
// refresh().
constexpr HintText kHints[] = {
    {"↩", "Go", "Open"},
    {"⌘↩", "New window", "Show in Finder"},
    {"⌘Y", "Quick Look", "Quick Look"},
    {"⇥", "Category", "Category"},
};

}  // namespace

Footer::Footer(SearchModel& model, IndexStatus& status, Signals& observed, QWidget* parent)
    : QWidget(parent), model_(model), status_(status) {
  setFixedHeight(kHeight);
  setFont(style::font(kFontSize));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kPadX, 0, kPadX, 0);
  row->setSpacing(kSpacing);

  auto* statusPart = new QHBoxLayout;
  statusPart->setSpacing(4);
  mark_ = new QLabel(this);
  mark_->setPixmap(symbolIcon("checkmark.circle").pixmap(QSize(12, 12), devicePixelRatioF()));
  spinner_ = new Spinner(this);
  text_ = new ElidedText(this);
  statusPart->addWidget(mark_);
  statusPart->addWidget(spinner_);
  statusPart->addWidget(text_, 1);
  // The status part takes all the width left over, which pushes the hints to the trailing edge.
  row->addLayout(statusPart, 1);
  for (std::size_t i = 0; i < hints_.size(); ++i) {
    // The caption stays empty here: refresh(), called at the end of the constructor, sets it.
    hints_[i] = new KeyHint(q(PlatformWords::keys(kHints[i].keys)), QString(), this);
    row->addWidget(hints_[i]);
  }

  connect(&model_, &SearchModel::noticeChanged, this, &Footer::refresh);
  connect(&model_, &SearchModel::searchingChanged, this, &Footer::refresh);
  connect(&model_, &SearchModel::chipsChanged, this, &Footer::refresh);
  connect(&model_, &SearchModel::queryChanged, this, &Footer::refresh);
  connect(&observed, &Signals::locationsChanged, this, &Footer::refresh);
  connect(&observed, &Signals::languageChanged, this, &Footer::refresh);
  refresh();
}

// isVisibleTo(this) ignores whether the footer itself is on screen, so the answer is right before
// the panel is first shown.
bool Footer::spinning() const { return spinner_->isVisibleTo(this); }
bool Footer::showsNoticeMark() const { return mark_->isVisibleTo(this); }

// Picks the status by rank: a notice hides a running search, a search hides indexing, and the item
// count appears when none of these applies. At most one of mark and spin becomes true.
void Footer::refresh() {
  setLayoutDirection(Lang::isAr() ? Qt::RightToLeft : Qt::LeftToRight);
  bool mark = false;
  bool spin = false;
  std::string text;
  if (const std::optional<std::string>& notice = model_.notice()) {
    mark = true;
    text = *notice;
  } else if (model_.searching()) {
    spin = true;
    text = qvn::tr("Searching…");
  } else if (std::vector<LocationInfo> scanning = status_.scanning(); !scanning.empty()) {
    spin = true;
    text = qvn::tr("Indexing %@… %@", {isolatedName(scanning.front().name), itemCount(scanning.front().scanned)});
  } else {
    std::string names;
    for (const LocationInfo& place : status_.locations()) {
      // Disabled places and those without items are not named: with A at 10 items, B at 0 and C at
      // 5, all enabled, the names read "A, C".
      if (!place.enabled || place.items <= 0) continue;
      if (!names.empty()) names += ", ";
      names += place.name;
    }
    text = itemCount(status_.totalItems()) + " · " + names;
  }
  mark_->setVisible(mark);
  spinner_->setVisible(spin);
  statusText_ = q(text);
  // text_ is a plain QWidget in the class because ElidedText exists only in this source. The cast
  // holds as long as the constructor creates that type.
  static_cast<ElidedText*>(text_)->setText(statusText_);

  // Home means neither chips nor text in the query; either one switches the captions to those for
  // results.
  const bool home = model_.chips().empty() && model_.noText();
  for (std::size_t i = 0; i < hints_.size(); ++i) hints_[i]->setText(q(qvn::tr(home ? kHints[i].home : kHints[i].other)));
}

}  // namespace qvn

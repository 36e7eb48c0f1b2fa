/*
 * Builds a headline over a column of symbol and text rows, one for each entry of kTips. The rows
 * are made with empty labels, and retranslate() fills in all texts, at the end of construction and
 * again at each locationsChanged. It pairs tips_ with kTips by index, so both must keep the same
 * order. The status is held by reference and must outlive the widget.
 */
#include "views/Welcome.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "engine/IndexStatus.h"
#include "engine/Lang.h"
#include "shell/HotKeys.h"
#include "shell/Signals.h"
#include "views/Style.h"
#include "views/Symbols.h"

namespace qvn {
namespace {

constexpr int kPadding = 24;
constexpr int kSpacing = 14;     // headline to tips
constexpr int kTipSpacing = 8;   // between tips
constexpr int kSymbolWidth = 18;
constexpr int kSymbolGap = 10;

// The tips in order: a symbol name and the English text ("%@" is the hot key's title).
struct Tip {
  const char* symbol;
  const char* text;
};
// The constructor loops over this table, so a new entry needs no other change here to be shown.
constexpr Tip kTips[] = {
    {"folder.badge.plus",
     "Folders you open in Finder show up here as Recent and Frequent folders. Pin the ones you want on top (⌘P)."},
    {"command", "⌘F in Finder, or %@ anywhere, opens this window."},
    {"text.magnifyingglass",
     "Try “company logo” - logos come grouped as Vector, PDF and Raster, newest first."},
    {"clock",
     "Every folder is searched, but matches inside the folders you used lately come first, under “In your "
     "recent folders”."},
    {"line.3.horizontal.decrease.circle",
     "Kind words filter: “logo svg”, “report pdf”, “brochure indd”, “photos”, “vector”."},
    {"arrow.left.arrow.right", "Drag any result straight into PowerPoint, ZELTO or an Open dialog."},
};

// Recolours a symbol: SourceIn keeps the alpha of each pixel and replaces its colour, so soft
// edges stay soft. The rectangle is in device pixels while the painter counts in points; at ratio
// 2 a 14-point symbol gets a fill of 28 by 28 points, which covers it, and the excess is clipped.
QPixmap tinted(const QIcon& icon, int size, qreal dpr, const QColor& colour) {
  QPixmap pixmap = icon.pixmap(QSize(size, size), dpr);
  QPainter p(&pixmap);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(pixmap.rect(), colour);
  return pixmap;
}

// HexArgb keeps the colour's transparency: half-transparent black becomes "#80000000", where the
// plain form would give opaque black.
QString secondaryStyle(const QWidget* w) {
  return QString("color: %1;").arg(style::secondary(w).name(QColor::HexArgb));
}

}  // namespace

Welcome::Welcome(IndexStatus& status, Signals& observed, QWidget* parent) : QWidget(parent), status_(status) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(kSpacing);
  headline_ = new QLabel(this);
  headline_->setFont(style::font(16, QFont::DemiBold));
  headline_->setWordWrap(true);
  column->addWidget(headline_);
  auto* tipsBox = new QVBoxLayout;
  tipsBox->setSpacing(kTipSpacing);
  column->addLayout(tipsBox);
  for (const Tip& t : kTips) tipsBox->addLayout(tip(QString::fromUtf8(t.symbol), QString()));
  column->addStretch(1);
  // Must follow the loop above, since it writes only to the labels already in tips_.
  retranslate();
  connect(&observed, &Signals::locationsChanged, this, &Welcome::retranslate);
}

// The returned row has no parent until the caller adds it to a layout; both labels are children of
// this widget from the start. Each call also appends its text label to tips_, so the order of
// calls decides which text the label gets.
QLayout* Welcome::tip(const QString& symbol, const QString& text) {
  auto* row = new QHBoxLayout;
  row->setSpacing(kSymbolGap);
  auto* icon = new QLabel(this);
  icon->setFixedWidth(kSymbolWidth);
  icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  icon->setPixmap(tinted(symbolIcon(symbol, layoutDirection()), 14, devicePixelRatioF(), style::accent(this)));
  auto* label = new QLabel(text, this);
  label->setFont(style::font(12));
  label->setWordWrap(true);
  label->setStyleSheet(secondaryStyle(this));
  label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addWidget(label, 1);
  tips_.push_back(label);
  return row;
}

void Welcome::retranslate() {
  headline_->setText(QString::fromStdString(
      qvn::trn(status_.totalItems(), "Type to search 1 file or folder", "Type to search %@ files and folders")));
  // Passed along with each tip, though only one of them has a "%@" to put it in.
  const std::string hotKey = HotKeys::current().title;
  for (std::size_t i = 0; i < tips_.size(); ++i)
    tips_[i]->setText(QString::fromStdString(qvn::tr(kTips[i].text, {hotKey})));
}

QString Welcome::headline() const { return headline_->text(); }

std::vector<QString> Welcome::tips() const {
  std::vector<QString> texts;
  for (const QLabel* label : tips_) texts.push_back(label->text());
  return texts;
}

// The colour is written into each label's style sheet as fixed text, so a new palette does not
// reach it until the sheet is set again. The sheets are set on the labels, not on this widget, so
// this handler is not entered again by its own work.
void Welcome::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  for (QLabel* label : tips_) label->setStyleSheet(secondaryStyle(this));
}

}  // namespace qvn

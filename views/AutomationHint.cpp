/*
 * Builds a tinted banner whose layout places a sign, two wrapped labels and a button, while
 * paintEvent() draws the rounded fill beneath them. The two agree only through the shared margins
 * kOuter and kInner. The constructor creates the labels and the button without text and leaves
 * their words to retranslate(), which can be called again later. changeEvent() renews the one
 * colour that is written out as text.
 */
#include "views/AutomationHint.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/Lang.h"
#include "history/FileManagerBridge.h"
#include "views/Style.h"
#include "views/Symbols.h"

namespace qvn {
namespace {

constexpr int kOuter = 12;   // around the banner
constexpr int kInner = 12;   // inside the banner
constexpr int kRadius = 8;
constexpr int kSignSize = 16;

}  // namespace

AutomationHint::AutomationHint(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  // The layout measures from the widget's edge while the fill starts kOuter inside it, so both
  // margins add up here: 12 + 12 = 24 pixels, 12 of them within the fill.
  row->setContentsMargins(kOuter + kInner, kOuter + kInner, kOuter + kInner, kOuter + kInner);
  row->setSpacing(10);
  auto* sign = new QLabel(this);
  sign->setPixmap(symbolIcon("exclamationmark.triangle.fill").pixmap(QSize(kSignSize, kSignSize), devicePixelRatioF()));
  row->addWidget(sign, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  title_ = new QLabel(this);
  title_->setFont(style::font(12, QFont::DemiBold));
  title_->setWordWrap(true);
  explanation_ = new QLabel(this);
  explanation_->setFont(style::font(11));
  explanation_->setWordWrap(true);
  explanation_->setStyleSheet(QString("color: %1;").arg(style::secondary(this).name(QColor::HexArgb)));
  button_ = new QPushButton(this);
  button_->setFont(style::font(11));
  connect(button_, &QPushButton::clicked, this, [] { FileManagerBridge::openAutomationSettings(); });
  // Without the script tool there is no refusal and no settings pane: nothing to open.
  button_->setVisible(FileManagerBridge::toolAvailable());
  column->addWidget(title_);
  column->addWidget(explanation_);
  column->addWidget(button_, 0, Qt::AlignLeading);
  row->addLayout(column, 1);
  // Comes last because it writes to both labels and the button, which must exist by then.
  retranslate();
}

QString AutomationHint::title() const { return title_->text(); }
QString AutomationHint::explanation() const { return explanation_->text(); }
// isVisibleTo() tells whether the button itself was hidden, so the answer holds even while the
// banner is off screen, when isVisible() would be false.
QPushButton* AutomationHint::button() const { return button_->isVisibleTo(this) ? button_ : nullptr; }

void AutomationHint::retranslate() {
  title_->setText(QString::fromStdString(qvn::tr("Quarvelin can't see which folder Finder is showing")));
  explanation_->setText(QString::fromStdString(
      qvn::tr("Allow it under Privacy & Security › Automation › Quarvelin › Finder, so the folders you open are "
         "remembered.")));
  button_->setText(QString::fromStdString(qvn::tr("Open Automation Settings")));
}

void AutomationHint::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = style::orange();
  fill.setAlphaF(0.1f);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect().adjusted(kOuter, kOuter, -kOuter, -kOuter)), kRadius, kRadius);
  p.fillPath(path, fill);
}

void AutomationHint::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  // The style sheet holds the colour as a fixed string, so a new palette needs a new string;
  // HexArgb keeps the alpha.
  explanation_->setStyleSheet(QString("color: %1;").arg(style::secondary(this).name(QColor::HexArgb)));
}

}  // namespace qvn

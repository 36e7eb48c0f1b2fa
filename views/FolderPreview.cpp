/*
 * Lays out the preview of one folder once and afterwards only changes texts, visibility and
 * enabled states. The constructor builds the widgets and connects the buttons; setStat stores a
 * copy of the folder's facts, and refresh brings the widgets in line with it. The same refresh
 * runs when the folder history reports a change. The buttons read the stored path when clicked, so
 * they act on the folder last set without being connected again. Until the first refresh the pin
 * button has no text.
 */
#include "views/FolderPreview.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/DateText.h"
#include "shell/ItemActions.h"
#include "shell/ShownName.h"
#include "shell/Signals.h"
#include "views/Button.h"
#include "views/InfoLine.h"
#include "views/QtText.h"
#include "views/Style.h"
#include "views/Symbols.h"
#include "views/WrappedText.h"

namespace qvn {
namespace {

constexpr int kPad = 14;
constexpr int kSpacing = 12;
constexpr int kIconBlock = 150;
constexpr int kIconSide = 110;
// Below this side the icon is not drawn at all.
constexpr int kLeastIcon = 24;
constexpr qreal kMissingOpacity = 0.4;
constexpr qreal kNameSize = 14;
constexpr int kNameLines = 3;
constexpr qreal kCrumbsSize = 12;
constexpr int kFactSpacing = 5;
constexpr int kButtonSpacing = 8;
constexpr int kCopySymbol = 14;

// The folder icon centred in its block, faded while the folder is missing. The block is
// kIconBlock high while the pane has room and gives up its height first when it has not (the
// icon shrinks with it), so that the name, the facts and the buttons stay in sight.
class FolderIcon final : public QWidget {
 public:
  FolderIcon(QIcon icon, QWidget* parent) : QWidget(parent), icon_(std::move(icon)) {
    setMinimumHeight(0);
    setMaximumHeight(kIconBlock);
    // Preferred lets the layout shrink the block below its hint, which a Fixed policy would not;
    // the maximum height above stops it from growing past the block.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
  QSize sizeHint() const override { return {kIconSide, kIconBlock}; }
  // A zero minimum lets the layout take all of the block's height before the pane itself needs
  // more room.
  QSize minimumSizeHint() const override { return {0, 0}; }
  void setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
  }
  qreal opacity() const { return opacity_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(opacity_);
    // The side follows the height alone: a block 150 high draws the icon at 110, one 60 high draws
    // it at 60, and one 20 high draws nothing.
    const int side = std::min(kIconSide, height());
    if (side < kLeastIcon) return;
    icon_.paint(&p, QRect((width() - side) / 2, (height() - side) / 2, side, side));
  }

 private:
  QIcon icon_;
  qreal opacity_ = 1;
};

// The layout is installed on the row as it is made, so the caller only has to add the buttons.
QHBoxLayout* buttonRow(QWidget* row) {
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kButtonSpacing);
  return layout;
}

}  // namespace

FolderPreview::FolderPreview(ItemActions& actions, Signals& observed, QIcon folderIcon, QWidget* parent)
    : QWidget(parent), actions_(actions) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPad, kPad, kPad, kPad);
  column->setSpacing(kSpacing);
  icon_ = new FolderIcon(std::move(folderIcon), this);
  column->addWidget(icon_);
  name_ = new WrappedText(style::font(kNameSize, QFont::DemiBold), [](const QWidget* w) { return style::primary(w); },
                          kNameLines, this);
  column->addWidget(name_);
  crumbs_ = new WrappedText(style::font(kCrumbsSize), [](const QWidget* w) { return style::secondary(w); }, 0, this);
  column->addWidget(crumbs_);

  auto* facts = new QVBoxLayout;
  facts->setSpacing(kFactSpacing);
  // The two visit lines start with empty values, which refresh fills in once there are visits; the
  // status text never changes, only its visibility.
  last_ = new InfoLine(qtr("Last visit"), QString(), this);
  visits_ = new InfoLine(qtr("Visits"), QString(), this);
  status_ = new InfoLine(qtr("Status"), qtr("Not connected"), this);
  for (InfoLine* line : {last_, visits_, status_}) facts->addWidget(line);
  column->addLayout(facts);

  // The two ways of going to the folder share a parent widget, so that disabling it disables both
  // at once, while pin and copy sit in a row of their own and stay usable.
  goRow_ = new QWidget(this);
  QHBoxLayout* goButtons = buttonRow(goRow_);
  go_ = new Button(qtr("Go to Folder"), goRow_);
  newWindow_ = new Button(qtr("New Window"), goRow_);
  // The lambda holds the preview, not a path, so it uses whatever folder is set at the time of the
  // click.
  connect(go_, &QPushButton::clicked, this, [this] { actions_.goTo(stat_.path, false); });
  connect(newWindow_, &QPushButton::clicked, this, [this] { actions_.goTo(stat_.path, true); });
  goButtons->addWidget(go_);
  goButtons->addWidget(newWindow_);
  goButtons->addStretch(1);
  column->addWidget(goRow_);

  auto* keepRow = new QWidget(this);
  QHBoxLayout* keepButtons = buttonRow(keepRow);
  pin_ = new Button(QString(), keepRow);
  connect(pin_, &QPushButton::clicked, this, [this] { actions_.togglePin(stat_.path); });
  copy_ = new QToolButton(keepRow);
  copy_->setIcon(symbolIcon("doc.on.doc"));
  copy_->setIconSize(QSize(kCopySymbol, kCopySymbol));
  copy_->setToolTip(qtr("Copy path"));
  copy_->setAutoRaise(true);
  connect(copy_, &QToolButton::clicked, this, [this] { actions_.copyPath(stat_.path); });
  keepButtons->addWidget(pin_);
  keepButtons->addWidget(copy_);
  keepButtons->addStretch(1);
  column->addWidget(keepRow);
  // Takes up spare height below the buttons, keeping the parts above together at the top.
  column->addStretch(1);

  // The stored facts are not read again on this signal; what refresh asks anew is whether the path
  // is pinned.
  connect(&observed, &Signals::foldersChanged, this, &FolderPreview::refresh);
}

void FolderPreview::setStat(const FolderStat& stat) {
  stat_ = stat;
  refresh();
}

void FolderPreview::refresh() {
  // The member is declared as a plain QWidget because the icon class is local to these sources;
  // the constructor puts nothing else there, so the cast holds.
  static_cast<FolderIcon*>(icon_)->setOpacity(stat_.exists ? 1 : kMissingOpacity);
  name_->setText(shownName(stat_.name));
  crumbs_->setText(qstr(stat_.crumbs));
  crumbs_->setVisible(!stat_.crumbs.empty());
  last_->setVisible(stat_.visits > 0);
  visits_->setVisible(stat_.visits > 0);
  // Without visits the lines keep the values of an earlier folder, but they are hidden, and facts
  // leaves them out.
  if (stat_.visits > 0) {
    last_->setValue(qstr(DateText::longText(stat_.last)));
    visits_->setValue(QString::number(stat_.visits));
  }
  status_->setVisible(!stat_.exists);
  goRow_->setEnabled(stat_.exists);
  pin_->setText(actions_.isPinned(stat_.path) ? qtr("Unpin") : qtr("Pin to Top"));
}

QString FolderPreview::nameText() const { return name_->text(); }
QString FolderPreview::crumbsText() const { return crumbs_->text(); }

std::vector<std::pair<QString, QString>> FolderPreview::facts() const {
  std::vector<std::pair<QString, QString>> out;
  // Asks whether the line would show if the preview did, so the answer is right even while the
  // preview itself is hidden; isVisible would be false for every line then.
  for (InfoLine* line : {last_, visits_, status_})
    if (line->isVisibleTo(this)) out.emplace_back(line->label(), line->value());
  return out;
}

std::vector<QAbstractButton*> FolderPreview::buttons() const { return {go_, newWindow_, pin_, copy_}; }

qreal FolderPreview::iconOpacity() const { return static_cast<const FolderIcon*>(icon_)->opacity(); }

}  // namespace qvn

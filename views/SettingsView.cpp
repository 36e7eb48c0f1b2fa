/*
 * Builds the settings form and ties its controls to SettingsState and the objects behind it. The
 * constructor creates the state first, then four sections as titled cards in a scrolling page, and
 * connects the signals only when all controls exist. User actions go straight to the state, the
 * tracker, the store or the language; changes come back through syncState() for the controls and
 * syncRows() for the list of places. Labels are collected in captions_ and warnings_ while
 * building, so that applyColors() can recolour them when the palette changes.
 */
#include "views/SettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <map>

#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "engine/Lang.h"
#include "history/FolderTracker.h"
#include "shell/HotKeys.h"
#include "shell/Signals.h"
#include "views/Button.h"
#include "views/LocationRow.h"
#include "views/QtText.h"
#include "views/Style.h"
#include "views/Switch.h"
#include "views/SymbolView.h"

namespace qvn {
namespace {

constexpr int kPageMargin = 20;
constexpr int kSectionGap = 18;     // between one section and the next title
constexpr int kTitleGap = 6;        // between a title and its card
constexpr int kCardPadding = 12;
constexpr int kCardSpacing = 8;
constexpr int kRowSpacing = 8;
constexpr int kWarningSymbol = 14;
constexpr qreal kCardRadius = 8;
constexpr qreal kCardFill = 0.04;   // of the text colour, over the window
constexpr qreal kCardLine = 0.10;
constexpr qreal kTitleSize = 13;
constexpr qreal kBodySize = 13;
constexpr qreal kCaptionSize = 11;

// The ground of one section: a rounded card a shade off the window.
class Card final : public QWidget {
 protected:
  // Both colours start from the text colour and differ only in alpha, so the card follows a light
  // or dark palette.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = style::primary(this), line = fill;
    fill.setAlphaF(kCardFill);
    line.setAlphaF(kCardLine);
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    // Moved in by half a pixel, so the 1-pixel outline falls on whole pixels and is not cut at the
    // widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
  }
};

QString q(const std::string& s) { return QString::fromStdString(s); }

// The leading side, whatever the label's own text: a Latin line of the Arabic form (the version)
// stands on the right like the rest.
Qt::Alignment leading(bool rtl) { return Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft); }

// The side is picked when the label is made, from the language of that moment; a label that
// outlives a language switch would keep the old side.
QLabel* wrapping(const QString& text, qreal size) {
  auto* label = new QLabel(text);
  label->setAlignment(leading(Lang::isAr()) | Qt::AlignTop);
  label->setWordWrap(true);
  label->setFont(style::font(size));
  // Without this QLabel guesses the format, and text that looks like markup would be rendered
  // instead of shown as written.
  label->setTextFormat(Qt::PlainText);
  return label;
}

void setTextColor(QLabel* label, const QColor& color) {
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
}

// A titled section of the form; returns the layout of its card.
QVBoxLayout* section(QVBoxLayout* page, const QString& title) {
  auto* heading = new QLabel(title);
  heading->setFont(style::font(kTitleSize, QFont::DemiBold));
  heading->setTextFormat(Qt::PlainText);
  heading->setAlignment(leading(Lang::isAr()) | Qt::AlignVCenter);
  // The layout's own spacing is taken off, so that the gap comes to kSectionGap. The page has
  // spacing 0, so 18 is added here and 6 below the title.
  page->addSpacing(kSectionGap - page->spacing());
  page->addWidget(heading);
  page->addSpacing(kTitleGap - page->spacing());
  auto* card = new Card;
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
  layout->setSpacing(kCardSpacing);
  page->addWidget(card);
  return layout;
}

// A label on the leading side and `control` on the trailing side.
QHBoxLayout* labelled(const QString& text, QWidget* control) {
  auto* row = new QHBoxLayout;
  row->setSpacing(kRowSpacing);
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setFont(style::font(kBodySize));
  label->setAlignment(leading(Lang::isAr()) | Qt::AlignVCenter);
  // Links the label to the control, for a mnemonic in the label and for assistive tools.
  label->setBuddy(control);
  row->addWidget(label);
  row->addStretch(1);
  row->addWidget(control);
  return row;
}

QCheckBox* switchWith(const QString& text) {
  auto* box = new Switch(text);
  box->setFont(style::font(kBodySize));
  return box;
}

}  // namespace

SettingsView::SettingsView(SettingsState::Services services, Lang& lang, FolderChooser chooser, QWidget* parent)
    : QWidget(parent), lang_(lang), chooser_(chooser ? std::move(chooser) : &SettingsView::chooseFolder) {
  // Has to exist before the build...() calls, which read from it. As a child of the view it is
  // deleted together with it.
  state_ = new SettingsState(std::move(services), this);
  setMinimumSize(kMinWidth, kMinHeight);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  // The page takes the viewport's width, so the wrapping labels break to fit and no sideways
  // scrolling is needed.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);

  auto* pageWidget = new QWidget;
  auto* page = new QVBoxLayout(pageWidget);
  // The first section adds its own gap of 18 above its title, so the top margin is only 20 - 18 =
  // 2 and the title still stands 20 below the edge.
  page->setContentsMargins(kPageMargin, kPageMargin - kSectionGap, kPageMargin, kPageMargin);
  page->setSpacing(0);
  buildShortcuts(page);
  buildHistory(page);
  buildPlaces(page);
  buildGeneral(page);
  page->addStretch(1);
  style::setScrolledContent(*scroll, pageWidget);
  scroll->viewport()->setAutoFillBackground(false);

  Signals& observed = state_->observed();
  connect(&observed, &Signals::locationsChanged, this, &SettingsView::syncRows);
  // The tracking setting is read again whenever the folders change. setChecked() does not emit
  // clicked, so this does not write the setting back.
  connect(&observed, &Signals::foldersChanged, this,
          [this] { history_->setChecked(state_->tracker().trackFileManager()); });
  connect(state_, &SettingsState::hotkeyChanged, this, &SettingsView::syncState);
  connect(state_, &SettingsState::hotkeyOKChanged, this, &SettingsView::syncState);
  connect(state_, &SettingsState::commandFChanged, this, &SettingsView::syncState);
  connect(state_, &SettingsState::atLoginChanged, this, &SettingsView::syncState);
  connect(state_, &SettingsState::messageChanged, this, &SettingsView::syncState);
  // The signals tell only of later changes, so the rows, the controls and the colours are filled
  // in once here. The labels and layouts they touch were made by the build...() calls above.
  syncRows();
  syncState();
  applyColors();
}

void SettingsView::buildShortcuts(QVBoxLayout* page) {
  QVBoxLayout* card = section(page, qtr("Shortcuts"));
  commandF_ = switchWith(qtr("⌘F in Finder opens Quarvelin instead of Finder's search"));
  // clicked comes from the user's action and not from setChecked(), so syncState() can set the
  // switch without calling the state again.
  connect(commandF_, &QCheckBox::clicked, this, [this](bool on) { state_->setCommandF(on); });
  card->addWidget(commandF_, 0, Qt::AlignLeading);
  QLabel* only = wrapping(qtr("Only while Finder is the app in front - Find keeps working in PowerPoint, Word and "
                              "every other app."),
                          kCaptionSize);
  captions_.push_back(only);
  card->addWidget(only);
  // Where the frontmost program cannot be known, the key over the file manager never works.
  commandF_->setVisible(state_->canUseCommandF());
  only->setVisible(state_->canUseCommandF());

  hotkey_ = new QComboBox;
  // The title is what the user sees; the id goes along as item data, which is what the state
  // stores and what syncState() searches for.
  for (const HotKeys::Preset& preset : HotKeys::presets()) hotkey_->addItem(q(preset.title), q(preset.id));
  // activated comes only when the user picks an entry, even the current one; a change made by
  // syncState() stays silent.
  connect(hotkey_, &QComboBox::activated, this,
          [this](int index) { state_->chooseHotkey(hotkey_->itemData(index).toString().toStdString()); });
  card->addLayout(labelled(qtr("Shortcut anywhere"), hotkey_));

  // Icon and text share one widget, so that syncState() can show or hide the warning as a whole.
  // The text is empty until then.
  conflictRow_ = new QWidget;
  auto* conflict = new QHBoxLayout(conflictRow_);
  conflict->setContentsMargins(0, 0, 0, 0);
  conflict->setSpacing(6);
  conflict->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), kWarningSymbol,
                                     [](const QWidget*) { return style::orange(); }),
                      0, Qt::AlignTop);
  conflictLabel_ = wrapping(QString(), kBodySize);
  warnings_.push_back(conflictLabel_);
  conflict->addWidget(conflictLabel_, 1);
  card->addWidget(conflictRow_);
}

void SettingsView::buildHistory(QVBoxLayout* page) {
  QVBoxLayout* card = section(page, qtr("Recent and frequent folders"));
  history_ = switchWith(qtr("Remember the folders I open in Finder"));
  history_->setChecked(state_->tracker().trackFileManager());
  connect(history_, &QCheckBox::clicked, this, [this](bool on) { state_->tracker().setTrackFileManager(on); });
  card->addWidget(history_, 0, Qt::AlignLeading);
  QLabel* asks = wrapping(qtr("Quarvelin asks Finder every two seconds, while Finder is in front, which folder its "
                              "window shows. It also notes the folders of documents you open in any app."),
                          kCaptionSize);
  captions_.push_back(asks);
  card->addWidget(asks);
  auto* row = new QHBoxLayout;
  row->setSpacing(kRowSpacing);
  // Where the state cannot open those settings the button is not made at all, and Clear History
  // moves up to the leading edge.
  if (state_->canOpenAutomationSettings()) {
    automation_ = new Button(qtr("Allow Finder Access…"));
    connect(automation_, &QPushButton::clicked, this, [this] { state_->openAutomationSettings(); });
    row->addWidget(automation_);
  }
  clearHistory_ = new Button(qtr("Clear History"));
  connect(clearHistory_, &QPushButton::clicked, this, [this] { state_->tracker().clearHistory(); });
  row->addWidget(clearHistory_);
  row->addStretch(1);
  card->addLayout(row);
}

void SettingsView::buildPlaces(QVBoxLayout* page) {
  QVBoxLayout* card = section(page, qtr("Search these places"));
  // The rows have a layout of their own, so syncRows() can place them by index from 0 without
  // counting the buttons and labels of the card.
  rowsLayout_ = new QVBoxLayout;
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  card->addLayout(rowsLayout_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(kRowSpacing);
  addFolder_ = new Button(qtr("Add Folder…"));
  connect(addFolder_, &QPushButton::clicked, this, &SettingsView::addFolder);
  rebuild_ = new Button(qtr("Rebuild Index"));
  connect(rebuild_, &QPushButton::clicked, this, [this] { state_->store().rebuildAll(); });
  total_ = new QLabel;
  total_->setTextFormat(Qt::PlainText);
  total_->setFont(style::font(kBodySize));
  captions_.push_back(total_);
  buttons->addWidget(addFolder_);
  buttons->addWidget(rebuild_);
  buttons->addStretch(1);
  buttons->addWidget(total_);
  card->addLayout(buttons);

  // Starts out empty; syncState() fills it and hides it again when the state has no message, so
  // that no blank line is left in the card.
  message_ = wrapping(QString(), kBodySize);
  warnings_.push_back(message_);
  card->addWidget(message_);
  QLabel* drives = wrapping(qtr("Drives and network shares are added by themselves when they connect. A place that is "
                                "not connected keeps its list, so its files still show up (greyed)."),
                            kCaptionSize);
  captions_.push_back(drives);
  card->addWidget(drives);
}

void SettingsView::buildGeneral(QVBoxLayout* page) {
  QVBoxLayout* card = section(page, qtr("General"));
  language_ = new QComboBox;
  // The languages' own names, never translated.
  language_->addItem(QStringLiteral("English"), false);
  language_->addItem(QStringLiteral("العربية"), true);
  // The indexes follow the order of the two addItem() calls above: English is 0, Arabic is 1.
  // Reordering them means changing this line too.
  language_->setCurrentIndex(lang_.ar() ? 1 : 0);
  connect(language_, &QComboBox::activated, this,
          [this](int index) { lang_.setAr(language_->itemData(index).toBool()); });
  card->addLayout(labelled(qtr("Language"), language_));

  login_ = switchWith(qtr("Open Quarvelin when I log in"));
  // The switch stays visible but cannot be used where the state is unable to change the login
  // setting.
  login_->setEnabled(state_->canSwitchAtLogin());
  connect(login_, &QCheckBox::clicked, this, [this](bool on) { state_->setAtLogin(on); });
  card->addWidget(login_, 0, Qt::AlignLeading);

  QLabel* privacy = wrapping(qtr("Only file and folder names and dates are indexed, on this Mac. Nothing is uploaded."),
                             kCaptionSize);
  captions_.push_back(privacy);
  card->addWidget(privacy);
  version_ = wrapping(q(SettingsState::versionLine()), kCaptionSize);
  captions_.push_back(version_);
  card->addWidget(version_);
}

// Runs the dialog modally and returns the chosen path, or nothing when the user cancels or no
// folder is selected.
std::optional<std::string> SettingsView::chooseFolder(QWidget* parent) {
  QFileDialog dialog(parent, qtr("Add Folder…"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setLabelText(QFileDialog::Accept, qtr("Search This Folder"));
  dialog.setLabelText(QFileDialog::Reject, qtr("Cancel"));
  if (parent) dialog.setLayoutDirection(parent->layoutDirection());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  // Encodes the path the way Qt passes file names to the system, so the bytes suit file calls.
  return QFile::encodeName(chosen.front()).toStdString();
}

// Nothing is added when the chooser returns no path. The list is not touched here; syncRows() runs
// when the locations change.
void SettingsView::addFolder() {
  std::optional<std::string> path = chooser_(this);
  if (path) state_->addChosenFolder(*path);
}

// Brings the rows in line with the status, reusing a row where the path is the same. With rows A,
// B, C and places C, A, D, the rows C and A are kept, D is made and B is removed, and the order
// becomes C, A, D.
void SettingsView::syncRows() {
  const IndexStatus& status = state_->observed().status();
  // After the loop below this map holds just the rows that were not reused: places that have gone,
  // and places whose kind of entry changed and got a new row.
  std::map<std::string, LocationRow*> old;
  for (LocationRow* row : rows_) old.emplace(row->loc().path, row);
  std::vector<LocationRow*> next;
  next.reserve(status.locations().size());
  for (const LocationInfo& loc : status.locations()) {
    auto it = old.find(loc.path);
    // A row keeps its widgets while the place keeps its kind of entry (added or discovered).
    if (it != old.end() && it->second->loc().manual == loc.manual) {
      it->second->setLoc(loc);
      next.push_back(it->second);
      // Taking the row out of the map saves it from the removal loop below.
      old.erase(it);
    } else {
      next.push_back(new LocationRow(state_->store(), loc));
    }
  }
  for (auto& [path, row] : old) {
    rowsLayout_->removeWidget(row);
    // Hidden at once, because the row stays a child of the card until it is deleted and would
    // otherwise still be painted.
    row->hide();
    // Its own button may have started this: it goes once control is back in the event loop.
    row->deleteLater();
  }
  for (std::size_t i = 0; i < next.size(); ++i) {
    // Step i puts its row at index i, so the first i + 1 places are right after each step. For C,
    // A, D on a layout holding A, C: C moves to 0, A then stands at 1, and D goes in at 2.
    // Removing a new row, not yet in the layout, does nothing.
    rowsLayout_->removeWidget(next[i]);
    rowsLayout_->insertWidget(int(i), next[i]);
    // Comes after the insertion, which gives a new row its parent; shown without one, it would
    // open as a window of its own.
    next[i]->show();
  }
  rows_ = std::move(next);
  total_->setText(qstr(itemCount(status.totalItems())));
}

void SettingsView::syncState() {
  commandF_->setChecked(state_->commandF());
  int index = hotkey_->findData(q(state_->hotkey()));
  // findData() gives -1 for an id that is not among the presets; the box then keeps its present
  // entry instead of going blank.
  if (index >= 0) hotkey_->setCurrentIndex(index);
  conflictLabel_->setText(q(state_->conflictText()));
  // The text is set whether or not there is a conflict; only the row's visibility tells the user
  // of one.
  conflictRow_->setVisible(!state_->hotkeyOK());
  login_->setChecked(state_->atLogin());
  const std::optional<std::string>& message = state_->message();
  message_->setText(message ? q(*message) : QString());
  message_->setVisible(message.has_value());
}

// A colour set on a label's palette stays fixed, so it has to be set again when the view's palette
// changes, such as on a switch between light and dark.
void SettingsView::applyColors() {
  for (QLabel* label : captions_) setTextColor(label, style::secondary(this));
  for (QLabel* label : warnings_) setTextColor(label, style::orange());
}

void SettingsView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Recolouring changes the labels' palettes and not the view's own, so this does not set itself
  // off again.
  if (event->type() == QEvent::PaletteChange) applyColors();
}

}  // namespace qvn

/*
 * Shows one indexed place as a row of child widgets plus two lines of text painted by the row
 * itself. Data runs one way: the constructor and setLoc() store a LocationInfo, and sync() copies
 * it into the switch, symbol, spinner and tooltip. Clicks change nothing in loc_; they go to the
 * store by path, and the row catches up when it is given new data. The symbol name and the detail
 * line come from static functions that need no widget.
 */
#include "views/LocationRow.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QTextOption>
#include <QToolButton>

#include "engine/DateText.h"
#include "engine/IndexStore.h"
#include "engine/Lang.h"
#include "platform/MainLoop.h"
#include "platform/ApplicationFolders.h"
#include "platform/VolumeContainers.h"
#include "views/QtText.h"
#include "views/Spinner.h"
#include "views/Style.h"
#include "views/SymbolView.h"
#include "views/Symbols.h"

namespace qvn {
namespace {

constexpr int kSpacing = 10;
constexpr int kPadX = 4;
constexpr int kIconSize = 18;
constexpr int kRemoveSize = 16;
constexpr int kLineSpacing = 2;
constexpr qreal kNameSize = 13;
constexpr qreal kCaptionSize = 11;

}  // namespace

LocationRow::LocationRow(IndexStore& store, LocationInfo loc, QWidget* parent)
    : QWidget(parent), store_(store), loc_(std::move(loc)) {
  // The widgets below are created without a parent; adding them to this layout makes them children
  // of the row.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kPadX, 0, kPadX, 0);
  row->setSpacing(kSpacing);

  toggle_ = new QCheckBox;
  // Only a change the user makes goes to the store; the store's new rows set the mark back.
  connect(toggle_, &QCheckBox::clicked, this, [this](bool on) { store_.setEnabled(loc_.path, on); });
  row->addWidget(toggle_, 0, Qt::AlignVCenter);

  // The colour callback reads loc_ when it is called, so it follows later setLoc() calls.
  icon_ = new SymbolView(QString(), kIconSize, [this](const QWidget* w) {
    return loc_.connected ? style::accent(w) : style::secondary(w);
  });
  row->addWidget(icon_, 0, Qt::AlignVCenter);

  // The name and the detail are drawn by the row over this stand-in, which only takes the room.
  textArea_ = new QWidget;
  textArea_->setAttribute(Qt::WA_TransparentForMouseEvents);
  textArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  textArea_->setMinimumWidth(0);
  row->addWidget(textArea_, 1);

  spinner_ = new Spinner;
  row->addWidget(spinner_, 0, Qt::AlignVCenter);

  // Decided once, at construction: setLoc() neither adds nor drops the button.
  if (loc_.manual) {
    remove_ = new QToolButton;
    remove_->setAutoRaise(true);
    remove_->setIcon(symbolIcon(QStringLiteral("minus.circle")));
    remove_->setIconSize(QSize(kRemoveSize, kRemoveSize));
    remove_->setToolTip(qtr("Remove this folder"));
    remove_->setCursor(Qt::PointingHandCursor);
    // The path, not the row: the row goes when the store republishes.
    connect(remove_, &QToolButton::clicked, this, [this, path = loc_.path] { store_.remove(path); });
    row->addWidget(remove_, 0, Qt::AlignVCenter);
  }
  sync();
}

void LocationRow::setLoc(LocationInfo loc) {
  if (loc == loc_) return;
  loc_ = std::move(loc);
  sync();
}

// Run after every change of loc_. setChecked() does not emit clicked(), so mirroring the store
// here is not written back to it.
void LocationRow::sync() {
  toggle_->setChecked(loc_.enabled);
  toggle_->setAccessibleName(qstr(loc_.name));
  icon_->setName(iconName());
  // Connecting or disconnecting changes the colour but can leave the symbol name as it was, so a
  // repaint is asked for explicitly.
  icon_->update();
  // A hidden spinner takes no room in the layout, so the text area widens when a scan ends.
  spinner_->setVisible(loc_.scanning);
  setToolTip(qstr(loc_.path));
  update();
}

// The order decides where rules overlap: a network place whose path ends in "Applications" gets
// "app.badge", and any other network place gets "server.rack" before its volume is looked at. The
// ending is compared as plain text, so "/data/MyApplications" counts too.
QString LocationRow::iconName(const LocationInfo& loc, const std::string& home) {
  const std::string& p = loc.path;
  if (p == home) return QStringLiteral("house");
  if (p.ends_with("Applications") || ApplicationFolders::contains(p)) return QStringLiteral("app.badge");
  if (loc.network) return QStringLiteral("server.rack");
  if (VolumeContainers::prefixLength(p) > 0) return QStringLiteral("externaldrive");
  if (p.find("/Library/") != std::string::npos) return QStringLiteral("icloud");
  return QStringLiteral("folder");
}

std::string LocationRow::detail(const LocationInfo& loc, double now, bool isolatePath) {
  std::string out;
  // Puts the separator only between parts, so skipped parts leave no stray dots. A place that is
  // off, not connected and never scanned gives "Off · not connected · " and its path.
  auto add = [&out](const std::string& part) {
    if (!out.empty()) out += " · ";
    out += part;
  };
  if (!loc.enabled)
    add(qvn::tr("Off"));
  else if (loc.scanning)
    add(qvn::tr("Indexing… %@", {countText(loc.scanned)}));
  else
    add(itemCount(loc.items));
  // One reachability note at most: an unreadable place that is also not connected says only "not
  // connected".
  if (!loc.connected) add(qvn::tr("not connected"));
  else if (loc.unreadable) add(qvn::tr("can't be read"));
  // lastScan is optional and is tested before it is read; during a scan the running count stands
  // in for it.
  if (loc.lastScan && !loc.scanning) add(qvn::tr("scanned %@", {DateText::relative(*loc.lastScan, now)}));
  // A path read right to left would show its first "/" at its end.
  add(isolatePath ? "\u2066" + loc.path + "\u2069" : loc.path);
  return out;
}

QString LocationRow::iconName() const { return iconName(loc_, store_.home()); }

// The clock is read on each call, so the age of the last scan is brought up to date by any
// repaint.
QString LocationRow::detailText() const {
  return qstr(detail(loc_, MainLoop::main().wallNow(), layoutDirection() == Qt::RightToLeft));
}

QSize LocationRow::sizeHint() const { return {360, kHeight}; }

void LocationRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect area = textArea_->geometry();
  if (area.width() <= 0) return;
  const Qt::LayoutDirection dir = layoutDirection();
  // AlignLeft means the leading side here: visualAlignment() turns it into AlignRight in a
  // right-to-left row.
  QTextOption option(QStyle::visualAlignment(dir, Qt::AlignLeft) | Qt::AlignVCenter);
  option.setTextDirection(dir);
  option.setWrapMode(QTextOption::NoWrap);

  const QFont nameFont = style::font(kNameSize, QFont::Medium);
  const QFont caption = style::font(kCaptionSize);
  const QFontMetrics nameMetrics(nameFont), captionMetrics(caption);
  // Both lines are centred as one block. With line heights of 16 and 14 in a row 44 high, block is
  // 32 and top is 6, so the name starts at 6 and the detail at 24.
  const int block = nameMetrics.height() + kLineSpacing + captionMetrics.height();
  const int top = (height() - block) / 2;
  const QRect nameRect(area.left(), top, area.width(), nameMetrics.height());
  const QRect detailRect(area.left(), top + nameMetrics.height() + kLineSpacing, area.width(),
                         captionMetrics.height());

  p.setFont(nameFont);
  p.setPen(style::primary(this));
  p.drawText(nameRect, nameMetrics.elidedText(qstr(loc_.name), Qt::ElideRight, area.width()), option);
  p.setFont(caption);
  p.setPen(style::secondary(this));
  p.drawText(detailRect, captionMetrics.elidedText(detailText(), Qt::ElideMiddle, area.width()), option);
}

}  // namespace qvn

/*
 * Builds the system tray menu in two stages: the folder history and index status are gathered into
 * plain values, which become a flat list of entries, and that list is then turned into menu
 * actions. The menu's aboutToShow signal runs the second stage, so each opening discards the old
 * actions and reads the content again. Clicks go back to the owner through the callbacks given at
 * construction; an empty callback makes its item do nothing.
 */
#include "shell/StatusMenu.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "engine/IndexStatus.h"
#include "engine/Lang.h"
#include "history/FolderTracker.h"
#include "shell/AppIcon.h"
#include "shell/Thumbs.h"

namespace qvn {

namespace {

using Kind = StatusMenu::Entry::Kind;

void addFolders(std::vector<StatusMenu::Entry>& out, const char* header, const std::vector<FolderStat>& list,
                std::size_t limit) {
  // An empty list adds neither separator nor header, so two separators never end up next to each
  // other.
  if (list.empty()) return;
  out.push_back({Kind::separator, "", "", true, 0});
  out.push_back({Kind::header, qvn::tr(header), "", false, 0});
  // With a limit of 8, 11 folders give 8 lines and 3 give 3.
  std::size_t n = std::min(list.size(), limit);
  for (std::size_t i = 0; i < n; ++i) out.push_back({Kind::folder, list[i].name, list[i].path, list[i].exists, 0});
}

}  // namespace

// While several places are being scanned, only the first is named, with its own count; the total
// appears once none is left.
std::string StatusMenu::statusLine(const Content& content) {
  if (!content.scanning.empty()) {
    const LocationInfo& first = content.scanning.front();
    return qvn::tr("Indexing %@… %@", {isolatedName(first.name), countText(first.scanned)});
  }
  return qvn::trn(content.totalItems, "1 item indexed", "%@ items indexed");
}

std::vector<StatusMenu::Entry> StatusMenu::entries(const Content& content) {
  std::vector<Entry> out;
  out.push_back({Kind::search, qvn::tr("Search Files and Folders…"), "", true, 0});
  // Passing the list's own size as the limit means pinned folders are never cut.
  addFolders(out, "Pinned", content.pinned, content.pinned.size());
  addFolders(out, "Frequent", content.frequent, kSectionLimit);
  addFolders(out, "Recent", content.recent, kSectionLimit);
  out.push_back({Kind::separator, "", "", true, 0});
  out.push_back({Kind::status, statusLine(content), "", false, 0});
  out.push_back({Kind::rebuild, qvn::tr("Rebuild Index"), "", true, 0});
  out.push_back({Kind::settings, qvn::tr("Settings…"), "", true, ','});
  out.push_back({Kind::separator, "", "", true, 0});
  out.push_back({Kind::quit, qvn::tr("Quit Quarvelin"), "", true, 'q'});
  return out;
}

StatusMenu::Content StatusMenu::current() {
  Content c;
  const FolderTracker& tracker = FolderTracker::shared();
  c.pinned = tracker.pinnedStats();
  c.frequent = tracker.frequent();
  c.recent = tracker.recent();
  c.scanning = IndexStatus::shared().scanning();
  c.totalItems = IndexStatus::shared().totalItems();
  return c;
}

StatusMenu::StatusMenu(Actions actions, std::function<Content()> content, std::function<QIcon()> folderIcon,
                       bool showIcon, QObject* parent)
    : QObject(parent),
      actions_(std::move(actions)),
      content_(std::move(content)),
      folderIcon_(std::move(folderIcon)),
      menu_(std::make_unique<QMenu>()) {
  // Filled in once here, so rebuild() can call it without a check.
  if (!folderIcon_) folderIcon_ = [] { return Thumbs::shared().icon("", true); };
  connect(menu_.get(), &QMenu::aboutToShow, this, &StatusMenu::rebuild);
  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setIcon(AppIcon::icon());
  tray_->setToolTip(QStringLiteral("Quarvelin"));
  // The tray icon does not take ownership of the menu. menu_ is declared before tray_, so the icon
  // is destroyed first and never points to a deleted menu.
  tray_->setContextMenu(menu_.get());
  // A click opens the menu, as the status item's does; the desktops that send no click
  // show the context menu themselves.
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Only a plain click is handled; a context request already opens the menu through
    // setContextMenu().
    if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
  });
  if (showIcon) tray_->show();
}

// Defined here because the header only forward-declares QMenu and QSystemTrayIcon, and unique_ptr
// needs the complete types to delete them.
StatusMenu::~StatusMenu() = default;

void StatusMenu::rebuild() {
  menu_->clear();
  menu_->setLayoutDirection(Lang::isAr() ? Qt::RightToLeft : Qt::LeftToRight);
  // Without a content source the fixed items still appear, with a total of 0.
  std::vector<Entry> lines = entries(content_ ? content_() : Content{});
  // One picture per section, shared by its folders.
  QIcon sectionIcon;
  for (const Entry& e : lines) {
    // Texts are shown as they are: no "&" mnemonics.
    QString text = QString::fromStdString(e.text).replace('&', QStringLiteral("&&"));
    switch (e.kind) {
      case Kind::separator:
        menu_->addSeparator();
        break;
      case Kind::header: {
        // Relies on entries() placing a header before its folders: the folder lines that follow
        // reuse this icon.
        sectionIcon = QIcon(folderIcon_().pixmap(16, 16));
        QAction* a = menu_->addAction(text);
        a->setEnabled(false);
        break;
      }
      case Kind::folder: {
        QAction* a = menu_->addAction(sectionIcon, text);
        a->setToolTip(QString::fromStdString(e.path));
        a->setData(QString::fromStdString(e.path));
        a->setEnabled(e.enabled);
        // The path is copied because the entries are gone once rebuild() returns, long before a
        // click.
        connect(a, &QAction::triggered, this, [this, path = e.path] {
          if (actions_.openFolder) actions_.openFolder(path);
        });
        break;
      }
      case Kind::status: {
        QAction* a = menu_->addAction(text);
        a->setEnabled(false);
        break;
      }
      case Kind::search:
      case Kind::rebuild:
      case Kind::settings:
      case Kind::quit: {
        QAction* a = menu_->addAction(text);
        // Qt's codes for letter keys are those of the capitals, so 'q' becomes 'Q' for Ctrl+Q; ','
        // has no capital and stays as it is.
        if (e.key) a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(QChar(e.key).toUpper().unicode())));
        const std::function<void()>& act = e.kind == Kind::search    ? actions_.showSearch
                                           : e.kind == Kind::rebuild ? actions_.rebuildIndex
                                           : e.kind == Kind::settings ? actions_.openSettings
                                                                      : actions_.quit;
        // Capturing the reference by value copies the function itself, so the action keeps its own
        // callback.
        connect(a, &QAction::triggered, this, [act] {
          if (act) act();
        });
        break;
      }
    }
  }
  // QMenu hides its actions' tool tips by default; this lets the folder paths show.
  menu_->setToolTipsVisible(true);
}

}  // namespace qvn

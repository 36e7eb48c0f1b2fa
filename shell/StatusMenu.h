#pragma once
// The program's status item: an icon in the desktop's system tray whose menu is made afresh
// each time it is about to show, from the folder history, the index status and the interface
// language. The items: the search item; the pinned, frequent (first 8) and recent (first 8)
// folders, each section with its header and each folder greyed when it is gone; the index
// status line; Rebuild Index; Settings…; Quit Quarvelin. Right to left in Arabic. The tray's
// menus have no subtitles, so the design's subtitle lines are left out.
//
// entries() is the whole of the menu's content as plain values; the QMenu only shows them.
// Main thread only.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/LocationInfo.h"
#include "history/FolderStat.h"

class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace qvn {

class StatusMenu final : public QObject {
  Q_OBJECT

 public:
  // One line of the menu.
  struct Entry {
    enum class Kind { search, separator, header, folder, status, rebuild, settings, quit };
    Kind kind = Kind::separator;
    std::string text;
    std::string path;     // a folder's path (also its tool tip)
    bool enabled = true;
    char key = 0;         // with ⌘ (Ctrl): ',' for Settings…, 'q' for Quit; 0 for none
    bool operator==(const Entry&) const = default;
  };
  // What the menu shows.
  struct Content {
    std::vector<FolderStat> pinned;
    std::vector<FolderStat> frequent;
    std::vector<FolderStat> recent;
    std::vector<LocationInfo> scanning;  // the places being scanned, in list order
    std::int64_t totalItems = 0;
  };
  // What the items do.
  struct Actions {
    std::function<void()> showSearch;
    std::function<void(const std::string& path)> openFolder;
    std::function<void()> rebuildIndex;
    std::function<void()> openSettings;
    std::function<void()> quit;
  };

  // The frequent and recent sections show at most this many folders.
  static constexpr std::size_t kSectionLimit = 8;

  // The menu's lines for `content`, texts in the current language.
  static std::vector<Entry> entries(const Content& content);
  // The status line alone.
  static std::string statusLine(const Content& content);
  // The program's content: FolderTracker::shared() and IndexStatus::shared().
  static Content current();

  // `content` is read at each opening; `folderIcon` gives the folder picture (Thumbs when
  // empty). The tray icon shows at once when `showIcon`.
  StatusMenu(Actions actions, std::function<Content()> content = &StatusMenu::current,
             std::function<QIcon()> folderIcon = {}, bool showIcon = true, QObject* parent = nullptr);
  ~StatusMenu() override;

  // Makes the menu's items again (what opening the menu does).
  void rebuild();
  QMenu* menu() const { return menu_.get(); }
  QSystemTrayIcon* trayIcon() const { return tray_.get(); }

 private:
  Actions actions_;
  std::function<Content()> content_;
  std::function<QIcon()> folderIcon_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace qvn

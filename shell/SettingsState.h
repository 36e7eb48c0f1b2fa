#pragma once
// The values that belong to the settings window alone, and the settings' operations on the
// services: the main hot key and whether it is registered, ⌘F over the file manager, opening at
// login, and the last message of the folder chooser. One lives as long as the settings view
// that made it: a language switch builds a new view and so a new state, which reads the values
// afresh and has no message. The values are read at creation and never written back; only the
// setters below store anything. Main thread only.

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qvn {

class FolderTracker;
class HotKeys;
class IndexStore;
class Signals;

class SettingsState final : public QObject {
  Q_OBJECT

 public:
  // What the settings work on. The program uses system(); tests give their own.
  struct Services {
    IndexStore* store = nullptr;
    HotKeys* hotKeys = nullptr;
    // The folder history and the index status come with it, and the main key's late refusal.
    Signals* observed = nullptr;
    // Opens the file manager's automation settings; empty where there are none (then the
    // settings offer no button for them).
    std::function<void()> openAutomationSettings;
    // Whether ⌘F over the file manager can work here: the frontmost program can be known (not
    // in a Wayland session). Where it cannot, the settings do not offer it.
    bool fileManagerKey = true;
    // The running program's executable (nothing when it cannot be known).
    std::optional<std::string> executable;
    // The user's home folder, for telling an installed copy.
    std::string home;
  };
  // The process-wide services: IndexStore::shared(), HotKeys::shared(), Signals::shared(),
  // FileManagerBridge, LoginItem::executablePath() and Paths::home().
  static Services system();

  explicit SettingsState(Services services, QObject* parent = nullptr);
  ~SettingsState() override;

  // The chosen preset's id ("hotkey"), and whether the main key is registered now.
  const std::string& hotkey() const { return hotkey_; }
  bool hotkeyOK() const { return hotkeyOK_; }
  // ⌘F over the file manager opens the panel ("finderCommandF").
  bool commandF() const { return commandF_; }
  // The autostart entry exists (as it was read, or as last set here).
  bool atLogin() const { return atLogin_; }
  // The last message of the folder chooser; nothing after a folder was added.
  const std::optional<std::string>& message() const { return message_; }

  // The conflict label's text for the chosen preset (shown while hotkeyOK() is false). Where the
  // desktop lets no program take a global key, it tells how to bind the program to a key in
  // the desktop's own keyboard settings instead.
  std::string conflictText() const;
  // ⌘F over the file manager is offered.
  bool canUseCommandF() const { return services_.fileManagerKey; }
  // Opening at login can be switched: the running copy is an installed one.
  bool canSwitchAtLogin() const;
  // "Quarvelin " followed by the program's version; never translated.
  static std::string versionLine();

  // Stores "hotkey" and registers the main key again.
  void chooseHotkey(const std::string& id);
  // Stores "finderCommandF" and sets ⌘F for the frontmost program.
  void setCommandF(bool on);
  // Writes or removes the autostart entry.
  void setAtLogin(bool on);
  // Hands a folder the chooser returned to the index store: the message is the store's answer
  // (nothing on success). A path that is not a folder now (gone since it was chosen, a file,
  // or a name the chooser could not give back as it is), or whose name is no UTF-8 (the place
  // list could not store it as it is), is not handed over: the message says so.
  void addChosenFolder(const std::string& path);
  bool canOpenAutomationSettings() const { return static_cast<bool>(services_.openAutomationSettings); }
  void openAutomationSettings();

  // The services, for the operations the view calls directly.
  IndexStore& store() const { return *services_.store; }
  FolderTracker& tracker() const;
  Signals& observed() const { return *services_.observed; }

 signals:
  void hotkeyChanged();
  void hotkeyOKChanged();
  void commandFChanged();
  void atLoginChanged();
  void messageChanged();

 private:
  void setMessage(std::optional<std::string> message);
  void setHotkeyOK(bool ok);

  Services services_;
  std::string hotkey_;
  bool hotkeyOK_ = true;
  bool commandF_ = true;
  bool atLogin_ = false;
  std::optional<std::string> message_;
};

}  // namespace qvn

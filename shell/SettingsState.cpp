/*
 * Holds the settings view's copies of the settings and passes changes on to the stored defaults,
 * the hot keys, the autostart entry and the index store. The constructor reads the current values.
 * After that a public setter emits its signal only when its copy changes, but carries out the
 * storing or registering step even for an equal value. The main key's state reaches setHotkeyOK()
 * on two ways: as the result of registerMain(), and later through the mainKeyChanged signal.
 */
#include "shell/SettingsState.h"

#include <sys/stat.h>

#include "engine/IndexStore.h"
#include "engine/Lang.h"
#include "history/FileManagerBridge.h"
#include "history/FolderTracker.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "platform/WaylandSession.h"
#include "shell/HotKeys.h"
#include "shell/LoginItem.h"
#include "shell/Signals.h"

#ifndef QVN_VERSION
#define QVN_VERSION ""
#endif

namespace qvn {

SettingsState::Services SettingsState::system() {
  Services s;
  s.store = &IndexStore::shared();
  s.hotKeys = &HotKeys::shared();
  s.observed = &Signals::shared();
  s.fileManagerKey = !waylandSession();
  // Left empty without the tool, which is what makes canOpenAutomationSettings() return false.
  if (FileManagerBridge::toolAvailable()) s.openAutomationSettings = [] { FileManagerBridge::openAutomationSettings(); };
  s.executable = LoginItem::executablePath();
  s.home = Paths::home();
  return s;
}

// services_ is declared first and so initialized first, which lets hotkeyOK_ read from it. hotKeys
// and observed are dereferenced here and must not be null.
SettingsState::SettingsState(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      hotkey_(HotKeys::current().id),
      hotkeyOK_(services_.hotKeys->mainOK),
      commandF_(HotKeys::fileManagerCtrlF()),
      atLogin_(LoginItem::isOn()) {
  // A key the desktop refuses after it was asked for it shows the conflict label at once.
  connect(services_.observed, &Signals::mainKeyChanged, this, [this] { setHotkeyOK(services_.hotKeys->mainOK); });
}

SettingsState::~SettingsState() = default;

FolderTracker& SettingsState::tracker() const { return services_.observed->tracker(); }

std::string SettingsState::conflictText() const {
  if (!services_.hotKeys->globalKeysOffered())
    return qvn::tr("This desktop lets no program take a global key. To open Quarvelin from anywhere, bind the "
                   "command quarvelin to a key in the desktop's keyboard settings: starting it again opens the "
                   "panel.");
  std::string title = HotKeys::current().title;
  // Isolated left to right inside Arabic, so that "Alt+Space" keeps its order.
  if (Lang::isAr()) title = "\u2066" + title + "\u2069";
  return qvn::tr("Another app already uses %@. Pick a different one.", {title});
}

bool SettingsState::canSwitchAtLogin() const {
  return services_.executable && LoginItem::isInstalled(*services_.executable, services_.home);
}

std::string SettingsState::versionLine() { return std::string("Quarvelin ") + QVN_VERSION; }

// registerMain() is not given the id, so the choice is stored before the call. Choosing the same
// preset again emits no hotkeyChanged but registers once more, so a refused key can be tried
// again.
void SettingsState::chooseHotkey(const std::string& id) {
  if (id != hotkey_) {
    hotkey_ = id;
    emit hotkeyChanged();
  }
  Defaults::set("hotkey", id);
  setHotkeyOK(services_.hotKeys->registerMain());
}

void SettingsState::setCommandF(bool on) {
  if (on != commandF_) {
    commandF_ = on;
    emit commandFChanged();
  }
  Defaults::set("finderCommandF", on);
  services_.hotKeys->updateFileManagerKey();
}

// The entry is set even when `on` equals atLogin_, since that copy may be older than the entry
// itself.
void SettingsState::setAtLogin(bool on) {
  LoginItem::set(on, services_.executable);
  if (on != atLogin_) {
    atLogin_ = on;
    emit atLoginChanged();
  }
}

void SettingsState::addChosenFolder(const std::string& path) {
  struct stat st {};
  // stat() follows symbolic links: a link to a folder passes as a folder, and a link whose target
  // is gone counts as no longer there.
  if (::stat(path.c_str(), &st) != 0) {
    setMessage(qvn::tr("That folder is no longer there."));
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    setMessage(qvn::tr("That is a file, not a folder."));
    return;
  }
  // The place list is stored as text: a name that is no UTF-8 would come back as another path.
  if (!Utf8::valid(path)) {
    setMessage(qvn::tr("That folder's name has characters Quarvelin can't store."));
    return;
  }
  setMessage(services_.store->addFolder(path));
}

void SettingsState::openAutomationSettings() {
  if (services_.openAutomationSettings) services_.openAutomationSettings();
}

// Nothing equals nothing but differs from any text, so a success after a failure clears the old
// message and emits, while a second success in a row emits nothing.
void SettingsState::setMessage(std::optional<std::string> message) {
  if (message == message_) return;
  message_ = std::move(message);
  emit messageChanged();
}

void SettingsState::setHotkeyOK(bool ok) {
  if (ok == hotkeyOK_) return;
  hotkeyOK_ = ok;
  emit hotkeyOKChanged();
}

}  // namespace qvn

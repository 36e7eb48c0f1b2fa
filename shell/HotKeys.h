#pragma once
// The two system-wide keys that open the panel from any program: the main key, one of five
// presets (default ⇧⌘Space), and ⌘F while the desktop's file manager is the frontmost program
// and the "finderCommandF" option is on. HotKeys owns their registrations with a hot-key
// backend; what the keys do is set by the application. Keys follow the usual mapping of the
// design's glyphs: ⌘ is Ctrl, ⌥ is Alt, ⌃ is Super, ⇧ is Shift. Main thread only.
//
// A backend may decide a registration later (the desktop portal asks the desktop, which may ask
// the user): registerMain() then answers true while the request is under way, and a refusal
// that comes afterwards clears the main key, sets mainOK to false and posts
// kMainKeyChangedNotification on the main loop, so that the settings window shows its warning.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HotKeyBackend.h"

namespace qvn {

// Posted on the main loop when mainOK became false after registerMain() had answered.
inline constexpr const char* kMainKeyChangedNotification = "QuarvelinMainKeyChanged";

class HotKeys final {
 public:
  // A choice of main key. `key` is a Qt key value (Qt::Key_Space), `mods` a mask of Qt
  // keyboard modifiers (Qt::ControlModifier is ⌘, Qt::AltModifier ⌥, Qt::MetaModifier ⌃,
  // Qt::ShiftModifier ⇧). The titles name the keys as this platform writes them
  // ("Shift+Ctrl+Space") and are never translated.
  struct Preset {
    std::string id;
    std::string title;
    std::uint32_t key = 0;
    std::uint32_t mods = 0;
    bool operator==(const Preset&) const = default;
  };
  using Action = std::function<void()>;

  // Registration numbers: a press of any number but kFileManagerKeyId counts as the main key.
  static constexpr std::uint32_t kMainKeyId = 1;
  static constexpr std::uint32_t kFileManagerKeyId = 2;

  // The instance of the program, with the frontmost program as FrontApp reads it. The main
  // key goes to the desktop portal's global shortcuts in a Wayland session and to X11 key
  // grabs otherwise; ⌘F always goes to X11 key grabs (under Wayland the frontmost program is
  // never known, so it is never registered there).
  static HotKeys& shared();

  // `fileManagerInFront` answers whether the desktop's file manager is the frontmost program.
  HotKeys(HotKeyBackend& backend, std::function<bool()> fileManagerInFront);
  // The main key on `mainBackend`, ⌘F on `fileManagerBackend` (which may be the same).
  HotKeys(HotKeyBackend& mainBackend, HotKeyBackend& fileManagerBackend, std::function<bool()> fileManagerInFront);
  // Stops following activations, gives its keys back and drops presses not yet handled. The
  // program's own instance is never destroyed, so its keys stay until the program ends.
  ~HotKeys();
  HotKeys(const HotKeys&) = delete;
  HotKeys& operator=(const HotKeys&) = delete;

  // What the main key does; set by the application before start().
  Action onMain;
  // What ⌘F over the file manager does; set by the application before start().
  Action onFileManagerCtrlF;
  // Whether the last registration of the main key succeeded; the settings window reads it.
  bool mainOK = true;
  // False when the main key's backend learnt that this desktop lets no program take a global
  // key: a failed registration is then no conflict with another program.
  bool globalKeysOffered() const { return backend_.offersGlobalKeys(); }

  // Takes the backend's presses (once), registers the main key, follows the activation of
  // programs (kAppActivatedNotification) and sets ⌘F for the frontmost one.
  void start();
  // Registers the main key again from current(); returns mainOK. A refused key leaves no main
  // key at all until a later registration succeeds. With a backend that decides later, true
  // means the request is under way (see above).
  bool registerMain();
  // Registers ⌘F while the file manager is frontmost and the option is on; removes it
  // otherwise. A refused ⌘F is silent.
  void updateFileManagerKey();

  // The preset in use: the user default "hotkey" (a preset's id); absent or unknown:
  // "shift-cmd-space".
  static Preset current();
  // The user default "finderCommandF"; true when absent or not a Bool.
  static bool fileManagerCtrlF();
  // The five presets, in the order the settings picker shows them.
  static const std::vector<Preset>& presets();
  // The key of a preset on the keyboard: nothing for a key this layer cannot name.
  static std::optional<KeyChord> chord(std::uint32_t key, std::uint32_t mods);

 private:
  // Runs on whatever thread the backend reads presses on; the instance may be gone by then.
  static void pressed(const std::weak_ptr<HotKeys*>& alive, std::uint32_t id);
  // A registration the main backend accepted and then refused.
  void refused(HotKeyBackend::Ref ref);

  HotKeyBackend& backend_;
  HotKeyBackend& fileManagerBackend_;
  std::function<bool()> fileManagerInFront_;
  std::optional<HotKeyBackend::Ref> mainRef_;
  std::optional<HotKeyBackend::Ref> fileManagerRef_;
  bool installed_ = false;
  std::optional<std::uint64_t> activationToken_;
  // Presses posted to the main loop run only while this lives.
  std::shared_ptr<HotKeys*> alive_;
};

}  // namespace qvn

/*
 * Keeps up to two system-wide keys registered with hot-key backends and turns their presses into
 * actions on the main loop. start() installs the handlers first, then registers the main key and
 * decides on the file manager key, which later activation notices decide again. A press goes from
 * the backend to pressed(), which posts a task that picks the action by registration number. The
 * backend handlers hold the instance weakly through alive_, while mainRef_ and fileManagerRef_
 * record which registrations must be given back.
 */
#include "shell/HotKeys.h"

#include <Qt>

#include "engine/PlatformWords.h"
#include "platform/Defaults.h"
#include "platform/FrontApp.h"
#include "platform/KeyGrab.h"
#include "platform/MainLoop.h"
#include "platform/Notify.h"
#include "platform/PortalShortcuts.h"
#include "platform/Trace.h"
#include "platform/WaylandSession.h"

namespace qvn {
namespace {

constexpr const char* kHotkeyDefault = "hotkey";
constexpr const char* kFileManagerCtrlFDefault = "finderCommandF";
constexpr const char* kDefaultPresetId = "shift-cmd-space";
// ⌘F over the file manager.
constexpr std::uint32_t kFileManagerKey = Qt::Key_F;
constexpr std::uint32_t kFileManagerMods = Qt::ControlModifier;

}  // namespace

HotKeys& HotKeys::shared() {
  static HotKeys* keys = [] {
    auto inFront = [] { return FrontApp::fileManagerInFront(); };
    // Outside Wayland one backend serves both keys, which is why the code below compares backend
    // addresses before setting or clearing handlers.
    if (!waylandSession()) return new HotKeys(KeyGrab::shared(), inFront);
    // XWayland passes a grabbed key on only while one of our windows has the focus, so the main
    // key goes through the desktop; where it offers no global shortcuts the registration fails.
    static PortalShortcuts* portal = new PortalShortcuts([](std::uint32_t id) {
      return id == kMainKeyId ? std::string("Show or hide the Quarvelin panel") : std::string("Quarvelin");
    });
    return new HotKeys(*portal, KeyGrab::shared(), inFront);
  }();
  return *keys;
}

HotKeys::HotKeys(HotKeyBackend& backend, std::function<bool()> fileManagerInFront)
    : HotKeys(backend, backend, std::move(fileManagerInFront)) {}

HotKeys::HotKeys(HotKeyBackend& mainBackend, HotKeyBackend& fileManagerBackend, std::function<bool()> fileManagerInFront)
    : backend_(mainBackend),
      fileManagerBackend_(fileManagerBackend),
      fileManagerInFront_(std::move(fileManagerInFront)),
      alive_(std::make_shared<HotKeys*>(this)) {}

HotKeys::~HotKeys() {
  // The observer holds a plain `this`, so it is removed before the object goes away.
  if (activationToken_) Notify::remove(*activationToken_);
  // An instance that never started has set no handlers, and must not clear those another one may
  // have set on the same backend.
  if (installed_) {
    backend_.setPressed({});
    backend_.setRefused({});
    if (&fileManagerBackend_ != &backend_) fileManagerBackend_.setPressed({});
  }
  if (mainRef_) backend_.unregisterKey(*mainRef_);
  if (fileManagerRef_) fileManagerBackend_.unregisterKey(*fileManagerRef_);
}

const std::vector<HotKeys::Preset>& HotKeys::presets() {
  static const std::vector<Preset> list = {
      {"shift-cmd-space", PlatformWords::keys("⇧⌘Space"), Qt::Key_Space, Qt::ShiftModifier | Qt::ControlModifier},
      {"opt-space", PlatformWords::keys("⌥Space"), Qt::Key_Space, Qt::AltModifier},
      {"shift-opt-space", PlatformWords::keys("⇧⌥Space"), Qt::Key_Space, Qt::ShiftModifier | Qt::AltModifier},
      {"ctrl-opt-space", PlatformWords::keys("⌃⌥Space"), Qt::Key_Space, Qt::MetaModifier | Qt::AltModifier},
      {"opt-cmd-f", PlatformWords::keys("⌥⌘F"), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier},
  };
  return list;
}

HotKeys::Preset HotKeys::current() {
  const std::string id = Defaults::string(kHotkeyDefault).value_or(kDefaultPresetId);
  const std::vector<Preset>& list = presets();
  for (const Preset& p : list)
    if (p.id == id) return p;
  // The first preset is also kDefaultPresetId, so an absent and an unknown id end at the same key;
  // reordering the list would break that.
  return list.front();
}

bool HotKeys::fileManagerCtrlF() { return Defaults::boolean(kFileManagerCtrlFDefault).value_or(true); }

std::optional<KeyChord> HotKeys::chord(std::uint32_t key, std::uint32_t mods) {
  KeyChord c;
  // Qt's values for the printable Latin-1 keys are their upper-case characters; the keysyms
  // are the characters the unshifted key types.
  if (key >= 0x20 && key <= 0x7e) {
    // Qt::Key_F is 0x46 ('F') and becomes 0x66 ('f'); Space, 0x20, stays as it is.
    c.keysym = (key >= 'A' && key <= 'Z') ? key - 'A' + 'a' : key;
  } else {
    return std::nullopt;
  }
  if (mods & Qt::ShiftModifier) c.modifiers |= kModShift;
  if (mods & Qt::ControlModifier) c.modifiers |= kModControl;
  if (mods & Qt::AltModifier) c.modifiers |= kModAlt;
  if (mods & Qt::MetaModifier) c.modifiers |= kModSuper;
  return c;
}

void HotKeys::pressed(const std::weak_ptr<HotKeys*>& alive, std::uint32_t id) {
  if (Trace::on()) Trace::line("hotkey id=%u", id);
  // The action runs on a later turn of the main loop, after the press has been handled.
  MainLoop::main().post([alive, id] {
    // Locked when the task runs, not when it is posted, so an instance destroyed in between drops
    // the press.
    std::shared_ptr<HotKeys*> self = alive.lock();
    if (!self) return;
    HotKeys& keys = **self;
    const Action& action = id == kFileManagerKeyId ? keys.onFileManagerCtrlF : keys.onMain;
    if (action) action();
  });
}

void HotKeys::start() {
  if (!installed_) {
    // A second start() registers the main key again but leaves the handlers alone.
    installed_ = true;
    auto press = [alive = std::weak_ptr<HotKeys*>(alive_)](std::uint32_t id) { pressed(alive, id); };
    backend_.setPressed(press);
    if (&fileManagerBackend_ != &backend_) fileManagerBackend_.setPressed(press);
    backend_.setRefused([alive = std::weak_ptr<HotKeys*>(alive_)](HotKeyBackend::Ref ref) {
      if (std::shared_ptr<HotKeys*> self = alive.lock()) (*self)->refused(ref);
    });
  }
  registerMain();
  if (!activationToken_) {
    activationToken_ = Notify::observe(kAppActivatedNotification, [this] { updateFileManagerKey(); });
    FrontApp::start();
  }
  // Covers the program already in front, which need not send a new activation.
  updateFileManagerKey();
}

bool HotKeys::registerMain() {
  // The old key is given back first; if the new one fails, the old one is not restored.
  if (mainRef_) {
    backend_.unregisterKey(*mainRef_);
    mainRef_.reset();
  }
  const Preset preset = current();
  if (std::optional<KeyChord> c = chord(preset.key, preset.mods)) mainRef_ = backend_.registerKey(kMainKeyId, *c);
  mainOK = mainRef_.has_value();
  return mainOK;
}

void HotKeys::refused(HotKeyBackend::Ref ref) {
  // A late refusal may concern a registration replaced since, or the other key on a shared
  // backend; neither matches, and an empty mainRef_ matches nothing.
  if (mainRef_ != ref) return;
  mainRef_.reset();
  // Set before posting, so that observers read the new state.
  mainOK = false;
  Notify::post(kMainKeyChangedNotification);
}

void HotKeys::updateFileManagerKey() {
  if (fileManagerInFront_ && fileManagerInFront_() && fileManagerCtrlF()) {
    // Repeated activations keep the one registration; after a failed attempt the ref is still
    // empty, so the next activation tries again.
    if (fileManagerRef_) return;
    if (std::optional<KeyChord> c = chord(kFileManagerKey, kFileManagerMods))
      fileManagerRef_ = fileManagerBackend_.registerKey(kFileManagerKeyId, *c);
  } else if (fileManagerRef_) {
    fileManagerBackend_.unregisterKey(*fileManagerRef_);
    fileManagerRef_.reset();
  }
}

}  // namespace qvn

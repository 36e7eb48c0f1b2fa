#include "shell/KeyMap.h"

#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <iterator>
#include <string>

#include "shell/ItemActions.h"
#include "shell/PanelWindows.h"
#include "shell/SearchModel.h"

namespace qvn {
namespace {

bool command(const QKeyEvent& e) { return e.modifiers() & Qt::ControlModifier; }
bool shift(const QKeyEvent& e) { return e.modifiers() & Qt::ShiftModifier; }

// The key's character as the keyboard gives it without Ctrl (Shift still counts: ⇧1 is "!"),
// lower-cased; 0 for a key with no character (arrows, function and modifier keys).
char32_t plainChar(const QKeyEvent& e) {
  // Keys with a character carry its code point (letters as capitals); the others lie above it.
  int key = e.key();
  if (key < Qt::Key_Space || key > 0x10FFFF || (key >= 0xD800 && key <= 0xDFFF)) return 0;
  return QChar::toLower(char32_t(key));
}

// The character a key has on the Latin (US) layout, by its place on the keyboard: the X key
// code (the Linux input code + 8), as X11 and Wayland both report it. Only the keys of the
// key map's letters, digits and comma; 0 for the others.
char32_t latinAt(quint32 code) {
  static constexpr char kRows[][11] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm,"};
  static constexpr quint32 kFirst[] = {10, 24, 38, 52};
  for (std::size_t row = 0; row < std::size(kRows); ++row) {
    const std::size_t length = std::char_traits<char>::length(kRows[row]);
    if (code >= kFirst[row] && code < kFirst[row] + length) return char32_t(kRows[row][code - kFirst[row]]);
  }
  return 0;
}

bool isLatinKey(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U','; }

// The key a command acts on, whatever the keyboard layout: the layout's own Latin letter, digit
// or comma when it gives one (so the letters of a French or German layout keep their
// meaning), else the Latin character of the key's place: for a key whose character is not
// Latin at all (Arabic, Greek, Russian letters), and for a letter's place that Shift turned
// into another character (Shift+C is "}" on the Arabic layout; Shift+1 stays "!", as on a
// Latin layout).
char32_t commandChar(const QKeyEvent& e) {
  char32_t c = plainChar(e);
  if (isLatinKey(c)) return c;
  char32_t place = latinAt(e.nativeScanCode());
  if (place == 0) return c;
  if (c == 0 || c > 0x7E) return place;
  if (shift(e) && place >= U'a' && place <= U'z') return place;
  return c;
}

// The top-level widget a key event was sent to, found through its native window when the
// event reaches the window before any widget.
const QWidget* windowOf(QObject* watched, const PanelWindows& windows) {
  if (watched->isWidgetType()) return static_cast<QWidget*>(watched)->window();
  if (watched->isWindowType()) {
    auto* window = static_cast<QWindow*>(watched);
    for (const QWidget* w : {windows.panelWindow(), windows.previewWindow()}) {
      if (w && w->windowHandle() == window) return w;
    }
  }
  return nullptr;
}

}  // namespace

KeyMap::KeyMap(PanelWindows& windows, ItemActions& actions, QObject* parent)
    : QObject(parent), windows_(windows), actions_(actions), model_(actions.model()) {}

bool KeyMap::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const QWidget* window = windowOf(watched, windows_);
  if (!window) return false;
  return handle(*static_cast<QKeyEvent*>(event), window);
}

bool KeyMap::handle(const QKeyEvent& event, const QWidget* window) {
  if (!window) return false;
  const QWidget* preview = windows_.previewWindow();
  if (preview && preview->isVisible() && window == preview) return previewKey(event);
  if (!windows_.panelWindow() || window != windows_.panelWindow()) return false;
  return panelKey(event);
}

bool KeyMap::previewKey(const QKeyEvent& event) {
  int key = event.key();
  bool close = key == Qt::Key_Space || key == Qt::Key_Escape ||
               (command(event) && !shift(event) && commandChar(event) == U'y');
  if (close) {
    windows_.closePreview();
    return true;
  }
  if (key == Qt::Key_Down || key == Qt::Key_Up) {
    model_.move(key == Qt::Key_Down ? 1 : -1);
    windows_.previewSelection();
    return true;
  }
  return false;
}

bool KeyMap::panelKey(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      actions_.activate(command(event));
      return true;
    case Qt::Key_Tab:
      model_.cycleChip(!shift(event));
      return true;
    case Qt::Key_Backtab:  // Shift-Tab as the keyboard reports it
      model_.cycleChip(false);
      return true;
    case Qt::Key_Escape:
      if (!model_.query().empty()) {
        model_.setQuery("");
      } else if (!model_.chips().empty()) {
        model_.setChips({});
      } else {
        windows_.hide();
      }
      return true;
    case Qt::Key_PageUp:
      model_.move(-kPageRows);
      return true;
    case Qt::Key_PageDown:
      model_.move(kPageRows);
      return true;
    case Qt::Key_Down:
      model_.move(1);
      return true;
    case Qt::Key_Up:
      model_.move(-1);
      return true;
    default:
      return commandKey(event);
  }
}

bool KeyMap::commandKey(const QKeyEvent& event) {
  if (!command(event)) return false;
  char32_t c = commandChar(event);
  if (c == 0) return false;
  switch (c) {
    case U'y':
      actions_.togglePreview();
      return true;
    case U',':
      windows_.openSettings();
      return true;
    case U'p':
      actions_.togglePin();
      return true;
    case U'w':
      windows_.hide();
      return true;
    case U'f':
      model_.requestFocus();
      return true;
    case U'c':
      if (!shift(event)) return false;  // the search field copies its selected text
      actions_.copySelectedPath();
      return true;
    case U'o':
      actions_.activate(false);
      return true;
    case U'r':
      actions_.activate(true);
      return true;
    default:
      if (c >= U'1' && c <= U'9') {
        model_.pickScope(int(c - U'0'));
        return true;
      }
      return false;
  }
}

}  // namespace qvn

#pragma once
// What the settings window shows: the language root around the settings view, so that a
// language switch builds the form anew in the other language and direction, with a fresh
// settings state.

#include "shell/SettingsState.h"
#include "views/SettingsView.h"

class QWidget;

namespace qvn {

class Lang;
class Signals;

namespace SettingsContent {

// A new tree for the settings window; `lang` and `observed` must outlive it.
QWidget* make(Lang& lang, Signals& observed, SettingsState::Services services,
              SettingsView::FolderChooser chooser = {});

}  // namespace SettingsContent
}  // namespace qvn

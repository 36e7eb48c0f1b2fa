/*
 * Wraps the settings view in a LangRoot, whose factory keeps copies of the services and chooser
 * for later builds.
 */
#include "views/SettingsContent.h"

#include "views/LangRoot.h"

namespace qvn {

QWidget* SettingsContent::make(Lang& lang, Signals& observed, SettingsState::Services services,
                               SettingsView::FolderChooser chooser) {
  return new LangRoot(lang, observed, [&lang, services, chooser] { return new SettingsView(services, lang, chooser); });
}

}  // namespace qvn

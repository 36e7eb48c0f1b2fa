#pragma once
// What the search panel shows: the language root around the search view, with the views built
// so far placed in it (the chip bar, the home list, the results list and the footer).

#include <functional>

class QWidget;

namespace qvn {

class FolderTracker;
class IndexStatus;
class ItemActions;
class Lang;
class Signals;

namespace PanelContent {

// A new tree for the panel over the actions' search model; every reference must outlive it.
// `openSettings` runs when the settings button is pressed.
QWidget* make(ItemActions& actions, FolderTracker& tracker, IndexStatus& status, Signals& observed, Lang& lang,
              std::function<void()> openSettings);

}  // namespace PanelContent
}  // namespace qvn

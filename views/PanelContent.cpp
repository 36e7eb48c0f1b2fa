/*
 * Wires the panel's views together inside a factory that LangRoot runs at once and again after
 * each language switch. The factory therefore keeps references to the long-lived objects and its
 * own copy of openSettings. The returned root has no parent, so the caller has to give it one or
 * delete it.
 */
#include "views/PanelContent.h"

#include <QObject>

#include "shell/ItemActions.h"
#include "views/ChipBar.h"
#include "views/Footer.h"
#include "views/HomeList.h"
#include "views/LangRoot.h"
#include "views/PreviewPane.h"
#include "views/ResultsList.h"
#include "views/SearchView.h"

namespace qvn {

QWidget* PanelContent::make(ItemActions& actions, FolderTracker& tracker, IndexStatus& status, Signals& observed,
                            Lang& lang, std::function<void()> openSettings) {
  return new LangRoot(lang, observed, [&actions, &tracker, &status, &observed, &lang, openSettings] {
    SearchModel& model = actions.model();
    auto* view = new SearchView(model, observed, lang);
    view->setChipBar(new ChipBar(model));
    view->setHomeList(new HomeList(model, actions, tracker, status, observed));
    view->setResultsList(new ResultsList(model, actions, status, observed));
    view->setPreviewPane(new PreviewPane(actions, observed, ItemPreview::sharedSource()));
    view->setFooter(new Footer(model, status, observed));
    // An empty function is not connected. With the view as context, the connection goes when that
    // view is destroyed.
    if (openSettings) QObject::connect(view, &SearchView::settingsRequested, view, openSettings);
    return view;
  });
}

}  // namespace qvn

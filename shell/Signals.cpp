/*
 * Subscribes to two services and four named notifications and turns each callback into a Qt signal
 * without arguments, so a receiver has to read the new state itself. The callbacks capture the
 * bare object pointer; the tokens kept here let the destructor end the subscriptions before the
 * object is gone.
 */
#include "shell/Signals.h"

#include "engine/IndexStatus.h"
#include "engine/IndexStore.h"
#include "engine/Lang.h"
#include "history/FolderTracker.h"
#include "platform/Notify.h"
#include "platform/SaveTrouble.h"
#include "shell/HotKeys.h"

namespace qvn {

Signals& Signals::shared() {
  static Signals* instance = new Signals(IndexStatus::shared(), FolderTracker::shared());
  return *instance;
}

Signals::Signals(IndexStatus& status, FolderTracker& tracker, QObject* parent)
    : QObject(parent), status_(status), tracker_(tracker) {
  statusToken_ = status_.subscribe([this](IndexStatus::Change change) {
    // Every change other than `locations` is emitted as loadedChanged(), so a new kind of change
    // would need its own branch here.
    if (change == IndexStatus::Change::locations)
      emit locationsChanged();
    else
      emit loadedChanged();
  });
  trackerToken_ = tracker_.subscribe([this] { emit foldersChanged(); });
  notifyTokens_.push_back(Notify::observe(kIndexChangedNotification, [this] { emit indexChanged(); }));
  notifyTokens_.push_back(Notify::observe(kLanguageChangedNotification, [this] { emit languageChanged(); }));
  notifyTokens_.push_back(Notify::observe(kMainKeyChangedNotification, [this] { emit mainKeyChanged(); }));
  notifyTokens_.push_back(Notify::observe(SaveTrouble::kNotification, [this] { emit cannotSave(); }));
}

Signals::~Signals() {
  status_.unsubscribe(statusToken_);
  tracker_.unsubscribe(trackerToken_);
  for (std::uint64_t token : notifyTokens_) Notify::remove(token);
}

}  // namespace qvn

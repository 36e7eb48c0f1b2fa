#pragma once
// The one place where the observer lists of the engine and the history become Qt signals: the
// index status rows and loaded flag, the folder history's lists, and the named notifications
// "QuarvelinIndexChanged", "QuarvelinLanguageChanged", "QuarvelinMainKeyChanged" and
// "QuarvelinCannotSave". Views and
// the search model connect to these signals and redraw from the one that carries what they show.
//
// Lives on the main thread, like the services it watches; it must not outlive them. Stops
// observing when destroyed.

#include <QObject>

#include <cstdint>
#include <vector>

namespace qvn {

class FolderTracker;
class IndexStatus;

class Signals final : public QObject {
  Q_OBJECT

 public:
  // The program's signals over IndexStatus::shared() and FolderTracker::shared(); created on
  // first use on the main thread and never destroyed.
  static Signals& shared();

  Signals(IndexStatus& status, FolderTracker& tracker, QObject* parent = nullptr);
  ~Signals() override;

  IndexStatus& status() const { return status_; }
  FolderTracker& tracker() const { return tracker_; }

 signals:
  // IndexStatus: the place rows were assigned.
  void locationsChanged();
  // IndexStatus: the saved indexes have been loaded.
  void loadedChanged();
  // FolderTracker: one of its published lists or its switch was assigned.
  void foldersChanged();
  // "QuarvelinIndexChanged": the index changed a moment ago.
  void indexChanged();
  // "QuarvelinLanguageChanged": the interface language changed.
  void languageChanged();
  // "QuarvelinMainKeyChanged": the desktop refused the main hot key after it was asked for it.
  void mainKeyChanged();
  // "QuarvelinCannotSave": a stored file could not be written (SaveTrouble::take() says where).
  void cannotSave();

 private:
  IndexStatus& status_;
  FolderTracker& tracker_;
  std::uint64_t statusToken_ = 0;
  std::uint64_t trackerToken_ = 0;
  std::vector<std::uint64_t> notifyTokens_;
};

}  // namespace qvn

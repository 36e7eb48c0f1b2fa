#pragma once
// The folder history: every visit of a folder (opened through the program, seen in the file
// manager, taken from the recent-documents lists), and what is derived from the visits: three
// lists for the home list and the status menu (pinned, frequent, recent) and the folder scores
// the search ranks its recent-folders section by. The user pins, orders pins, hides folders and
// clears the history here. Stored in the support folder's "folders.json" (FoldersFile).
//
// One instance for the program, FolderTracker::shared(), used on the main loop only; times come
// from MainLoop::main().wallNow(), delays from the main loop. No operation reports an error.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "history/FolderStat.h"
#include "platform/Cancel.h"

namespace qvn {

class FolderTracker {
 public:
  // One visit of a folder; also the element of the stored file.
  struct Visit {
    std::string path;  // absolute folder path, no trailing "/"
    double t = 0;      // seconds since 1970
    bool operator==(const Visit&) const = default;
  };

  // The content of "folders.json" (see FoldersFile).
  struct Saved {
    std::vector<Visit> visits;
    std::vector<std::string> pinned;
    std::vector<std::string> hidden;
    std::map<std::string, std::vector<std::string>> seenDocs;
    bool seeded = false;
    bool operator==(const Saved&) const = default;
  };

  // Path to (visit count, score): the folder scores of a search request.
  using ScoreTable = std::unordered_map<std::string, std::pair<int, double>>;
  using Observer = std::function<void()>;

  // The half-life of a visit's weight: 14 days.
  static constexpr double halfLife = 1209600;
  // Visits of one folder closer together than this merge into one.
  static constexpr double mergeWindow = 300;
  // The most visits kept after any recording.
  static constexpr std::size_t maxVisits = 5000;
  static constexpr std::size_t maxFrequent = 10;
  static constexpr std::size_t maxRecent = 15;
  // Added to a pinned folder's score in the score table.
  static constexpr double pinBonus = 5;
  // Delay from the first change of a burst to its save.
  static constexpr double saveDelay = 3;
  // Interval of the recent-documents reading.
  static constexpr double docsInterval = 90;
  // Interval of the file manager poll.
  static constexpr double pollInterval = 2;
  // The poll asks the file manager only while the user's last input is at most this old.
  static constexpr double idleLimit = 60;
  // Spacing of the past visits filled in from the file manager's recent folders (entry n at
  // now - n * 600 s) and from a first reading of the recent documents (n * 3600 s).
  static constexpr double seedSpacing = 600;
  static constexpr double docsSpacing = 3600;

  // The folder of the file manager's front window, or nothing; called on the main loop.
  using FolderCompletion = std::function<void(std::optional<std::string>)>;

  // What the tracker learns from outside the history. The program uses systemSources();
  // tests give their own.
  struct Sources {
    // Whether the file manager is the frontmost application (asked again at every
    // application activation and every change of the file manager's open windows).
    std::function<bool()> fileManagerInFront;
    // Seconds since the user's last keyboard or mouse input.
    std::function<double()> idleSeconds;
    // Asks the file manager which folder its front window shows; the completion runs later,
    // on the main loop, exactly once.
    std::function<void(FolderCompletion)> frontFolder;
    // Runs a piece of work off the main loop (the recent-documents reading).
    std::function<void(std::function<void()>)> background;
    // Starts the source of the application-activation notification.
    std::function<void()> watchActivations;
  };
  // The X11 active window, the screen-saver idle time, FileManagerBridge::frontFolder, the global
  // utility queue and the X11 watcher; where the frontmost application cannot be known
  // (Wayland), the file manager's published windows stand for it being in front.
  static Sources systemSources();

  // The program's tracker, created on first use (needs the main loop) and never destroyed.
  static FolderTracker& shared();

  // A fresh, empty tracker; `trackFileManager` from the user default "trackFinder" (true when it
  // holds no Bool). The program uses shared(); tests make their own.
  FolderTracker();
  // The same, learning from `sources`; a missing member acts as nothing there (no file manager
  // in front, the user active, no front folder, the work run in place, no notification).
  explicit FolderTracker(Sources sources);
  // Stops the timers, the pending save and the observers this tracker installed.
  ~FolderTracker();
  FolderTracker(const FolderTracker&) = delete;
  FolderTracker& operator=(const FolderTracker&) = delete;

  // Published lists and switch. The change signal fires once for every assignment of any of
  // them, also when the value did not change, right after the new value is in place.
  const std::vector<FolderStat>& recent() const { return recent_; }
  const std::vector<FolderStat>& frequent() const { return frequent_; }
  const std::vector<FolderStat>& pinnedStats() const { return pinnedStats_; }
  bool trackFileManager() const { return trackFileManager_; }
  // Publishes, stores the user default "trackFinder", then starts or stops the file-manager
  // poll; all of it at every call, also when the value does not change.
  void setTrackFileManager(bool value);

  // Pinned folder paths in the user's order; changed only by pin, unpin and movePin.
  const std::vector<std::string>& pinned() const { return pinned_; }

  // The change signal. Observers run on the main loop; the token is for unsubscribe().
  std::uint64_t subscribe(Observer observer);
  void unsubscribe(std::uint64_t token);

  // Records a visit of `path` at `t` (seconds since 1970). One trailing "/" is dropped; a path
  // that is not worth keeping is ignored. A visit less than 300 s after the folder's last
  // visit (or earlier than it) merges into that one and keeps the later time. At most 5000
  // visits are kept: the earliest recorded go first. A visit brings a hidden folder back.
  void record(std::string_view path, double t);
  // Appends to the pins; nothing at all when already pinned.
  void pin(const std::string& path);
  // Removes every equal pin; recomputes and saves also when it was not pinned.
  void unpin(const std::string& path);
  // Swaps the first equal pin with the one `by` places away (clamped to the list); nothing at
  // all when the path is not pinned.
  void movePin(const std::string& path, int by);
  // Leaves the path out of the frequent and recent lists until its next visit.
  void hide(const std::string& path);
  // Empties the visits and the hidden folders; keeps the pins and what the learning sources
  // remember (seen documents, the one-time import).
  void clearHistory();

  // Every visited path with its visit count and decayed score (hidden folders included), plus
  // 5 on the score of each pin (count 0, score 5 for a pin never visited).
  ScoreTable scoreTable() const;

  // The translated "Home" for the home folder, else the folder's name as the file manager
  // shows it (its last component; "/" for the root).
  static std::string displayName(std::string_view path);
  // The containing folders, joined by " › ": home shows as the translated "Home", a volume as
  // its name, cloud folders under their service's name. Empty for home and for the root.
  static std::string crumbs(std::string_view path);

  // Loads "folders.json", runs the learning sources once, computes the lists and installs the
  // observers and the recent-documents timer. Once per process, on the main loop.
  void start();
  // Writes "folders.json" now (whole and atomically); a failure leaves the old file.
  void save();

  // The document paths of one recent-documents list file (a keyed archive whose "$objects"
  // hold bookmark data), distinct, in first-seen order. Empty when the file cannot be read or
  // is no keyed archive. Callable from any thread.
  static std::vector<std::string> sflPaths(const std::string& file);
  // The folder that holds the recent-documents list files.
  static std::string recentDocumentsFolder();

 private:
  bool worthKeeping(std::string_view path) const;
  void recompute();
  void scheduleSave();
  void publish();
  // A change of the history: rebuild the lists, then save a little later.
  void changed();
  Saved snapshot() const;

  // Learning sources: following the file manager's front window, the file manager's own
  // recent folders, and the recent-documents lists.
  bool fileManagerInFront() const;
  void updatePolling();
  void poll();
  void pollAnswered(std::optional<std::string> path);
  void seedFromFinder();
  void readRecentDocuments(bool first);
  // Records the folders of the documents new to each list (`folders` names, per list, the
  // documents that are folders themselves), then keeps the lists as the seen documents.
  void recordDocuments(bool first, const std::map<std::string, std::vector<std::string>>& seen,
                       std::map<std::string, std::vector<std::string>> lists,
                       const std::map<std::string, std::set<std::string>>& folders);

  // Shared with work on other threads and with late completions: whether this tracker is
  // still there to take their results.
  struct Life;

  std::vector<FolderStat> recent_;
  std::vector<FolderStat> frequent_;
  std::vector<FolderStat> pinnedStats_;
  bool trackFileManager_ = true;
  std::vector<std::string> pinned_;
  std::vector<Visit> visits_;
  std::set<std::string, std::less<>> hidden_;
  std::map<std::string, std::vector<std::string>> seenDocs_;
  bool seeded_ = false;
  std::optional<Cancellable> pollTimer_;
  std::optional<Cancellable> docsTimer_;
  // The poll: the front folder of the last answer, how many answers in a row saw it again,
  // and whether a question is out.
  std::optional<std::string> lastSeen_;
  int seenCount_ = 0;
  bool polling_ = false;
  bool saveScheduled_ = false;

  Sources sources_;
  std::shared_ptr<Life> life_;

  Cancellable pendingSave_;
  std::vector<std::uint64_t> notifyTokens_;
  std::uint64_t nextObserver_ = 1;
  std::vector<std::pair<std::uint64_t, Observer>> observers_;
};

}  // namespace qvn

#pragma once
// The snapshot mode: lays the search panel out in a window nobody sees, with a given query,
// chips, scope, language and appearance, renders it into a PNG file, prints one summary line
// and ends the process.
//
//   quarvelin --snapshot OUT.png [QUERY] [/PLACE...] [--chip VALUE] [--select N]
//                        [--visit FOLDER]... [--scope SAVED] [--dark] [--ar | --en]
//
// Arguments are read from the first; an option takes the argument after it as its value, and
// an option with nothing after it is read as a positional argument. The first positional
// argument is the PNG path; after it, the first one not beginning with "/" is the query and
// every other one a place (also any unknown "--word"). "--chip" takes the chip Chip::named()
// gives (none for a value that names nothing; repeated, each adds its chip); "--select" a
// decimal integer with an optional sign (anything else is 0: no move); "--visit" is
// repeatable; "--ar"/"--en" switch the language without storing it. A later "--select",
// "--scope", "--ar" or "--en" wins over an earlier one.
//
// The run: the places are exactly the given ones (the stored place list is neither read nor
// written), the visits are recorded in a folder history that was never loaded, and the panel's
// view tree is laid out in a borderless 980 × 620 window far off screen. A 0.5 s timer then
// applies the query once the saved indexes are loaded, no place is scanning and more than
// 1.5 s have passed since the start; moves the selection once, at least 1 s after that, when
// asked for and there are rows; and at least 4 s after the query renders: a grey ground (white
// level 0.17 dark, 0.97 light) with the view tree over it, at the window's device pixel ratio.
// The PNG is written as it is (a failed write is reported on standard error and changes
// nothing else), then "wrote OUT; rows R; total T" goes to standard output and the process
// ends with status 0; with no view to render, or no image or PNG to be had, with status 1.
//
// Main thread only. The program calls isolate() before it creates anything, so that nothing
// of the run reaches the user's stored files.

#include <QPointer>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/Chip.h"
#include "platform/Cancel.h"

class QWidget;

namespace qvn {

class FolderTracker;
class IndexStatus;
class IndexStore;
class MainLoop;
class SearchModel;

class SnapshotDelegate {
 public:
  // What the arguments ask for.
  struct Arguments {
    std::string out;                   // the PNG path
    std::string query;                 // the text typed
    std::set<Chip> chips;              // switched on
    std::int64_t select = 0;           // rows the selection moves down, once
    std::vector<std::string> visits;   // folders recorded as visited, the first the latest
    std::vector<std::string> roots;    // the places indexed
    bool dark = false;                 // dark appearance
    std::optional<std::string> scope;  // a scope in its saved form
    std::optional<bool> ar;            // the language asked for (Arabic when true)
    bool operator==(const Arguments&) const = default;
  };

  // What the mode drives. Every reference must outlive the delegate.
  struct Services {
    IndexStore& store;
    IndexStatus& status;
    FolderTracker& tracker;
    SearchModel& model;
    MainLoop& loop;
    // Applies the dark or the light appearance and builds the panel's view tree; nullptr when
    // there is none.
    std::function<QWidget*(bool dark)> content;
    // Ends the process with the status.
    std::function<void(int status)> exit;
    // Where the summary line goes.
    std::ostream& out;
  };

  // Timing, in seconds.
  static constexpr double kTick = 0.5;
  static constexpr double kSettle = 1.5;      // the query waits longer than this after the start
  static constexpr double kSelectAfter = 1;   // the selection moves this long after the query
  static constexpr double kRenderAfter = 4;   // the render waits this long after the query
  // A busy machine may take longer than those times: the query waits for every place's first
  // scan, and the selection and the render for the query's result, each up to this long.
  static constexpr double kResultWait = 60;
  // A tick that comes this much early still counts as the one the waits above end on: the
  // ticks are 0.5 s apart, and a timer a millisecond early must not add half a second.
  static constexpr double kSlack = 0.01;
  // The visits of the i-th folder (from 1): now - i * kFirstVisit, then now - i * kSecondVisit.
  static constexpr double kFirstVisit = 7200;
  static constexpr double kSecondVisit = 3600;
  // The window: the panel's default size.
  static constexpr int kWidth = 980;
  static constexpr int kHeight = 620;
  // White levels of the ground.
  static constexpr double kDarkGround = 0.17;
  static constexpr double kLightGround = 0.97;

  static Arguments read(const std::vector<std::string>& args);

  // For the program, before the application or any service exists: the support folder (index
  // files, folder history) becomes a new temporary folder of its own, the user defaults are
  // only read from then on, and Qt draws on its offscreen platform, so the run needs no
  // display and leaves the user's files as they were. Returns that folder, which
  // removeIsolation() removes; "" when none could be made (the support folder is then
  // unchanged, and the mode must not run).
  static std::string isolate();
  static void removeIsolation(const std::string& folder);

  // Reads `args` (the arguments after "--snapshot"); "--ar" or "--en" switches the language
  // now, without storing it. The start of the mode is now.
  SnapshotDelegate(const std::vector<std::string>& args, Services services);
  // Stops the timer and closes the window.
  ~SnapshotDelegate();
  SnapshotDelegate(const SnapshotDelegate&) = delete;
  SnapshotDelegate& operator=(const SnapshotDelegate&) = delete;

  // Fixes and starts the index, records the visits, builds and shows the window and starts
  // the timer.
  void didFinishLaunching();
  // Renders the window's content into the PNG and prints the summary; the status to end with.
  int render();

  const Arguments& arguments() const { return args_; }
  // The off-screen window, once launched.
  QWidget* window() const { return window_; }
  // When the query was applied (the main loop's clock), once it was.
  const std::optional<double>& queried() const { return queried_; }

 private:
  void tick();

  Services services_;
  Arguments args_;
  QPointer<QWidget> window_;
  QPointer<QWidget> content_;
  double started_;
  std::optional<double> queried_;
  Cancellable timer_;
  // The timer holds this weakly; reset first thing in the destructor.
  std::shared_ptr<SnapshotDelegate*> life_;
};

}  // namespace qvn

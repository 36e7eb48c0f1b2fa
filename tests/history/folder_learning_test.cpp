// How the folder history learns folders: the file manager's front window (polled every 2 s,
// recorded at the second sighting in a row), the file manager's recent folders (imported once)
// and the recent-documents lists (read at start and every 90 s). Everything runs on the manual
// main loop; the file manager and the background work are played by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/FolderTracker.h"
#include "history/FoldersFile.h"
#include "platform/AppPreferences.h"
#include "platform/AtomicFile.h"
#include "platform/Defaults.h"
#include "platform/FileManagerWindows.h"
#include "platform/FrontApp.h"
#include "platform/ManualLoop.h"
#include "platform/Notify.h"
#include "platform/Paths.h"
#include "platform/Queue.h"
#include "platform/RecentlyUsed.h"
#include "tests/support/PlistBytes.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using test::BookmarkWriter;
using test::BplistWriter;
using Lists = std::map<std::string, std::vector<std::string>>;

// The manual loop's clock starts at this instant, so expected times are written as offsets from
// it, such as kT0 + 2 after one poll interval. Whole-second offsets at this size are exact in a
// double, which is why the tests can compare times with EXPECT_EQ.
constexpr double kT0 = 1.7e9;
constexpr double kHour = 3600;

// ---- Fixture files -------------------------------------------------------------------------

std::vector<std::string> components(const std::string& path) {
  // Empty pieces are dropped, so the leading slash, a doubled one and a trailing one add nothing:
  // "/srv//A/" gives "srv" and "A", and "/" gives an empty list.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    // After the last piece this steps one past the end of the string, which ends the loop.
    i = j + 1;
  }
  return out;
}

std::string bookmark(const std::string& path) { return BookmarkWriter::forPath(components(path)); }

// One element of a recent-documents archive's "$objects".
struct Obj {
  // The shape the value takes in the archive: the bytes as a data object, a dictionary holding
  // them under "NS.data", the same dictionary with text where data belongs, plain text, or a
  // number. For `number` the bytes are ignored and a fixed integer is written.
  enum Kind { data, wrapped, wrappedText, text, number } kind;
  std::string bytes;
};
Obj doc(const std::string& path) { return {Obj::data, bookmark(path)}; }
Obj wrappedDoc(const std::string& path) { return {Obj::wrapped, bookmark(path)}; }
Obj rawData(std::string bytes) { return {Obj::data, std::move(bytes)}; }

// A keyed archive as the recent-documents lists are stored: "$null" first, then `objects`.
std::string archive(const std::vector<Obj>& objects) {
  BplistWriter w;
  // "$null" takes index 0, so the first caller's object sits at index 1, which is what the "root"
  // reference below names. With no objects that reference points at nothing in the array, and the
  // archive is still written.
  std::vector<BplistWriter::Ref> refs = {w.ascii("$null")};
  for (const Obj& o : objects) {
    switch (o.kind) {
      case Obj::data: refs.push_back(w.data(o.bytes)); break;
      case Obj::wrapped: refs.push_back(w.dict({{w.ascii("NS.data"), w.data(o.bytes)}})); break;
      case Obj::wrappedText: refs.push_back(w.dict({{w.ascii("NS.data"), w.ascii(o.bytes)}})); break;
      case Obj::text: refs.push_back(w.ascii(o.bytes)); break;
      case Obj::number: refs.push_back(w.integer(42)); break;
    }
  }
  auto objectsArray = w.array(refs);
  auto top = w.dict({{w.ascii("$archiver"), w.ascii("NSKeyedArchiver")},
                     {w.ascii("$version"), w.integer(100000)},
                     {w.ascii("$top"), w.dict({{w.ascii("root"), w.uid(1)}})},
                     {w.ascii("$objects"), objectsArray}});
  return w.finish(top);
}

std::string archiveOf(const std::vector<std::string>& paths) {
  std::vector<Obj> objs;
  for (const std::string& p : paths) objs.push_back(doc(p));
  return archive(objs);
}

// One entry of the file manager's recent folders.
struct FileManagerEntry {
  // `folder` is the one well-formed kind, with a name and an encoded bookmark. The others lack the
  // bookmark, lack every key, store the bookmark as text, or store `value` unchanged as the
  // bookmark bytes so that a test can hand in damaged ones.
  enum Kind { folder, noBookmark, empty, bookmarkAsText, rawBookmark } kind;
  std::string value;  // the folder path, or the raw bookmark bytes
};

std::string finderPrefs(const std::vector<FileManagerEntry>& entries) {
  BplistWriter w;
  std::vector<BplistWriter::Ref> refs;
  for (const FileManagerEntry& e : entries) {
    switch (e.kind) {
      case FileManagerEntry::folder:
        refs.push_back(w.dict({{w.ascii("name"), w.ascii("x")}, {w.ascii("file-bookmark"), w.data(bookmark(e.value))}}));
        break;
      case FileManagerEntry::noBookmark: refs.push_back(w.dict({{w.ascii("name"), w.ascii(e.value)}})); break;
      case FileManagerEntry::empty: refs.push_back(w.dict({})); break;
      case FileManagerEntry::bookmarkAsText:
        refs.push_back(w.dict({{w.ascii("file-bookmark"), w.ascii(e.value)}}));
        break;
      case FileManagerEntry::rawBookmark: refs.push_back(w.dict({{w.ascii("file-bookmark"), w.data(e.value)}})); break;
    }
  }
  auto list = w.array(refs);
  // An unrelated setting stands beside the list, so the reader has to find the folders by their
  // key and not by their position.
  auto top = w.dict({{w.ascii("FXPreferredViewStyle"), w.ascii("Nlsv")}, {w.ascii("FXRecentFolders"), list}});
  return w.finish(top);
}

// Standard base64 with padding, for the data elements of the XML property lists. Three bytes
// become four characters; a rest of one or two bytes is padded, so "M" gives "TQ==" and "Ma" gives
// "TWE=".
std::string base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The test adds to `i` instead of subtracting from the size, since the size is unsigned and
  // would wrap for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Each byte goes through unsigned char first. A plain char of 0x80 or more may be negative,
    // and its sign bits would overwrite the neighbouring bytes of the group.
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 3; k >= 0; --k) out += abc[(v >> (6 * k)) & 63];
  }
  if (i < bytes.size()) {
    // One or two bytes are left here. They fill the high end of the 24-bit group and the missing
    // ones count as zero; the third character carries data when there are two bytes and is padding
    // when there is one.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A recently-used.xbel with the given files and their modification times (seconds since 1970).
std::string xbel(const std::vector<std::pair<std::string, std::string>>& files) {
  // Paths go into the href unchanged, so the caller has to percent-encode them, as in "c%20d.txt".
  // No MIME type is written; the tests expect these entries to count as documents, whose parent
  // folder is the one visited.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n";
  for (const auto& [path, modified] : files)
    out += "  <bookmark href=\"file://" + path + "\" added=\"" + modified + "\" modified=\"" + modified + "\"/>\n";
  return out + "</xbel>\n";
}

// One bookmark of a recently-used.xbel as GLib writes it: `href` as it stands in the file
// (percent-encoded), its time, and the MIME type of what it names.
struct GlibBookmark {
  // Neither this nor the other fields are escaped on writing, so they must already be valid inside
  // an XML attribute.
  std::string href;
  std::string modified;
  std::string mimeType;
};

std::string glibXbel(const std::vector<GlibBookmark>& bookmarks) {
  // One time serves for added, modified, visited and the application's own stamp, so a test's
  // expected order does not depend on which of them is read. The MIME type is what tells a folder
  // ("inode/directory") from a document.
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\"\n"
      "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
      "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n>\n";
  for (const GlibBookmark& b : bookmarks) {
    out += "  <bookmark href=\"" + b.href + "\" added=\"" + b.modified + "\" modified=\"" + b.modified +
           "\" visited=\"" + b.modified + "\">\n"
           "    <info>\n      <metadata owner=\"http://freedesktop.org\">\n"
           "        <mime:mime-type type=\"" + b.mimeType + "\"/>\n"
           "        <bookmark:applications>\n"
           "          <bookmark:application name=\"Firefox\" exec=\"&apos;firefox %u&apos;\" modified=\"" +
           b.modified + "\" count=\"1\"/>\n"
           "        </bookmark:applications>\n      </metadata>\n    </info>\n  </bookmark>\n";
  }
  return out + "</xbel>\n";
}

// ---- Fixture -------------------------------------------------------------------------------

class LearningTest : public ::testing::Test {
 protected:
  // Gives each test an empty history, no file manager preferences, no lists and default settings.
  // It deletes the whole Library folder under Paths::home(), so the tests must run with a home
  // directory set aside for them.
  void SetUp() override {
    MainLoop::setMain(&loop_);
    std::error_code ec;
    for (const std::string& p : {Paths::supportDir(), Paths::home() + "/Library", RecentlyUsed::defaultFile()})
      fs::remove_all(p, ec);
    fs::create_directories(Paths::supportDir());
    fs::remove(Defaults::path(), ec);
    // The reload has to follow the removal of the file; otherwise settings changed by an earlier
    // test, such as "trackFinder", could stay in memory.
    Defaults::reload();
  }
  // The tracker goes while its main loop is still installed. The loop is then uninstalled because
  // it is a member of the fixture and would leave a dangling pointer behind.
  void TearDown() override {
    tracker_.reset();
    MainLoop::setMain(nullptr);
  }

  // Nothing here answers or runs by itself. Questions about the front folder and background
  // readings are queued until the test releases them, so it can decide what happens between asking
  // and answering. The lambdas capture the fixture, which must outlive the tracker.
  FolderTracker::Sources sources() {
    FolderTracker::Sources s;
    s.fileManagerInFront = [this] { return front_; };
    s.idleSeconds = [this] { return idle_; };
    s.frontFolder = [this](FolderTracker::FolderCompletion done) { questions_.push_back(std::move(done)); };
    s.background = [this](std::function<void()> work) { readings_.push_back(std::move(work)); };
    s.watchActivations = [this] { ++watchCalls_; };
    return s;
  }

  // Builds the tracker at first use, so a test can first write the history file, the lists and the
  // settings it is to find. After tracker_.reset() the next call builds a new one over the same
  // files, which is how a restart of the program is played.
  FolderTracker& tracker() {
    if (!tracker_) {
      tracker_ = std::make_unique<FolderTracker>(sources());
      tracker_->subscribe([this] { ++signals_; });
    }
    return *tracker_;
  }
  FolderTracker& started() {
    FolderTracker& t = tracker();
    t.start();
    return t;
  }

  // The file manager answers the oldest open question.
  void answer(std::optional<std::string> path) {
    // A failed ASSERT leaves this helper but not the calling test, so the tests also check
    // questions_.size() themselves where the number of questions matters.
    ASSERT_FALSE(questions_.empty()) << "no question was asked";
    // The completion is taken out of the queue before it is called, so a question asked during the
    // call is appended to a queue that is already consistent.
    FolderTracker::FolderCompletion done = std::move(questions_.front());
    questions_.erase(questions_.begin());
    done(std::move(path));
  }
  // Whether the change signal fired since the last call (a visit was recorded).
  bool recorded() {
    // Reading the answer also resets it. Several tests call this once and ignore the result, to
    // discard signals from the start before they look at one particular answer.
    bool fired = signals_ > 0;
    signals_ = 0;
    return fired;
  }
  // Finishes the readings started so far, in order, and lets their results in.
  void runReadings() {
    // The batch is moved out first, so a reading started while these run waits for the next call.
    std::vector<std::function<void()>> readings = std::move(readings_);
    readings_.clear();
    for (auto& r : readings) r();
    // Running a reading does not change the history yet: its result is posted to the main loop and
    // takes effect here.
    loop_.runPending();
  }

  static std::string listPath(const std::string& name) { return FolderTracker::recentDocumentsFolder() + "/" + name; }
  // The extension decides whether a file in this folder counts as a list: .sfl2, .sfl3 and .sfl4
  // are used as lists below, while a .txt file with the same content is expected to be ignored.
  static void writeList(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(AtomicFile::write(listPath(name), bytes));
  }
  static void writeFile(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(AtomicFile::write(path, bytes));
  }
  static std::string finderPrefsFile() { return AppPreferences::file("com.apple.finder"); }

  // Plays the history left by an earlier run, so it has to come before the tracker is started.
  static void writeSaved(const FolderTracker::Saved& saved) {
    ASSERT_TRUE(AtomicFile::write(FoldersFile::path(), FoldersFile::encode(saved)));
  }
  // Reads back what really reached the disk, so the checks built on it cover encoding and decoding
  // as well as the tracker's state. It forces a save, so it cannot show whether the tracker would
  // have saved by itself. The result is empty when the file is missing or does not decode.
  std::optional<FolderTracker::Saved> savedNow() {
    tracker().save();
    std::optional<std::string> bytes = AtomicFile::read(FoldersFile::path());
    if (!bytes) return std::nullopt;
    return FoldersFile::decode(*bytes);
  }

  // The listed entry of a folder in the recent or frequent list.
  std::optional<FolderStat> stat(const std::string& path) {
    // Returns a copy, so the result stays valid when the lists change later. The recent list is
    // searched first; a folder in neither list gives nothing.
    for (const auto* list : {&tracker().recent(), &tracker().frequent()})
      for (const FolderStat& s : *list)
        if (s.path == path) return s;
    return std::nullopt;
  }
  // Adds up the visits of all folders in the score table: two folders visited once and one folder
  // visited twice both give 2. Merged visits count once, which makes this the check for anything
  // recorded too often.
  std::size_t visitCount() {
    std::size_t n = 0;
    for (const auto& [path, entry] : tracker().scoreTable()) n += static_cast<std::size_t>(entry.first);
    return n;
  }

  // Declared first and therefore destroyed last, after the tracker and the queued work that may
  // refer to it.
  ManualLoop loop_{kT0};
  bool front_ = false;
  double idle_ = 0;
  int watchCalls_ = 0;
  // Completions of questions not yet answered, oldest first. They live in the fixture and not in
  // the tracker, so a test can answer one after the tracker is gone.
  std::vector<FolderTracker::FolderCompletion> questions_;
  std::vector<std::function<void()>> readings_;
  int signals_ = 0;
  std::unique_ptr<FolderTracker> tracker_;
};

// ---- The file manager's front window -------------------------------------------------------

TEST_F(LearningTest, FrontFolderIsRecordedAtItsSecondSighting) {
  front_ = true;
  FolderTracker& t = started();
  ASSERT_EQ(questions_.size(), 1u) << "the poll asks at once";
  // Discards whatever the start itself signalled, so the next check is about the answer alone.
  recorded();
  answer("/srv/A");
  EXPECT_FALSE(recorded());
  EXPECT_TRUE(t.recent().empty());

  loop_.advance(FolderTracker::pollInterval);
  ASSERT_EQ(questions_.size(), 1u);
  answer("/srv/A");
  EXPECT_TRUE(recorded());
  ASSERT_TRUE(stat("/srv/A"));
  // The visit carries the time of the second sighting, kT0 + 2, not that of the first at kT0.
  EXPECT_EQ(stat("/srv/A")->last, kT0 + 2);

  // Five more sightings bring the clock to kT0 + 12, yet the time and the number of visits stay as
  // they were.
  for (int i = 0; i < 5; ++i) {
    loop_.advance(FolderTracker::pollInterval);
    ASSERT_EQ(questions_.size(), 1u);
    answer("/srv/A");
  }
  EXPECT_FALSE(recorded()) << "not again while the window stays there";
  EXPECT_EQ(stat("/srv/A")->last, kT0 + 2);
  EXPECT_EQ(visitCount(), 1u);
}

struct SightingCase {
  // Becomes part of the test's name, so it may hold letters, digits and underscores and must be
  // unique within its table. The same holds for the other case tables.
  const char* name;
  std::vector<std::optional<std::string>> answers;  // one per poll, 2 s apart
  std::vector<bool> records;                        // whether that answer records a visit
};

class SightingTest : public LearningTest, public ::testing::WithParamInterface<SightingCase> {};

TEST_P(SightingTest, RecordsOnlyTheSecondSightingInARow) {
  const SightingCase& c = GetParam();
  ASSERT_EQ(c.answers.size(), c.records.size());
  front_ = true;
  started();
  recorded();
  for (std::size_t i = 0; i < c.answers.size(); ++i) {
    // The first question comes from the start itself, so the clock moves before the later polls
    // and not before the first.
    if (i > 0) loop_.advance(FolderTracker::pollInterval);
    ASSERT_EQ(questions_.size(), 1u) << "poll " << i;
    answer(c.answers[i]);
    EXPECT_EQ(recorded(), c.records[i]) << "poll " << i;
  }
}

const std::optional<std::string> kA = "/srv/A", kB = "/srv/B", kNil = std::nullopt;

// In "SwitchAndBack" A is recorded at its second sighting; B is seen once and restarts the count,
// so A needs two more sightings and is recorded again at the fifth poll. An answer without a
// folder also restarts it: A, none, A, A records at the fourth. A refused folder stays unrecorded
// however often it is seen.
INSTANTIATE_TEST_SUITE_P(
    Table, SightingTest,
    ::testing::Values(SightingCase{"SameFolder", {kA, kA, kA, kA}, {false, true, false, false}},
                      SightingCase{"SwitchAndBack", {kA, kA, kB, kA, kA}, {false, true, false, false, true}},
                      SightingCase{"NoWindowForgets", {kA, kNil, kA, kA}, {false, false, false, true}},
                      SightingCase{"NewFolder", {kA, kB, kB, kB}, {false, false, true, false}},
                      SightingCase{"NeverTwiceInARow", {kA, kB, kA, kB, kNil, kA}, {false, false, false, false, false, false}},
                      SightingCase{"RefusedFolder", {std::string("/srv/.git"), std::string("/srv/.git")}, {false, false}},
                      SightingCase{"TrailingSlashMerges", {std::string("/srv/C/"), std::string("/srv/C/")}, {false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LearningTest, LeavingTheFileManagerStopsThePollAndReturningRecordsAtOnce) {
  front_ = true;
  FolderTracker& t = started();
  EXPECT_EQ(watchCalls_, 1);
  answer("/srv/A");
  loop_.advance(2);
  answer("/srv/A");
  ASSERT_TRUE(recorded());

  // Changing the flag is not enough: the tracker looks at it again when the notification arrives.
  front_ = false;
  Notify::post(kAppActivatedNotification);
  loop_.advance(30);
  EXPECT_TRUE(questions_.empty()) << "no poll while another application is in front";

  front_ = true;
  Notify::post(kAppActivatedNotification);
  ASSERT_EQ(questions_.size(), 1u) << "the poll starts and asks at once";
  answer("/srv/A");
  // One sighting is enough here, although A had been recorded before the user left. Stopping the
  // poll keeps the folder last seen but lets it be recorded again, so each return counts as a
  // visit: kT0 + 2, then kT0 + 32.
  EXPECT_TRUE(recorded()) << "the folder last seen is recorded at the first poll after the return";
  EXPECT_EQ(stat("/srv/A")->last, kT0 + 32);

  // A second activation while polling changes nothing: still one question per 2 s.
  Notify::post(kAppActivatedNotification);
  // The repeated activation neither asks at once nor adds a second timer, which would show as
  // extra questions.
  EXPECT_TRUE(questions_.empty());
  loop_.advance(2);
  EXPECT_EQ(questions_.size(), 1u);
  (void)t;
}

TEST_F(LearningTest, ChangesOfTheFileManagersWindowsStartAndStopThePoll) {
  // Where no application is known to be in front, the file manager having windows open
  // stands for it; the tracker asks again whenever that changes.
  FolderTracker& t = started();
  // The file manager is not in front at the start, so the tracker is running but does not poll.
  EXPECT_TRUE(questions_.empty());
  front_ = true;
  Notify::post(kFileManagerWindowsNotification);
  ASSERT_EQ(questions_.size(), 1u) << "the poll starts and asks at once";
  answer("/srv/A");
  loop_.advance(2);
  answer("/srv/A");
  EXPECT_TRUE(recorded());
  front_ = false;
  Notify::post(kFileManagerWindowsNotification);
  loop_.advance(30);
  EXPECT_TRUE(questions_.empty());
  (void)t;
}

TEST_F(LearningTest, ActivationsBeforeStartAreNotObserved) {
  front_ = true;
  // Builds the tracker without starting it. Observing activations and asking the platform to watch
  // them both belong to start().
  tracker();
  Notify::post(kAppActivatedNotification);
  loop_.advance(10);
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(watchCalls_, 0);
}

TEST_F(LearningTest, IdleUserIsNotPolledAndThePollStateStays) {
  front_ = true;
  started();
  answer("/srv/A");  // lastSeen A, seen once

  // The limit is 60 s: at 61 the polls pass without a question, at exactly 60 they ask again.
  idle_ = 61;
  loop_.advance(2);
  loop_.advance(40);
  EXPECT_TRUE(questions_.empty()) << "no question while the user is idle";

  idle_ = 60;  // exactly 60 s still polls
  loop_.advance(2);
  ASSERT_EQ(questions_.size(), 1u);
  recorded();
  answer("/srv/A");
  // An idle pause is not an answer without a folder: the earlier sighting still counts, so this
  // second one records the visit. Forgetting it would take one more poll.
  EXPECT_TRUE(recorded()) << "A was still the folder last seen, seen once";
}

TEST_F(LearningTest, OneQuestionAtATime) {
  front_ = true;
  started();
  loop_.advance(2);
  loop_.advance(2);
  // Two poll intervals have passed and neither added a question. A slow file manager therefore
  // cannot pile up open questions.
  EXPECT_EQ(questions_.size(), 1u) << "polls skip while the question is open";
  answer("/srv/A");
  // The answer does not trigger a question for the polls that were skipped; the next one comes
  // with the next regular poll.
  EXPECT_TRUE(questions_.empty());
  loop_.advance(2);
  EXPECT_EQ(questions_.size(), 1u);
}

TEST_F(LearningTest, TheSwitchStartsAndStopsThePoll) {
  // Set before the tracker is built, as a setting left from an earlier run would be.
  Defaults::set("trackFinder", false);
  front_ = true;
  FolderTracker& t = started();
  loop_.advance(10);
  EXPECT_TRUE(questions_.empty());

  t.setTrackFileManager(true);
  ASSERT_EQ(questions_.size(), 1u) << "asks at once";
  answer("/srv/A");
  loop_.advance(2);
  ASSERT_EQ(questions_.size(), 1u);
  answer("/srv/A");

  t.setTrackFileManager(false);
  loop_.advance(20);
  EXPECT_TRUE(questions_.empty()) << "stopped at once";

  // Polling needs both the switch and the file manager in front. Here the switch goes on while the
  // second condition is missing, so no question follows and no poll timer remains.
  front_ = false;
  t.setTrackFileManager(true);
  loop_.advance(20);
  EXPECT_TRUE(questions_.empty()) << "the file manager is not in front";
  EXPECT_EQ(loop_.timerCount(), 1u) << "only the recent-documents timer is left";
}

TEST_F(LearningTest, AnswerAfterTheTrackerIsGoneIsDropped) {
  front_ = true;
  started();
  ASSERT_EQ(questions_.size(), 1u);
  tracker_.reset();
  // The completion is still held by the test and runs without its tracker. It must do nothing
  // then: no visit, and no history file after the loop has run on for ten seconds.
  answer("/srv/A");
  loop_.advance(10);
  EXPECT_FALSE(fs::exists(FoldersFile::path()));
}

// ---- The file manager's recent folders -----------------------------------------------------

TEST_F(LearningTest, RecentFoldersAreImportedAtSpacedTimes) {
  writeFile(finderPrefsFile(), finderPrefs({{FileManagerEntry::folder, "/srv/one"},
                                            {FileManagerEntry::noBookmark, "two"},
                                            {FileManagerEntry::folder, "/srv/three"}}));
  // The import is finished when start() returns, unlike the recent-documents readings, so the
  // checks follow without runReadings().
  started();
  ASSERT_TRUE(stat("/srv/one"));
  ASSERT_TRUE(stat("/srv/three"));
  // Entry n of the list is dated n times 600 s before the start. The second entry has no bookmark
  // but still takes its place, so the third folder gets 3 * 600 = 1800 s and not 1200.
  EXPECT_EQ(stat("/srv/one")->last, kT0 - 600);
  EXPECT_EQ(stat("/srv/three")->last, kT0 - 1800);
  EXPECT_EQ(visitCount(), 2u);
  EXPECT_TRUE(savedNow()->seeded);
}

TEST_F(LearningTest, UnusableEntriesAreSkippedButKeepTheirNumber) {
  std::string cut = bookmark("/srv/cut");
  // Half a bookmark is still a data value under the right key, so it is the bookmark decoding that
  // has to refuse it.
  cut.resize(cut.size() / 2);
  writeFile(finderPrefsFile(), finderPrefs({{FileManagerEntry::empty, ""},
                                            {FileManagerEntry::bookmarkAsText, "/srv/text"},
                                            {FileManagerEntry::rawBookmark, cut},
                                            {FileManagerEntry::rawBookmark, "book"},
                                            {FileManagerEntry::folder, "/private/var/tmp"},
                                            {FileManagerEntry::folder, "/srv/six"}}));
  started();
  // The fifth entry, "/private/var/tmp", has an intact bookmark and is refused as a folder. The
  // sixth is the one recorded, at 6 * 600 = 3600 s before the start, since the five before it keep
  // their numbers.
  EXPECT_EQ(visitCount(), 1u);
  ASSERT_TRUE(stat("/srv/six"));
  EXPECT_EQ(stat("/srv/six")->last, kT0 - 6 * 600);
}

TEST_F(LearningTest, RecentFoldersInTheXmlForm) {
  // The same preferences as an XML property list, where the bookmark stands as base64 text inside
  // a data element.
  writeFile(finderPrefsFile(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
            "<key>FXRecentFolders</key><array>\n"
            "<dict><key>file-bookmark</key><data>" +
                base64(bookmark("/srv/xml")) +
                "</data><key>name</key><string>xml</string></dict>\n"
                "</array></dict></plist>\n");
  started();
  ASSERT_TRUE(stat("/srv/xml"));
  EXPECT_EQ(stat("/srv/xml")->last, kT0 - 600);
}

struct BadPrefsCase {
  const char* name;
  // A function, so the bytes are built when the test runs. Returning nothing leaves the file out
  // altogether, which is a different case from an empty file.
  std::function<std::optional<std::string>()> bytes;  // nothing: no file
};

class BadPrefsTest : public LearningTest, public ::testing::WithParamInterface<BadPrefsCase> {};

TEST_P(BadPrefsTest, ImportsNothingAndStillMarksTheImportDone) {
  if (std::optional<std::string> bytes = GetParam().bytes()) writeFile(finderPrefsFile(), *bytes);
  FolderTracker& t = started();
  EXPECT_TRUE(t.recent().empty());
  EXPECT_EQ(visitCount(), 0u);
  // The reading comes first because its end is what asks for the save; the clock then has to pass
  // the save delay before the file exists.
  runReadings();
  loop_.advance(FolderTracker::saveDelay);
  std::optional<std::string> bytes = AtomicFile::read(FoldersFile::path());
  ASSERT_TRUE(bytes) << "the reading ends with a save";
  std::optional<FolderTracker::Saved> saved = FoldersFile::decode(*bytes);
  ASSERT_TRUE(saved);
  // The import counts as done although nothing was imported, so a later start does not try again
  // with preferences that have changed since.
  EXPECT_TRUE(saved->seeded);
  EXPECT_TRUE(saved->visits.empty());
}

std::string goodPrefs() { return finderPrefs({{FileManagerEntry::folder, "/srv/one"}, {FileManagerEntry::folder, "/srv/two"}}); }

// "Garbage" gives its length explicitly, since its first byte is zero and would otherwise end the
// string. "CutTrailer" lacks a single byte: a binary property list is read from the fixed-size
// trailer at its end, so even that loss makes the whole file unreadable.
INSTANTIATE_TEST_SUITE_P(
    Table, BadPrefsTest,
    ::testing::Values(
        BadPrefsCase{"Missing", [] { return std::nullopt; }},
        BadPrefsCase{"Empty", [] { return std::string(); }},
        BadPrefsCase{"Garbage", [] { return std::string("\x00\x01garbage\xff", 11); }},
        BadPrefsCase{"Cut", [] { return goodPrefs().substr(0, goodPrefs().size() / 2); }},
        BadPrefsCase{"CutTrailer", [] { return goodPrefs().substr(0, goodPrefs().size() - 1); }},
        BadPrefsCase{"Foreign", [] { return std::string("<html><body>FXRecentFolders</body></html>"); }},
        BadPrefsCase{"TopLevelArray",
                     [] {
                       BplistWriter w;
                       return w.finish(w.array({w.ascii("FXRecentFolders")}));
                     }},
        BadPrefsCase{"NotAnArray",
                     [] {
                       BplistWriter w;
                       // The bookmark itself is good, but it stands directly where the array
                       // belongs, so it is not imported.
                       return w.finish(w.dict({{w.ascii("FXRecentFolders"), w.data(bookmark("/srv/one"))}}));
                     }},
        BadPrefsCase{"NotAllDictionaries",
                     [] {
                       BplistWriter w;
                       // This entry is good, yet one element that is no dictionary makes the whole
                       // array unusable. That differs from a dictionary without a usable bookmark,
                       // which is skipped alone.
                       auto entry = w.dict({{w.ascii("file-bookmark"), w.data(bookmark("/srv/one"))}});
                       return w.finish(w.dict({{w.ascii("FXRecentFolders"), w.array({entry, w.ascii("x")})}}));
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LearningTest, RecentFoldersAreImportedOncePerHistoryFile) {
  writeFile(finderPrefsFile(), goodPrefs());
  FolderTracker::Saved saved;
  saved.seeded = true;
  writeSaved(saved);
  // The saved mark is enough to prevent the import, even though the history holds no visits and
  // the preferences list two folders.
  started();
  EXPECT_EQ(visitCount(), 0u) << "already imported";

  tracker_.reset();
  writeSaved(FolderTracker::Saved{});  // a history that never imported
  FolderTracker& t = started();
  EXPECT_EQ(visitCount(), 2u);
  // Clearing removes the visits but keeps the mark that the import was done. Without it the next
  // start would bring back the folders the user had just cleared.
  t.clearHistory();
  t.save();
  tracker_.reset();
  started();
  EXPECT_EQ(visitCount(), 0u) << "clearing does not import again";
}

// ---- Recent-documents lists: one list file -------------------------------------------------

struct SflCase {
  const char* name;
  std::function<std::string()> bytes;
  std::vector<std::string> paths;
};

class SflPathsTest : public LearningTest, public ::testing::WithParamInterface<SflCase> {};

TEST_P(SflPathsTest, ReadsTheBookmarkedPaths) {
  writeList("x.sfl3", GetParam().bytes());
  // Called without a tracker: reading one list depends on the file alone. The paths come in the
  // order of the archive.
  EXPECT_EQ(FolderTracker::sflPaths(listPath("x.sfl3")), GetParam().paths);
}

// A complete bookmark of unchanged length with its first four bytes replaced, so the reader must
// reject it by its beginning and not by its size.
std::string notBook() {
  std::string b = bookmark("/srv/notbook/x");
  b.replace(0, 4, "kooB");
  return b;
}
// Keeps the first 16 bytes of a good bookmark: the beginning is right but the content is missing.
std::string sixteen() { return bookmark("/srv/short/x").substr(0, 16); }
std::string goodArchive() { return archiveOf({"/srv/a/1.txt", "/srv/b/2.txt", "/srv/c/3.txt"}); }

// In "RepeatKeepsItsFirstPlace" the third object names the first document again, in wrapped form;
// it adds no second path and does not change the order. Damage to the file as a whole gives an
// empty list, while a damaged object inside an intact file costs just that object.
INSTANTIATE_TEST_SUITE_P(
    Table, SflPathsTest,
    ::testing::Values(
        SflCase{"PlainAndWrapped",
                [] { return archive({doc("/srv/a/1.txt"), wrappedDoc("/srv/b/2.txt")}); },
                {"/srv/a/1.txt", "/srv/b/2.txt"}},
        SflCase{"RepeatKeepsItsFirstPlace",
                [] { return archive({doc("/srv/a/1.txt"), doc("/srv/b/2.txt"), wrappedDoc("/srv/a/1.txt")}); },
                {"/srv/a/1.txt", "/srv/b/2.txt"}},
        SflCase{"OtherValuesAreSkipped",
                [] {
                  // Seven unusable values come before one good document, so the expected single
                  // path also shows that none of them stops the reading.
                  return archive({{Obj::text, "/srv/text.txt"}, {Obj::number, ""}, {Obj::wrappedText, "book"},
                                  rawData(sixteen()), rawData(notBook()), rawData("book"),
                                  rawData("book" + std::string(13, '\xff')), doc("/srv/d/4.txt")});
                },
                {"/srv/d/4.txt"}},
        SflCase{"NoObjects", [] { return archive({}); }, {}},
        SflCase{"Empty", [] { return std::string(); }, {}},
        SflCase{"Garbage", [] { return std::string("bplist00\x01\x02\x03 not really", 23); }, {}},
        SflCase{"Cut", [] { return goodArchive().substr(0, goodArchive().size() / 2); }, {}},
        SflCase{"CutTrailer", [] { return goodArchive().substr(0, goodArchive().size() - 3); }, {}},
        SflCase{"ForeignXml", [] { return std::string("<?xml version=\"1.0\"?><html>book</html>"); }, {}},
        SflCase{"NoObjectsMember",
                [] {
                  BplistWriter w;
                  // A good bookmark under "$top" is not found: the reader looks for documents in
                  // "$objects" and does not search the rest of the archive.
                  return w.finish(w.dict({{w.ascii("$top"), w.array({w.data(bookmark("/srv/a/1"))})}}));
                },
                {}},
        SflCase{"ObjectsNotAnArray",
                [] {
                  BplistWriter w;
                  return w.finish(w.dict({{w.ascii("$objects"), w.data(bookmark("/srv/a/1"))}}));
                },
                {}},
        SflCase{"TopLevelArray",
                [] {
                  BplistWriter w;
                  return w.finish(w.array({w.data(bookmark("/srv/a/1"))}));
                },
                {}},
        SflCase{"XmlArchive",
                [] {
                  return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>$objects</key><array>"
                         "<string>$null</string><data>" +
                         base64(bookmark("/srv/x/doc.txt")) + "</data></array></dict></plist>";
                },
                {"/srv/x/doc.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LearningTest, SflPathsOfWhatIsNoFileIsEmpty) {
  EXPECT_TRUE(FolderTracker::sflPaths(listPath("missing.sfl3")).empty());
  // A directory with a list's name exists but has no content to read, and gives the same empty
  // result as a missing file.
  fs::create_directories(listPath("folder.sfl3"));
  EXPECT_TRUE(FolderTracker::sflPaths(listPath("folder.sfl3")).empty());
}

TEST_F(LearningTest, EveryCutOfAListIsSafe) {
  const std::string bytes = goodArchive();
  // Tries the lengths 0, 7, 14 and so on below the full size. A cut file may give no paths; the
  // check is that reading returns and never yields more than the three documents the full list
  // holds.
  for (std::size_t n = 0; n < bytes.size(); n += 7) {
    writeList("x.sfl3", bytes.substr(0, n));
    std::vector<std::string> paths = FolderTracker::sflPaths(listPath("x.sfl3"));
    EXPECT_LE(paths.size(), 3u);
  }
}

// ---- Recent-documents lists: readings ------------------------------------------------------

TEST_F(LearningTest, FirstReadingFillsInThePast) {
  // With no saved history, the documents are dated by their place: entry n lies n hours before the
  // start. That gives F1 one hour, F2 two and F1 again three; the last merges into F1's later
  // visit.
  writeList("com.example.editor.sfl3", archiveOf({"/srv/F1/a.txt", "/srv/F2/b.txt", "/srv/F1/c.txt"}));
  started();
  EXPECT_EQ(visitCount(), 0u) << "the reading finishes later";
  runReadings();
  ASSERT_TRUE(stat("/srv/F1"));
  ASSERT_TRUE(stat("/srv/F2"));
  EXPECT_EQ(stat("/srv/F1")->last, kT0 - kHour);
  EXPECT_EQ(stat("/srv/F2")->last, kT0 - 2 * kHour);
  EXPECT_EQ(stat("/srv/F1")->visits, 1) << "the earlier third entry merges";
  // Seen documents are kept per list file, under its name and in the list's order, including the
  // one whose visit merged.
  EXPECT_EQ(savedNow()->seenDocs,
            (Lists{{"com.example.editor.sfl3", {"/srv/F1/a.txt", "/srv/F2/b.txt", "/srv/F1/c.txt"}}}));
}

TEST_F(LearningTest, LaterReadingRecordsOnlyNewDocumentsAtTheCurrentTime) {
  FolderTracker::Saved saved;
  saved.seeded = true;
  saved.seenDocs = {{"x.sfl3", {"/srv/F1/a.txt", "/srv/F2/b.txt"}}};
  writeSaved(saved);
  writeList("x.sfl3", archiveOf({"/srv/F3/new.txt", "/srv/F2/b.txt", "/srv/F1/a.txt"}));
  // Moves the clock before the start, so the time of the reading (kT0 + 100) can be told from the
  // loop's initial time.
  loop_.advance(100);
  started();
  runReadings();
  EXPECT_EQ(visitCount(), 1u);
  ASSERT_TRUE(stat("/srv/F3"));
  EXPECT_EQ(stat("/srv/F3")->last, kT0 + 100);
  // The saved documents are replaced by the list as it now stands. The two known ones changed
  // places, and that alone records nothing.
  EXPECT_EQ(savedNow()->seenDocs, (Lists{{"x.sfl3", {"/srv/F3/new.txt", "/srv/F2/b.txt", "/srv/F1/a.txt"}}}));
}

TEST_F(LearningTest, ListsAreReadEveryNinetySeconds) {
  FolderTracker::Saved saved;
  saved.seeded = true;
  saved.seenDocs = {{"x.sfl2", {"/srv/F1/a.txt"}}};
  writeSaved(saved);
  writeList("x.sfl2", archiveOf({"/srv/F1/a.txt"}));
  started();
  ASSERT_EQ(readings_.size(), 1u);
  runReadings();
  EXPECT_EQ(visitCount(), 0u);

  // One second short of the interval: the list changes at 89 s and is noticed at 90 s, so the
  // visit carries the time of the reading and not that of the change.
  loop_.advance(89);
  EXPECT_TRUE(readings_.empty());
  writeList("x.sfl2", archiveOf({"/srv/F2/b.txt", "/srv/F1/a.txt"}));
  loop_.advance(1);
  ASSERT_EQ(readings_.size(), 1u);
  runReadings();
  ASSERT_TRUE(stat("/srv/F2"));
  EXPECT_EQ(stat("/srv/F2")->last, kT0 + 90);

  // This list turns up while the tracker is running. Its documents are dated at the reading, kT0 +
  // 180, and not spread over the past hours.
  writeList("other.sfl4", archiveOf({"/srv/F3/c.txt", "/srv/F1/a.txt"}));
  loop_.advance(90);
  ASSERT_EQ(readings_.size(), 1u);
  runReadings();
  EXPECT_EQ(stat("/srv/F3")->last, kT0 + 180);
  EXPECT_EQ(stat("/srv/F1")->last, kT0 + 180) << "a document new to this list counts, whatever the others hold";
  EXPECT_EQ(visitCount(), 3u);
}

TEST_F(LearningTest, DesktopRecentlyUsedListCountsAsAList) {
  // The entries stand out of order in the file. They are ranked by modification time, newest
  // first: June gets one hour before the start, March two and January three.
  writeFile(RecentlyUsed::defaultFile(), xbel({{"/srv/old/a.txt", "2023-01-01T00:00:00Z"},
                                               {"/srv/new/b.txt", "2023-06-01T00:00:00Z"},
                                               {"/srv/mid/c%20d.txt", "2023-03-01T00:00:00Z"}}));
  writeList("notes.txt", archiveOf({"/srv/ignored/x.txt"}));  // not a list by its name
  started();
  runReadings();
  EXPECT_EQ(stat("/srv/new")->last, kT0 - kHour);
  EXPECT_EQ(stat("/srv/mid")->last, kT0 - 2 * kHour);
  EXPECT_EQ(stat("/srv/old")->last, kT0 - 3 * kHour);
  EXPECT_FALSE(stat("/srv/ignored"));
  // The stored path is the decoded one, with "%20" turned into a space, and the list goes by its
  // bare file name although it lies outside the lists' folder.
  EXPECT_EQ(savedNow()->seenDocs,
            (Lists{{"recently-used.xbel", {"/srv/new/b.txt", "/srv/mid/c d.txt", "/srv/old/a.txt"}}}));
}

TEST_F(LearningTest, AFolderBookmarkIsThatFoldersVisitNotItsParents) {
  // One document and two folders, one of the folders with a trailing slash and one without: the
  // MIME type marks a folder, whatever the slash. "%23" becomes "#", and "%C3%A9" the two UTF-8
  // bytes of an accented e.
  writeFile(RecentlyUsed::defaultFile(),
            glibXbel({{"file:///srv/Work/My%20Docs/report%202024.pdf", "2024-05-01T09:00:00Z", "application/pdf"},
                      {"file:///srv/Work/Site%20%231/", "2024-05-02T09:00:00Z", "inode/directory"},
                      {"file:///srv/Photos/Caf%C3%A9", "2024-05-03T09:00:00Z", "inode/directory"}}));
  started();
  runReadings();
  ASSERT_TRUE(stat("/srv/Photos/Caf\xC3\xA9"));
  ASSERT_TRUE(stat("/srv/Work/Site #1"));
  ASSERT_TRUE(stat("/srv/Work/My Docs"));
  EXPECT_EQ(stat("/srv/Photos/Caf\xC3\xA9")->last, kT0 - kHour);
  EXPECT_EQ(stat("/srv/Work/Site #1")->last, kT0 - 2 * kHour);
  EXPECT_EQ(stat("/srv/Work/My Docs")->last, kT0 - 3 * kHour);
  // Had the folders been treated as documents, their parents would be listed here instead.
  EXPECT_FALSE(stat("/srv/Photos"));
  EXPECT_FALSE(stat("/srv/Work"));
  EXPECT_EQ(visitCount(), 3u);
  EXPECT_EQ(savedNow()->seenDocs,
            (Lists{{"recently-used.xbel",
                    {"/srv/Photos/Caf\xC3\xA9", "/srv/Work/Site #1", "/srv/Work/My Docs/report 2024.pdf"}}}));

  // A folder bookmarked later is recorded at the current time, itself.
  loop_.advance(FolderTracker::docsInterval);
  writeFile(RecentlyUsed::defaultFile(),
            glibXbel({{"file:///srv/Work/Site%20%231/", "2024-05-02T09:00:00Z", "inode/directory"},
                      {"file:///srv/Music/Live", "2024-05-04T09:00:00Z", "inode/directory"}}));
  runReadings();
  ASSERT_TRUE(stat("/srv/Music/Live"));
  EXPECT_EQ(stat("/srv/Music/Live")->last, kT0 + FolderTracker::docsInterval);
  EXPECT_FALSE(stat("/srv/Music"));
  // Three visits from before and the new one. "Site #1" is still in the list and was seen already,
  // so it adds nothing; the two entries that left the list keep their visits.
  EXPECT_EQ(visitCount(), 4u);
}

TEST_F(LearningTest, PathsThatAreNoUtf8AreNeverRecordedAndSeenOnceAcrossStarts) {
  // "%E9" decodes to a single byte that is not valid UTF-8 by itself. It stands once in a file
  // name, once in a parent folder and once in a bookmarked folder; in the first case the folder to
  // be recorded is still valid.
  writeFile(RecentlyUsed::defaultFile(),
            glibXbel({{"file:///srv/ok/caf%E9.txt", "2024-05-01T09:00:00Z", "text/plain"},
                      {"file:///srv/caf%E9/a.txt", "2024-05-02T09:00:00Z", "text/plain"},
                      {"file:///srv/Fold%E9r", "2024-05-03T09:00:00Z", "inode/directory"}}));
  started();
  runReadings();
  EXPECT_EQ(visitCount(), 1u) << "only the folder that is UTF-8";
  ASSERT_TRUE(stat("/srv/ok"));
  // The two newer entries are not recorded but keep their places, so this third one is dated three
  // hours back.
  EXPECT_EQ(stat("/srv/ok")->last, kT0 - 3 * kHour);
  tracker().save();
  tracker_.reset();

  // The next start finds the same list: every document was seen, nothing is recorded again.
  loop_.advance(10 * kHour);
  started();
  runReadings();
  EXPECT_EQ(visitCount(), 1u);
  // A document wrongly taken as new would have moved this time to the second start, ten hours
  // later. The paths that are not UTF-8 must therefore survive saving and loading well enough to
  // be recognised.
  EXPECT_EQ(stat("/srv/ok")->last, kT0 - 3 * kHour);
  ASSERT_TRUE(savedNow());
  EXPECT_EQ(savedNow()->visits.size(), 1u);
}

TEST_F(LearningTest, VanishedListDropsOutAndRefusedFoldersStillCountAsSeen) {
  FolderTracker::Saved saved;
  saved.seeded = true;
  // Neither of these lists exists on disk, so the reading finds nothing for them and their entries
  // leave the saved history.
  saved.seenDocs = {{"gone.sfl2", {"/srv/G/x"}}, {"recently-used.xbel", {"/srv/H/y"}}};
  writeSaved(saved);
  // The first three lie in folders that are refused: a system temporary folder, a hidden folder
  // and the root. They are still stored as seen, so later readings do not take them up again.
  writeList("x.sfl3", archiveOf({"/private/var/tmp/doc.txt", "/srv/.hidden/doc.txt", "/top.txt", "/srv/ok/d.txt"}));
  started();
  runReadings();
  EXPECT_EQ(visitCount(), 1u);
  EXPECT_TRUE(stat("/srv/ok"));
  EXPECT_EQ(savedNow()->seenDocs,
            (Lists{{"x.sfl3", {"/private/var/tmp/doc.txt", "/srv/.hidden/doc.txt", "/top.txt", "/srv/ok/d.txt"}}}));

  loop_.advance(FolderTracker::docsInterval);
  runReadings();
  EXPECT_EQ(visitCount(), 1u) << "nothing new";
}

TEST_F(LearningTest, UnreadableFolderEmptiesTheSeenDocumentsUntilItReadsAgain) {
  FolderTracker::Saved saved;
  saved.seeded = true;
  saved.seenDocs = {{"x.sfl3", {"/srv/F1/a.txt"}}};
  writeSaved(saved);
  // A file where the folder of the lists should be: it cannot be listed.
  writeFile(FolderTracker::recentDocumentsFolder(), "not a folder");
  started();
  runReadings();
  EXPECT_EQ(visitCount(), 0u);
  // The seen documents are replaced by an empty set, not kept from before. That is why the same
  // document counts as new once the folder can be listed again.
  EXPECT_TRUE(savedNow()->seenDocs.empty());

  fs::remove(FolderTracker::recentDocumentsFolder());
  writeList("x.sfl3", archiveOf({"/srv/F1/a.txt"}));
  loop_.advance(FolderTracker::docsInterval);
  runReadings();
  ASSERT_TRUE(stat("/srv/F1"));
  EXPECT_EQ(stat("/srv/F1")->last, kT0 + 90) << "every document counts as new, at the current time";
}

struct DamagedListCase {
  const char* name;
  const char* file;  // a list of the folder, or "recently-used.xbel"
  std::string bytes;
  // Empty for a file that gave nothing, though the list keeps its entry. A list whose file is gone
  // loses the entry itself.
  std::vector<std::string> seen;  // what the reading keeps as seen
};

class DamagedListTest : public LearningTest, public ::testing::WithParamInterface<DamagedListCase> {};

TEST_P(DamagedListTest, RecordsNothingItCannotReadAndNeverCrashes) {
  const DamagedListCase& c = GetParam();
  FolderTracker::Saved saved;
  saved.seeded = true;
  // One visit that has nothing to do with the list, to show that a damaged file leaves the
  // existing history alone.
  saved.visits = {{"/srv/kept", kT0 - 10}};
  saved.seenDocs = {{c.file, {"/srv/F1/a.txt", "/srv/F2/b.txt"}}};
  writeSaved(saved);
  // The desktop's list has its own place outside the lists' folder, so the file name decides where
  // the damaged bytes are written.
  if (std::string(c.file) == RecentlyUsed::kFileName) {
    writeFile(RecentlyUsed::defaultFile(), c.bytes);
  } else {
    writeList(c.file, c.bytes);
  }
  started();
  runReadings();
  EXPECT_EQ(visitCount(), 1u) << "the history as it was";
  EXPECT_TRUE(stat("/srv/kept"));
  EXPECT_EQ(savedNow()->seenDocs, (Lists{{c.file, c.seen}}));
}

// The second file is the newer one by a day, but it is written last, so a cut at the end loses it
// and keeps the older.
std::string xbelAB() {
  return xbel({{"/srv/F1/a.txt", "2023-01-01T00:00:00Z"}, {"/srv/F2/b.txt", "2023-01-02T00:00:00Z"}});
}
std::string listAB() { return archiveOf({"/srv/F1/a.txt", "/srv/F2/b.txt"}); }

// The two formats take a cut differently. A binary list loses everything with its last 20 bytes,
// because its trailer is there; the XML list is cut inside the second href and still yields the
// first file. Since that file was seen before, it is kept as seen and not recorded again.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedListTest,
    ::testing::Values(
        DamagedListCase{"EmptyList", "x.sfl3", "", {}},
        DamagedListCase{"GarbageList", "x.sfl3", std::string("\xff\xfe\x00garbage", 10), {}},
        DamagedListCase{"CutList", "x.sfl3", listAB().substr(0, listAB().size() - 20), {}},
        DamagedListCase{"ForeignList", "x.sfl3", "<?xml version=\"1.0\"?><plist><array/></plist>", {}},
        DamagedListCase{"BookmarksDamaged", "x.sfl3",
                        archive({rawData(bookmark("/srv/F3/c.txt").substr(0, 60)), rawData(notBook())}), {}},
        DamagedListCase{"EmptyXbel", "recently-used.xbel", "", {}},
        DamagedListCase{"ForeignXbel", "recently-used.xbel", std::string("\x89PNG\r\n\x1a\n\0\0", 10), {}},
        DamagedListCase{"CutXbel", "recently-used.xbel", xbelAB().substr(0, xbelAB().find("/srv/F2")),
                        {"/srv/F1/a.txt"}},
        DamagedListCase{"XbelOfOtherSchemes", "recently-used.xbel",
                        "<xbel><bookmark href=\"https://example.com/x\" modified=\"2023-01-01T00:00:00Z\"/></xbel>",
                        {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LearningTest, OverlappingReadingsEachCompareWithTheirOwnCopy) {
  FolderTracker::Saved saved;
  saved.seeded = true;
  saved.seenDocs = {{"x.sfl3", {"/srv/F1/a.txt"}}};
  writeSaved(saved);
  writeList("x.sfl3", archiveOf({"/srv/F1/a.txt"}));
  started();
  // Nothing has been released, so the timer starts a second reading while the first is open. Both
  // were started when the saved documents held just a.txt.
  loop_.advance(FolderTracker::docsInterval);
  ASSERT_EQ(readings_.size(), 2u) << "the first reading has not finished";

  // The timer's reading finishes first, on the list as it is then...
  std::vector<std::function<void()>> readings = std::move(readings_);
  readings_.clear();
  writeList("x.sfl3", archiveOf({"/srv/F2/b.txt", "/srv/F1/a.txt"}));
  readings[1]();
  loop_.runPending();
  // ...then the slow first one, on the list as it is later.
  writeList("x.sfl3", archiveOf({"/srv/F3/c.txt", "/srv/F2/b.txt", "/srv/F1/a.txt"}));
  // This reading compares with the copy taken at its start, so it reports b as new a second time
  // along with c. Its result also replaces what the other reading stored.
  readings[0]();
  loop_.runPending();

  EXPECT_EQ(stat("/srv/F2")->visits, 1) << "both readings saw b as new; the visits merge";
  EXPECT_TRUE(stat("/srv/F3"));
  EXPECT_FALSE(stat("/srv/F1")) << "a was seen by both copies";
  EXPECT_EQ(savedNow()->seenDocs,
            (Lists{{"x.sfl3", {"/srv/F3/c.txt", "/srv/F2/b.txt", "/srv/F1/a.txt"}}}))
      << "the later one to finish decides";
}

TEST_F(LearningTest, ReadingAfterTheTrackerIsGoneIsDropped) {
  writeList("x.sfl3", archiveOf({"/srv/F1/a.txt"}));
  started();
  ASSERT_EQ(readings_.size(), 1u);
  // The tracker goes while the reading is queued but has not begun; the work itself stays in the
  // fixture and can still be run.
  tracker_.reset();
  std::vector<std::function<void()>> readings = std::move(readings_);
  readings_.clear();
  readings[0]();
  EXPECT_EQ(loop_.pendingCount(), 0u) << "nothing is posted for a tracker that is gone";
  loop_.advance(10);
  EXPECT_FALSE(fs::exists(FoldersFile::path()));
}

TEST_F(LearningTest, ResultPostedBeforeTheTrackerWentIsDropped) {
  writeList("x.sfl3", archiveOf({"/srv/F1/a.txt"}));
  started();
  ASSERT_EQ(readings_.size(), 1u);
  // Run without runPending(), so the result is waiting in the main loop when the tracker goes.
  // This is the later of the two moments at which a reading can outlive its tracker.
  readings_[0]();
  readings_.clear();
  ASSERT_EQ(loop_.pendingCount(), 1u);
  tracker_.reset();
  loop_.advance(10);
  EXPECT_FALSE(fs::exists(FoldersFile::path()));
}

TEST_F(LearningTest, ListsAreParsedOffTheMainThread) {
  writeList("x.sfl3", archiveOf({"/srv/F1/a.txt", "/srv/F2/b.txt"}));
  // Carries the id of the thread that did the work. A promise can be set once, so the test relies
  // on a single reading: the clock is not advanced, and the timer starts no second one.
  std::promise<std::thread::id> ran;
  FolderTracker::Sources s = sources();
  s.background = [&](std::function<void()> work) {
    GlobalQueue::async(Qos::utility, [&ran, work = std::move(work)] {
      work();
      // Set after the work has returned, so once the test has its answer the result is already
      // posted to the main loop.
      ran.set_value(std::this_thread::get_id());
    });
  };
  // Built here and not through tracker(), because the background source differs. The helpers used
  // below find tracker_ filled and work on this one; no change signal is subscribed.
  tracker_ = std::make_unique<FolderTracker>(std::move(s));
  tracker_->start();
  std::future<std::thread::id> done = ran.get_future();
  // The 30 seconds are an upper limit for a busy machine; the wait ends as soon as the work is
  // done.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_NE(done.get(), std::this_thread::get_id());
  EXPECT_EQ(visitCount(), 0u) << "the result waits for the main loop";
  // The history changes here, on the main thread, although the list was parsed on another one.
  loop_.runPending();
  EXPECT_EQ(visitCount(), 2u);
}

}  // namespace
}  // namespace qvn

// The snapshot mode end to end: the built program runs with no display at all (no DISPLAY,
// WAYLAND_DISPLAY or Qt platform set) on a small fixture tree in a home of its own, and the
// test reads its summary line, its exit status and the PNG it wrote; the user's stored history
// and settings are compared byte for byte before and after.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "history/FolderTracker.h"
#include "history/FoldersFile.h"
#include "tests/support/Child.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TreeFixture.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file under `dir` with its bytes.
std::map<std::string, std::string> filesUnder(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out[it->path().string()] = it->is_regular_file() ? readAll(it->path()) : "<not a file>";
  return out;
}

class SnapshotProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qvn-snapshot-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    for (const char* sub : {"home", "config", "data", "runtime", "cache", "support", "tmp", "out"})
      fs::create_directories(root_ / sub);
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    env_.set("HOME", home().c_str());
    env_.set("XDG_CONFIG_HOME", (root_ / "config").c_str());
    env_.set("XDG_DATA_HOME", (root_ / "data").c_str());
    env_.set("XDG_CACHE_HOME", (root_ / "cache").c_str());
    env_.set("XDG_RUNTIME_DIR", (root_ / "runtime").c_str());
    env_.set("QVN_SUPPORT", support().c_str());
    env_.set("TMPDIR", (root_ / "tmp").c_str());
    // No display of any kind, and no platform chosen for Qt: the mode finds its own.
    env_.unset("QT_QPA_PLATFORM");
    env_.unset("DISPLAY");
    env_.unset("WAYLAND_DISPLAY");
    env_.unset("QVN_APPEARANCE");
    env_.unset("QT_SCALE_FACTOR");
    env_.set("LANGUAGE", "en");

    file("work/report-a.pdf", 10);
    file("work/report-b.pdf", 20);
    file("work/notes/report-notes.docx", 30);
    file("work/invoice.pdf", 40);
    file("work/logo.svg", 50);
    file("work/photo.png", 60);
    // A place of the stored place list, which the snapshot must not search.
    file("other/report-z.pdf", 70);
    for (const char* name : {"alpha", "beta", "gamma"}) fs::create_directories(home() / name);
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void file(const std::string& rel, std::size_t size) { writeAll(home() / rel, std::string(size, 'x')); }

  fs::path home() const { return root_ / "home"; }
  fs::path support() const { return root_ / "support"; }
  std::string work() const { return (home() / "work").string(); }
  std::string folder(const char* name) const { return (home() / name).string(); }
  std::string out(const char* name = "shot.png") const { return (root_ / "out" / name).string(); }

  // The user's own history (a visit of gamma) and settings (English, everywhere, the place
  // list holding only "other").
  void storeUserFiles() {
    FolderTracker::Saved saved;
    saved.visits = {{folder("gamma"), 1.7e9}, {folder("gamma"), 1.7e9 + 4000}};
    saved.seeded = true;
    ASSERT_TRUE(FoldersFile::store((support() / "folders.json").string(), saved));
    writeAll(root_ / "config/Quarvelin/defaults.json",
             "{\n  \"lang\": \"en\",\n  \"scope\": \"all\",\n  \"roots\": \"[{\\\"path\\\":\\\"" + folder("other") +
                 "\\\",\\\"enabled\\\":true,\\\"manual\\\":true}]\"\n}");
  }

  test::ProcessOutput run(Strings args) {
    args.insert(args.begin(), {test::binaryPath(), "--snapshot"});
    return test::runProcess(args);
  }

  static std::string summary(const std::string& out, int rows, int total) {
    return "wrote " + out + "; rows " + std::to_string(rows) + "; total " + std::to_string(total) + "\n";
  }

  fs::path root_;
  test::ScopedEnv env_;
};

QImage readPng(const std::string& path) {
  QImage image;
  image.load(QString::fromStdString(path), "PNG");
  return image.convertToFormat(QImage::Format_RGB32);
}

// ---- Runs that make a picture -------------------------------------------------------------------

struct PictureCase {
  const char* name;
  // The arguments after the output path; "$WORK", "$ALPHA" and "$BETA" stand for the folders.
  Strings args;
  int rows;
  int total;
  bool dark;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class SnapshotPicture : public SnapshotProgram, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(SnapshotPicture, SummaryAndAPanelSizedPngOnTheGround) {
  const PictureCase& c = GetParam();
  Strings args{out()};
  for (const std::string& a : c.args) {
    if (a == "$WORK")
      args.push_back(work());
    else if (a == "$ALPHA")
      args.push_back(folder("alpha"));
    else if (a == "$BETA")
      args.push_back(folder("beta"));
    else
      args.push_back(a);
  }
  test::ProcessOutput r = run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, summary(out(), c.rows, c.total)) << r.err;
  QImage png = readPng(out());
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), QSize(980, 620));
  // The ground shows in the top corners, which no view paints.
  const QRgb ground = c.dark ? qRgb(43, 43, 43) : qRgb(247, 247, 247);
  EXPECT_EQ(png.pixel(0, 0), ground);
  EXPECT_EQ(png.pixel(979, 0), ground);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotPicture,
    ::testing::Values(PictureCase{"Query", {"report", "$WORK"}, 3, 3, false},
                      PictureCase{"QueryDark", {"report", "$WORK", "--dark"}, 3, 3, true},
                      PictureCase{"ChipP", {"$WORK", "--chip", "p"}, 3, 3, false},
                      PictureCase{"SelectThree", {"$WORK", "--chip", "p", "--select", "3"}, 3, 3, false},
                      PictureCase{"TwoVisitsNoQuery", {"$WORK", "--visit", "$ALPHA", "--visit", "$BETA"}, 2, 0, false},
                      PictureCase{"Arabic", {"report", "$WORK", "--ar"}, 3, 3, false},
                      PictureCase{"ArabicDark", {"$WORK", "--visit", "$ALPHA", "--ar", "--dark"}, 1, 0, true},
                      PictureCase{"NoPlaces", {"report"}, 0, 0, false}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// The rows of the column x of the picture that are tinted like the selected row's highlight
// (clearly bluer than grey), as [first, last] bands.
std::vector<std::pair<int, int>> tintedBands(const QImage& png, int x) {
  std::vector<std::pair<int, int>> bands;
  for (int y = 0; y < png.height(); ++y) {
    const QColor c(png.pixel(x, y));
    if (c.blue() - c.red() < 20) continue;
    if (!bands.empty() && bands.back().second == y - 1)
      bands.back().second = y;
    else
      bands.push_back({y, y});
  }
  return bands;
}

// getenv on one thread while another changes the environment can crash: the program changes it
// only before its first thread starts. A watch preloaded into it reports every later change.
TEST_F(SnapshotProgram, TheEnvironmentIsNeverChangedOnceThreadsRun) {
  env_.set("LD_PRELOAD", QVN_ENV_WATCH);
  // The watch is not built with the sanitizers, so it comes before their library.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
  env_.set("ASAN_OPTIONS", options.c_str());
  env_.set("QVN_APPEARANCE", "dark");
  env_.set("QVN_TRACE", "1");
  for (Strings args : {Strings{out(), "report", work()}, Strings{out(), "report", work(), "--dark", "--ar"},
                       Strings{out(), work(), "--visit", folder("alpha")}}) {
    test::ProcessOutput r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("qvn-env-watch"), std::string::npos) << r.err;
  }
  // The run's own choice of scheme wins over the environment's.
  test::ProcessOutput light = run({out(), "report", work()});
  ASSERT_EQ(light.status, 0) << light.err;
  EXPECT_EQ(readPng(out()).pixel(0, 0), qRgb(247, 247, 247));
}

TEST_F(SnapshotProgram, SelectMovesTheRowHighlightDown) {
  // Two frequent folders in the home list; the first row is selected, or with "--select 1"
  // the second. The column lies in the middle of the list, clear of icons and texts.
  const int x = 400;
  test::ProcessOutput first = run({out("first.png"), work(), "--visit", folder("alpha"), "--visit", folder("beta")});
  ASSERT_EQ(first.status, 0) << first.err;
  test::ProcessOutput second =
      run({out("second.png"), work(), "--visit", folder("alpha"), "--visit", folder("beta"), "--select", "1"});
  ASSERT_EQ(second.status, 0) << second.err;
  const auto before = tintedBands(readPng(out("first.png")), x);
  const auto after = tintedBands(readPng(out("second.png")), x);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  const int rowHeight = before[0].second - before[0].first + 1;
  EXPECT_GE(rowHeight, 20);
  EXPECT_EQ(after[0].second - after[0].first + 1, rowHeight);
  EXPECT_GE(after[0].first, before[0].second) << "one row further down";
  EXPECT_LE(after[0].first, before[0].second + rowHeight);
}

TEST_F(SnapshotProgram, PictureFollowsTheDevicePixelRatio) {
  env_.set("QT_SCALE_FACTOR", "2");
  test::ProcessOutput r = run({out(), "report", work()});
  EXPECT_EQ(r.status, 0) << r.err;
  QImage png = readPng(out());
  EXPECT_EQ(png.size(), QSize(1960, 1240));
  EXPECT_EQ(png.pixel(0, 0), qRgb(247, 247, 247));
}

TEST_F(SnapshotProgram, UserHistoryAndSettingsStayAsTheyWere) {
  storeUserFiles();
  const auto supportBefore = filesUnder(support());
  const auto configBefore = filesUnder(root_ / "config");
  test::ProcessOutput r = run({out(), "report", work(), "--visit", folder("alpha"), "--visit", folder("beta"), "--ar",
                               "--scope", "computer"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the given place is searched: not "other" of the stored place list.
  EXPECT_EQ(r.out, summary(out(), 3, 3));
  EXPECT_EQ(filesUnder(support()), supportBefore);
  EXPECT_EQ(filesUnder(root_ / "config"), configBefore);
  // The run's own index and history went to a temporary folder that is gone.
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

TEST_F(SnapshotProgram, EndedBySigtermAfterItsScanLeavesNoTemporaryFolder) {
  test::Child child({test::binaryPath(), "--snapshot", out(), "report", work()}, (root_ / "err").string());
  ASSERT_TRUE(child.started());
  // The scan has written the place's index in the run's own folder. (A scan still walking
  // when the signal comes may write its index after the folder went, and leave it behind.)
  auto scanned = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_ / "tmp", ec))
      for (const auto& f : fs::directory_iterator(e.path() / "Index", ec))
        if (f.path().extension() == ".qvnindex") return true;
    return false;
  };
  ASSERT_TRUE(test::waitFor([&] { return scanned() || !child.running(); }));
  ASSERT_TRUE(child.running()) << child.err();
  child.signal(SIGTERM);
  const int status = child.wait();
  ASSERT_TRUE(WIFEXITED(status)) << child.err();
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(filesUnder(root_ / "tmp"), (std::map<std::string, std::string>{}));
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(SnapshotProgram, StoredHistoryIsNotShown) {
  storeUserFiles();
  test::ProcessOutput r = run({out(), work(), "--visit", folder("alpha")});
  EXPECT_EQ(r.status, 0) << r.err;
  // alpha as a frequent folder; nothing of gamma, which the stored history holds as one.
  EXPECT_EQ(r.out, summary(out(), 1, 0));
}

// ---- Arguments that go wrong --------------------------------------------------------------------

struct OddCase {
  const char* name;
  // Run with these arguments; "$OUT" is a writable output path, "$WORK" the fixture folder.
  Strings args;
  // The summary's output path ("$OUT" as above), rows and total.
  std::string summaryOut;
  int rows;
  int total;
  // Whether a PNG is at "$OUT" afterwards.
  bool written;
};

void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }

class SnapshotOdd : public SnapshotProgram, public ::testing::WithParamInterface<OddCase> {};

TEST_P(SnapshotOdd, EndWithStatusZeroAndTheSummary) {
  const OddCase& c = GetParam();
  auto subst = [&](const std::string& a) {
    if (a == "$OUT") return out();
    if (a == "$WORK") return work();
    if (a.starts_with("$ROOT/")) return (root_ / a.substr(6)).string();
    return a;
  };
  Strings args;
  for (const std::string& a : c.args) args.push_back(subst(a));
  writeAll(root_ / "a-file", "x");
  test::ProcessOutput r = run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, summary(subst(c.summaryOut), c.rows, c.total)) << r.err;
  EXPECT_EQ(fs::exists(out()), c.written);
  EXPECT_FALSE(fs::exists("/proc/quarvelin-shot.png"));
  if (!c.written) {
    EXPECT_NE(r.err.find("could not write"), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotOdd,
    ::testing::Values(
        OddCase{"NoArguments", {}, "", 0, 0, false},
        OddCase{"OutputInAMissingFolder", {"$ROOT/missing/shot.png", "report", "$WORK"}, "$ROOT/missing/shot.png", 3, 3, false},
        OddCase{"OutputUnderAFile", {"$ROOT/a-file/shot.png", "report", "$WORK"}, "$ROOT/a-file/shot.png", 3, 3, false},
        // No one may create files in /proc, whatever their permissions.
        OddCase{"OutputInAFolderNoOneMayWrite", {"/proc/quarvelin-shot.png", "report", "$WORK"}, "/proc/quarvelin-shot.png", 3, 3, false},
        OddCase{"OutputIsAFolder", {"$ROOT/out", "report", "$WORK"}, "$ROOT/out", 3, 3, false},
        OddCase{"SelectWithoutValueIsTheQuery", {"$OUT", "$WORK", "--select"}, "$OUT", 0, 0, true},
        OddCase{"SelectNoNumber", {"$OUT", "report", "$WORK", "--select", "abc"}, "$OUT", 3, 3, true},
        OddCase{"ChipNamingNothing", {"$OUT", "$WORK", "--chip", "Logos"}, "$OUT", 0, 0, true},
        OddCase{"UnknownOptionIsAPlace", {"$OUT", "report", "--bogus", "$WORK"}, "$OUT", 3, 3, true},
        OddCase{"RepeatedOptions", {"$OUT", "$WORK", "--chip", "p", "--chip", "p", "--dark", "--dark", "--ar", "--en"},
                "$OUT", 3, 3, true},
        OddCase{"PlaceThatIsNotThere", {"$OUT", "report", "$ROOT/nowhere"}, "$OUT", 0, 0, true}),
    [](const ::testing::TestParamInfo<OddCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvn

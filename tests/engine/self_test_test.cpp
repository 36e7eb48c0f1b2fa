// The command-line self-test, end to end: the built binary runs on a fixture tree whose times
// are set here, and its whole output is compared (timings normalised). A few rules are also
// checked in-process through SelfTest::run with a stream.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/SelfTest.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

// Seconds since 1970 of a UTC date and time.
double utc(int year, int month, int day, int hour = 0, int minute = 0) {
  // The struct starts zeroed, so the seconds and the daylight saving flag are 0. Years count from
  // 1900 and months from 0: utc(2015, 3, 12, 9, 30) fills in year 115 and month 2. timegm reads
  // the fields as UTC whatever TZ says, while mktime would follow the local zone.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return static_cast<double>(timegm(&tm));
}

// Sets access and modification time to the same whole second; a symbolic link would be stamped
// itself, not its target. The ASSERT returns only from this helper, so a failure is recorded but
// the calling test goes on.
void setMtime(const fs::path& p, double seconds) {
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Gives each test its own small tree with fixed sizes and times, and runs the real binary on it as
// a child process. The expected texts below depend on these exact names, sizes and dates, so a
// file added in SetUp changes the scan counts and perhaps the hits of several tests.
class SelfTestRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Dates in British English, in UTC, whatever the machine is set to.
    setenv("TZ", "UTC", 1);
    // LC_ALL outranks both LC_TIME and LANG. LANGUAGE is removed as well because gettext puts it
    // before the locale when it picks a language.
    setenv("LC_ALL", "en_GB.UTF-8", 1);
    setenv("LANG", "en_GB.UTF-8", 1);
    unsetenv("LANGUAGE");
  }

  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so it needs a writable buffer, and
    // root_ can be taken only after the call.
    std::string tmpl = (fs::temp_directory_path() / "qvn-selftest-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    // Some sizes matter. Both client-logo.png files have 300 bytes and are reported as copies of
    // each other, though their times differ. The two "report 2019.pdf" files have 400 and 401
    // bytes and stay separate results.
    file("Work/Clients/Acme/Logo.svg", 100, utc(2015, 3, 12, 9, 30));
    file("Work/Clients/Acme/brief.pdf", 200, utc(2016, 1, 5));
    file("Work/client-logo.png", 300, utc(2018, 7, 1, 12));
    file("Work/Reports/report 2019.pdf", 400, utc(2019, 11, 20));
    file("Work/Reports/Q1 report.docx", 500, utc(2019, 4, 2));
    file("Work/notes.txt", 10, utc(2014, 2, 14));
    file("Work/brand.abcdefgh", 20, utc(2017, 5, 5));
    file("Archive/client-logo.png", 300, utc(2010, 1, 1));
    file("Archive/old/report 2019.pdf", 401, utc(2011, 2, 2));
    // Folders last: adding their files changed their times.
    setMtime(root_ / "Work/Clients/Acme", utc(2013, 6, 1));
    setMtime(root_ / "Work/Clients", utc(2013, 1, 1));
    setMtime(root_ / "Work/Reports", utc(2012, 1, 1));
    setMtime(root_ / "Archive/old", utc(2011, 1, 1));
  }

  void TearDown() override {
    // With an error code remove_all does not throw, so a failed clean-up does not fail the test.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Writes `size` bytes of 'x' at a path below root_, making the folders on the way. The stream is
  // a temporary, closed at the end of its statement; were it still open when setMtime runs, a
  // later flush would replace the time just set.
  void file(const std::string& rel, std::size_t size, double mtime) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(size, 'x');
    setMtime(p, mtime);
  }

  std::string work() const { return (root_ / "Work").string(); }
  std::string archive() const { return (root_ / "Archive").string(); }

  // Runs the binary with "--selftest" and the arguments; returns its output with the fixture
  // folder written as <tmp> and every timing figure as #.
  std::string selfTest(const std::vector<std::string>& args) const {
    // Every run, even one that only prints the usage line, must exit with 0 and write nothing to
    // the error stream.
    std::vector<std::string> argv = {test::binaryPath(), "--selftest"};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProcessOutput out = test::runProcess(argv);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.err, "");
    std::string text = out.out;
    const std::string tmp = root_.string();
    // The search goes on from the place just replaced. The loop ends because "<tmp>" does not
    // contain the folder's path.
    for (std::size_t at = text.find(tmp); at != std::string::npos; at = text.find(tmp, at))
      text.replace(at, tmp.size(), "<tmp>");
    // The character after the figure tells the timings apart: the scan time ends in "s;" and the
    // reload time in "s,". So "2 folders, 0.1s; saved 0.0 MB, reload 0.2s," becomes "2 folders,
    // #s; saved 0.0 MB, reload #s,", and the size in MB is still compared.
    text = std::regex_replace(text, std::regex(R"(\d+\.\ds;)"), "#s;");
    text = std::regex_replace(text, std::regex(R"(reload \d+\.\ds,)"), "reload #s,");
    text = std::regex_replace(text, std::regex(R"( in \d+ ms;)"), " in # ms;");
    return text;
  }

  fs::path root_;
};

// The scanned folder counts as a folder but not as an item. Work holds 7 files and the subfolders
// Clients, Acme and Reports: 10 items, and 4 folders with Work itself.
const char* const kScanWork =
    "scan <tmp>/Work: 10 items, 4 folders, #s; saved 0.0 MB, reload #s, reload items 10\n";
// Two files and "old" make 3 items; "old" and Archive itself make 2 folders.
const char* const kScanArchive =
    "scan <tmp>/Archive: 3 items, 2 folders, #s; saved 0.0 MB, reload #s, reload items 3\n";

// Three files match, but the two equal client-logo.png files share one row, so the total and the
// Logos chip say 2. The row shows the date and place of the copy in Work.
TEST_F(SelfTestRun, PlainQuery) {
  EXPECT_EQ(selfTest({"logo", work(), archive()}),
            std::string(kScanWork) + kScanArchive +
                "query tokens: [\"logo\"] kinds: [] exts: [] logo word: true\n"
                "total 2 in # ms; chips: Logos 2, Raster 1, Vector 1\n"
                "== Vector (1)\n"
                "   SVG    \u2713Vector   12 Mar 2015    Logo.svg  \u2014 Work \u203A Clients \u203A Acme\n"
                "== Raster (1)\n"
                "   PNG    \u2713Raster   1 Jul 2018     client-logo.png [2 copies]  \u2014 Work\n");
}

// The chip narrows the rows, not the figures: the total stays 4 and the chips still count the
// folder and the Word file. The option stands between the two folders, so options and folders may
// be mixed.
TEST_F(SelfTestRun, KindChip) {
  EXPECT_EQ(selfTest({"report", work(), "--chip", "pdf", archive()}),
            std::string(kScanWork) + kScanArchive +
                "query tokens: [\"report\"] kinds: [] exts: [] logo word: false\n"
                "total 4 in # ms; chips: Folders 1, PDF 2, Word 1\n"
                "== PDF (2)\n"
                "   PDF    \u2713PDF      20 Nov 2019    report 2019.pdf  \u2014 Work \u203A Reports\n"
                "   PDF    \u2713PDF      2 Feb 2011     report 2019.pdf  \u2014 Archive \u203A old\n");
}

// Both folders are scanned, yet only hits in Archive count. The copy in Work is out of scope, so
// the row has no "[2 copies]" note. A scope also adds one location line per scanned folder.
TEST_F(SelfTestRun, DriveScope) {
  EXPECT_EQ(selfTest({"client", work(), archive(), "--scope", "drive:" + archive()}),
            std::string(kScanWork) + kScanArchive +
                "query tokens: [\"client\"] kinds: [] exts: [] logo word: false\n"
                "location Work: shared tops [], old copy false, tenant Work\n"
                "location Archive: shared tops [], old copy false, tenant Archive\n"
                "total 1 in # ms; chips: Logos 1, Raster 1\n"
                "== Raster (1)\n"
                "   PNG    \u2713Raster   1 Jan 2010     client-logo.png  \u2014 Archive\n");
}

// The visited folder and the two files in it move to a section of their own, sorted by name: Q1
// report, report 2019, Reports. Only the PDF in Archive is left for its kind's section, so each of
// the 4 hits is listed once.
TEST_F(SelfTestRun, NameSortWithAVisitedFolder) {
  EXPECT_EQ(selfTest({"report", work(), archive(), "--sort", "name", "--visit", work() + "/Reports"}),
            std::string(kScanWork) + kScanArchive +
                "query tokens: [\"report\"] kinds: [] exts: [] logo word: false\n"
                "total 4 in # ms; chips: Folders 1, PDF 2, Recent folders 3, Word 1\n"
                "== In your recent folders (3)\n"
                "   DOCX             2 Apr 2019     Q1 report.docx  \u2014 Work \u203A Reports\n"
                "   PDF    \u2713PDF      20 Nov 2019    report 2019.pdf  \u2014 Work \u203A Reports\n"
                "                    1 Jan 2012     Reports  \u2014 Work\n"
                "== PDF (1)\n"
                "   PDF    \u2713PDF      2 Feb 2011     report 2019.pdf  \u2014 Archive \u203A old\n");
}

// The query splits three ways: "photos" becomes the kind Raster, ".abcdefgh" an extension, and
// "brand" stays a token that also counts as a logo word. The file is found by its extension though
// it is no raster image. The type column has 6 places, so ABCDEFGH prints as ABCDEF.
TEST_F(SelfTestRun, LongExtensionIsCutAndKindsAndExtensionsAreListed) {
  EXPECT_EQ(selfTest({"brand photos .abcdefgh", work()}),
            std::string(kScanWork) +
                "query tokens: [\"brand\"] kinds: [\"Raster\"] exts: [\"abcdefgh\"] logo word: true\n"
                "total 1 in # ms; chips: Other 1\n"
                "== Other (1)\n"
                "   ABCDEF           5 May 2017     brand.abcdefgh  \u2014 Work\n");
}

TEST_F(SelfTestRun, UsageQueryOnlyAndStrayOptions) {
  // No arguments at all give the usage text.
  EXPECT_EQ(selfTest({}),
            "usage: Quarvelin --selftest \"<query>\" <folder>... [--chip vector|raster|pdf|logos|folders] "
            "[--sort modified|created|added|name]\n");
  // A query without folders still runs: there is no scan line and the total is 0. The second token
  // holds quotes and a backslash, which come out escaped inside the quoted list.
  EXPECT_EQ(selfTest({"say \"hi\"\\"}),
            "query tokens: [\"say\", \"\\\"hi\\\"\\\\\"] kinds: [] exts: [] logo word: false\n"
            "total 0 in # ms; chips: \n");
  // An option with no value is a folder; an unknown sort is by date; "Logos" names no chip.
  EXPECT_EQ(selfTest({"notes", work(), "--sort", "size", "--chip", "Logos", "--chip"}),
            std::string(kScanWork) +
                "scan --chip: 0 items, 1 folders, #s; saved 0.0 MB, reload #s, reload items 0\n"
                "query tokens: [\"note\"] kinds: [] exts: [] logo word: false\n"
                "total 1 in # ms; chips: Text & Code 1\n"
                "== Text & Code (1)\n"
                "   TXT              14 Feb 2014    notes.txt  \u2014 Work\n");
}

// The location line is printed although the scope names no place and nothing matches.
TEST_F(SelfTestRun, UnknownScopeStillListsLocations) {
  EXPECT_EQ(selfTest({"zzz", archive(), "--scope", "nowhere"}),
            std::string(kScanArchive) +
                "query tokens: [\"zzz\"] kinds: [] exts: [] logo word: false\n"
                "location Archive: shared tops [], old copy false, tenant Archive\n"
                "total 0 in # ms; chips: \n");
}

// An empty LC_ALL or LC_TIME counts as not set, so LANG decides and the date takes the American
// form. The other tests expect British dates, so these settings must not outlive this test.
TEST_F(SelfTestRun, EmptyLcAllLeavesTheDatesToLang) {
  test::ScopedEnv env;
  env.set("LC_ALL", "");
  env.set("LC_TIME", "");
  env.set("LANG", "en_US.UTF-8");
  EXPECT_EQ(selfTest({"notes", work()}),
            std::string(kScanWork) +
                "query tokens: [\"note\"] kinds: [] exts: [] logo word: false\n"
                "total 1 in # ms; chips: Text & Code 1\n"
                "== Text & Code (1)\n"
                "   TXT              Feb 14, 2014   notes.txt  \u2014 Work\n");
}

// The files differ in size, so none is folded into another as a copy, and each has its own year,
// which fixes the order: newest first.
TEST_F(SelfTestRun, AnExpandedSectionPrintsItsFirstEightItems) {
  // Ten hits of one kind and nothing else: the section is expanded and holds all ten.
  for (int i = 1; i <= 10; ++i)
    file("Memos/memo" + std::to_string(i) + ".txt", static_cast<std::size_t>(i), utc(2000 + i, 1, 2));
  std::string out = selfTest({"memo", (root_ / "Memos").string()});
  std::string rows;
  // The ten files are dated 2001 to 2010, so the eight rows run from memo10 (2010) down to memo3
  // (2003). The header still says 10.
  for (int year = 2010; year >= 2003; --year) {
    std::string date = "2 Jan " + std::to_string(year);
    // The date column is 15 wide: "2 Jan 2010" has 10 characters and gets 5 spaces.
    rows += "   TXT              " + date + std::string(15 - date.size(), ' ') + "memo" +
            std::to_string(year - 2000) + ".txt  \u2014 Memos\n";
  }
  EXPECT_EQ(out,
            "scan <tmp>/Memos: 10 items, 1 folders, #s; saved 0.0 MB, reload #s, reload items 10\n"
            "query tokens: [\"memo\"] kinds: [] exts: [] logo word: false\n"
            "total 10 in # ms; chips: Text & Code 10\n"
            "== Text & Code (10)\n" + rows);
}

TEST_F(SelfTestRun, InvalidUtf8AndControlCharactersInTheQuery) {
  std::string out = selfTest({std::string("a\xff\x01z\nq"), archive()});
  EXPECT_NE(out.find("query tokens: [\"a\xEF\xBF\xBD\\u{1}z\\nq\"]"), std::string::npos) << out;
  EXPECT_NE(out.find("total 0 in # ms; chips: \n"), std::string::npos) << out;
}

// Names on disk may hold escape sequences, tabs and line breaks, which would colour the terminal
// or split a row if printed as they are.
TEST_F(SelfTestRun, ResultRowsEscapeControlCharactersFromTheDisk) {
  file("Odd/zz\x1b[31mred\x1b[0m.txt", 1, utc(2020, 1, 1));
  file("Odd/zz two\nlines.txt", 1, utc(2019, 1, 1));
  file("Odd/tab\tdir/zz inner.txt", 1, utc(2018, 1, 1));
  file("Odd/zz.b\x07l", 1, utc(2017, 1, 1));
  const std::string out = selfTest({"zz", (root_ / "Odd").string()});
  // One line each: scan, query, total, two section headers and four rows.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 9) << out;
  // Looks at bytes, so it finds controls below 0x20 only; those from U+0080 up need a search of
  // their own.
  for (char c : out)
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c) << out;
  EXPECT_EQ(out.find("\u009b"), std::string::npos) << out;
  for (const char* piece : {" zz\\u{1b}[31mred\\u{1b}[0m.txt  \u2014 Odd\n",
                            " zz two\\nlines.txt  \u2014 Odd\n",
                            " zz inner.txt  \u2014 Odd \u203A tab\\tdir\n",
                            "   B\\u{7} "})
    EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
}

// U+009B starts a terminal sequence by itself, like ESC and "[" together. In UTF-8 it is the bytes
// C2 9B, both above 0x20. Quotes and backslashes in names are escaped too, though a row puts no
// quotes around them.
TEST_F(SelfTestRun, ResultRowsEscapeC1ControlsAndQuotesLikeTheQueryLine) {
  file("Odd/zz\u009b2Jx.txt", 1, utc(2020, 1, 1));
  file("Odd/zz \"q\" b\\s.txt", 1, utc(2019, 1, 1));
  const std::string out = selfTest({"zz", (root_ / "Odd").string()});
  EXPECT_EQ(out.find("\u009b"), std::string::npos) << out;
  EXPECT_NE(out.find(" zz\\u{9b}2Jx.txt  \u2014 Odd\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" zz \\\"q\\\" b\\\\s.txt  \u2014 Odd\n"), std::string::npos) << out;
}

// ---- In-process ----

std::vector<std::string> headers(const std::string& out) {
  // rfind with position 0 can match only at the start, so this is a prefix test. Result rows begin
  // with spaces and are left out.
  std::vector<std::string> h;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("== ", 0) == 0) h.push_back(line);
  return h;
}

// All three folders print as the same name. If they were told apart by the printed form, their
// contents would be mixed up or reported as copies.
TEST_F(SelfTestRun, FoldersWhoseNamesOnlyShowAlikeAreNotCopiesOfEachOther) {
  // "F\xE9" and "F\xFF" are not UTF-8 and show like the real "F\uFFFD" next to them.
  file("Odd/F\xE9/latin1.txt", 1, utc(2015, 1, 1));
  file("Odd/F\xFF/stray.txt", 2, utc(2015, 1, 1));
  file("Odd/F\xEF\xBF\xBD/wren.txt", 3, utc(2015, 1, 1));
  std::string out = selfTest({"wren", (root_ / "Odd").string()});
  // Three files and three folders make 6 items; with Odd itself there are 4 folders.
  EXPECT_NE(out.find("scan <tmp>/Odd: 6 items, 4 folders"), std::string::npos) << out;
  EXPECT_NE(out.find("total 1 in"), std::string::npos) << out;
  EXPECT_NE(out.find("wren.txt  \u2014 Odd \u203A F\xEF\xBF\xBD\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("copies"), std::string::npos) << out;
}

// Runs in-process on a flat tree of its own, with an empty query, so the chips alone decide what
// is listed. Only the section headers are compared.
TEST(SelfTestChips, ValuesPickKindsApplicationsAndLogos) {
  std::string tmpl = (fs::temp_directory_path() / "qvn-selftest-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  fs::path root = tmpl;
  for (const char* name : {"mail.eml", "logo.svg", "photo.png", "doc.pdf", "outlook.txt"})
    std::ofstream(root / name) << name;
  fs::create_directories(root / "sub");
  struct Case {
    std::vector<std::string> chips;
    std::vector<std::string> headers;
  };
  // A value need not be a full name or in lower case: "vec" gives Vector, and "OUT" gives both
  // mail.eml and outlook.txt. Two chips add up, so "raster" with "pdf" shows both sections.
  const std::vector<Case> cases = {
      {{"pdf"}, {"== PDF (1)"}},
      {{"vec"}, {"== Vector (1)"}},
      {{"OUT"}, {"== Email (1)", "== Text & Code (1)"}},
      {{"logos"}, {"== Vector (1)"}},
      {{"folders"}, {"== Folders (1)"}},
      {{"raster", "pdf"}, {"== Raster (1)", "== PDF (1)"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"", root.string()};
    for (const std::string& v : c.chips) {
      args.push_back("--chip");
      args.push_back(v);
    }
    std::ostringstream out;
    SelfTest::run(args, out);
    EXPECT_EQ(headers(out.str()), c.headers) << c.chips[0];
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

// Width counts UTF-16 units, in which an emoji takes 2. Two emoji fill a width of 4 exactly; with
// three in a width of 5 the cut falls inside the third, and its remaining half becomes U+FFFD.
TEST(SelfTestFit, PadsOrCutsInUtf16Units) {
  struct Case {
    const char* text;
    std::size_t width;
    const char* fitted;
  };
  const std::vector<Case> cases = {
      {"SVG", 6, "SVG   "},
      {"ABCDEFGH", 6, "ABCDEF"},
      {"", 3, "   "},
      {"\u00E9", 3, "\u00E9  "},
      {"\u2713PDF", 9, "\u2713PDF     "},
      {"\U0001F600\U0001F600", 4, "\U0001F600\U0001F600"},
      {"\U0001F600\U0001F600\U0001F600", 5, "\U0001F600\U0001F600\uFFFD"},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SelfTest::fit(c.text, c.width), c.fitted) << c.text;
}

// Both functions must escape alike, so each case goes through escaped and then through quotedList,
// which adds only the brackets and quotes. Printable characters outside ASCII stay as they are,
// while U+0085, a control, is written as a number.
TEST(SelfTestQuote, EscapedTextIsWhatTheListsQuote) {
  struct Case {
    std::string text, escaped;
  };
  const std::vector<Case> cases = {
      {"plain name.txt", "plain name.txt"},
      {"\x1b[2J\x1b]0;title\x07", "\\u{1b}[2J\\u{1b}]0;title\\u{7}"},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {"\xff\x01", "\xEF\xBF\xBD\\u{1}"},
      {"\u00e9\u203a\u0085", "\u00e9\u203a\\u{85}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelfTest::escaped(c.text), c.escaped) << c.text;
    EXPECT_EQ(SelfTest::quotedList({c.text}), "[\"" + c.escaped + "\"]") << c.text;
  }
}

TEST(SelfTestQuote, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(SelfTest::quotedList({}), "[]");
  EXPECT_EQ(SelfTest::quotedList({"a", "b c"}), "[\"a\", \"b c\"]");
  // The length 2 is given because a string built from the literal alone would stop at the zero
  // byte. Zero has the short form \0, while DEL and U+0085 use the numbered form.
  EXPECT_EQ(SelfTest::quotedList({"q\"b\\", "t\tn\nr\r", std::string("z\0", 2), "\x7f\u0085"}),
            "[\"q\\\"b\\\\\", \"t\\tn\\nr\\r\", \"z\\0\", \"\\u{7f}\\u{85}\"]");
}

}  // namespace
}  // namespace qvn

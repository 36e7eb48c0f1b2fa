/*
 * Checks that a folder history survives the trip to JSON text and back, and that its file on disk
 * stays whole through bad content and interrupted saves. The encode and decode tests work in
 * memory: a Saved value is written to text, read back and compared, or hand-built text is offered
 * to the decoder. The fixture tests go through store and load in a folder of their own, planting
 * raw bytes with AtomicFile where the path should hold something unusable. A refusal shows as an
 * empty optional, and load also moves the unusable entry aside under a ".damaged" name.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/FoldersFile.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "tests/support/FifoTrap.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using Saved = FolderTracker::Saved;

// Covers the awkward values in one history: quotes and a space in a path, two-byte UTF-8
// characters, a fractional and a tiny time, and a seenDocs key with an empty list, which must come
// back as a present key.
Saved sample() {
  Saved s;
  s.visits = {{"/home/me/Documents", 1700000000.25}, {"/mnt/Disk/A \"quoted\"", 1e-300}};
  s.pinned = {"/srv/p1", "/srv/p\u00e9/\u0627"};
  s.hidden = {"/srv/h"};
  s.seenDocs = {{"recently-used.xbel", {"/home/me/a.txt", "/home/me/b.pdf"}}, {"x.sfl3", {}}};
  s.seeded = true;
  return s;
}

// A fresh folder for one test's files.
class FileTest : public ::testing::Test {
 protected:
  // The folder is named after the running test, so tests of this fixture never share files.
  // Nothing is deleted afterwards, which is why whatever an earlier run left has to be cleared
  // first.
  void SetUp() override {
    dir_ = fs::path(Paths::supportDir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = (dir_ / "folders.json").string();
  }
  fs::path dir_;
  std::string file_;
};

// ---- Writing -------------------------------------------------------------------------------

TEST(FoldersFileEncode, WritesCompactWithEscapedSlashes) {
  Saved s;
  s.visits = {{"/a/b", 1700000000}, {"/c", 0.1}};
  s.pinned = {"/p"};
  s.hidden = {"/h/\"q\"\\\n\t\x01"};
  s.seenDocs = {{"list.sfl3", {"/d/e.txt"}}};
  s.seeded = true;
  EXPECT_EQ(FoldersFile::encode(s),
            R"({"visits":[{"path":"\/a\/b","t":1700000000},{"path":"\/c","t":0.1}],)"
            R"("pinned":["\/p"],"hidden":["\/h\/\"q\"\\\n\t\u0001"],)"
            R"("seenDocs":{"list.sfl3":["\/d\/e.txt"]},"seeded":true})");
}

TEST(FoldersFileEncode, EmptyHistory) {
  // All five members are written even when empty, because decode refuses a file that lacks one of
  // them.
  EXPECT_EQ(FoldersFile::encode(Saved{}),
            R"({"visits":[],"pinned":[],"hidden":[],"seenDocs":{},"seeded":false})");
}

TEST(FoldersFileEncode, OutputIsValidJsonThatOtherReadersAccept) {
  std::string bytes = FoldersFile::encode(sample());
  // parse throws on malformed text, so merely getting past this call shows that the output is
  // valid JSON.
  nlohmann::json j = nlohmann::json::parse(bytes);
  EXPECT_EQ(j["visits"][1]["path"], "/mnt/Disk/A \"quoted\"");
  EXPECT_EQ(j["pinned"][1], "/srv/p\u00e9/\u0627");
  // The search starts at seenDocs because an earlier visit path holds a real space, which would be
  // found otherwise.
  EXPECT_EQ(bytes.find(' ', bytes.find("seenDocs")), std::string::npos) << "compact";
}

TEST(FoldersFileEncode, TimesReadBackToTheSameDouble) {
  const double times[] = {0.0,
                          -0.0,
                          0.1,
                          1700000000.1234567,
                          1700000000.123456789,
                          1e21,
                          1e22,
                          123456789012345680000.0,
                          9007199254740993.0,
                          18446744073709551616.0,
                          -1.5,
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::min(),
                          std::numeric_limits<double>::max(),
                          std::nextafter(1700000000.0, 2e9),
                          1.0 / 3.0,
                          1e-6,
                          9.999999999999999e-7,
                          -1e21,
                          999999999999999900000.0};
  for (double t : times) {
    SCOPED_TRACE(t);
    Saved s;
    s.visits = {{"/x", t}};
    std::optional<Saved> back = FoldersFile::decode(FoldersFile::encode(s));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->visits.size(), 1u);
    // Comparing bytes is stricter than ==, which treats 0.0 and -0.0 as equal and would miss a
    // lost sign.
    EXPECT_EQ(std::memcmp(&back->visits[0].t, &t, sizeof t), 0) << "got " << back->visits[0].t;
  }
}

TEST(FoldersFileEncode, LeavesOutWhatJsonCannotHold) {
  // Five ways to break UTF-8: a byte that never occurs in it, an overlong slash, an encoded
  // surrogate, a code point above U+10FFFF, and a three-byte character cut after two.
  const std::string bad[] = {"/x\xff", "/x\xc0\xaf", "/x\xed\xa0\x80", "/x\xf4\x90\x80\x80", "/x\xe2\x82"};
  for (const std::string& b : bad) {
    SCOPED_TRACE(b);
    Saved s;
    // JSON has no form for NaN or infinity, so these two visits must go although their paths are
    // fine.
    s.visits = {{"/ok", 1}, {b, 2}, {"/nan", std::nan("")}, {"/inf", INFINITY}};
    s.pinned = {b, "/p"};
    s.hidden = {b};
    // A bad key takes its whole list with it, while a bad entry under a good key is dropped alone,
    // leaving {"ok.sfl3": ["/e"]}.
    s.seenDocs = {{b, {"/d"}}, {"ok.sfl3", {b, "/e"}}};
    std::optional<Saved> back = FoldersFile::decode(FoldersFile::encode(s));
    ASSERT_TRUE(back) << "the rest is still written";
    EXPECT_EQ(back->visits, (std::vector<FolderTracker::Visit>{{"/ok", 1}}));
    EXPECT_EQ(back->pinned, std::vector<std::string>{"/p"});
    EXPECT_TRUE(back->hidden.empty());
    EXPECT_EQ(back->seenDocs, (std::map<std::string, std::vector<std::string>>{{"ok.sfl3", {"/e"}}}));
  }
}

// ---- Reading -------------------------------------------------------------------------------

TEST(FoldersFileDecode, RoundTripsTheWholeContent) {
  std::optional<Saved> back = FoldersFile::decode(FoldersFile::encode(sample()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sample());
}

TEST(FoldersFileDecode, AcceptsAnyValidJsonOfTheShape) {
  // Member order, spacing and escapes differ from what encode writes. The names "visits", "path"
  // and "t" also occur nested inside unknown members, where they must not be taken for the real
  // ones.
  const char* text = R"(
    { "seeded" : false ,
      "seenDocs" : { "a.sfl2" : [ "\/x\u002fy" ] , "b" : [] },
      "unknown" : [ {"visits": 5}, [[[]]], null, true, 1.5e3, "s" ],
      "hidden" : [ ],
      "pinned" : [ "\u00e9", "\ud83d\ude00" ],
      "visits" : [ { "x": {"path": 1}, "t" : -17, "path" : "/a" },
                   { "path" : "/b", "t" : 1.7E9, "more": [1, {"t": "no"}] },
                   { "path" : "", "t" : 18446744073709551615 } ] }  )";
  std::optional<Saved> s = FoldersFile::decode(text);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->seeded);
  EXPECT_EQ(s->seenDocs.at("a.sfl2"), std::vector<std::string>{"/x/y"});
  EXPECT_TRUE(s->seenDocs.at("b").empty());
  EXPECT_EQ(s->pinned, (std::vector<std::string>{"\u00e9", "\U0001F600"}));
  ASSERT_EQ(s->visits.size(), 3u);
  EXPECT_EQ(s->visits[0], (FolderTracker::Visit{"/a", -17}));
  EXPECT_EQ(s->visits[1], (FolderTracker::Visit{"/b", 1.7e9}));
  // The integer is 2^64 - 1, which a double cannot hold. Both sides round to 2^64, so the time is
  // read as a floating value and neither wraps nor is refused.
  EXPECT_EQ(s->visits[2].t, 18446744073709551615.0);
}

// Later values replace earlier ones and are not appended: the second visits list leaves only /b,
// and within that visit "t" goes from 2 to 3.
TEST(FoldersFileDecode, RepeatedMemberTakesTheLastValue) {
  std::optional<Saved> s = FoldersFile::decode(
      R"({"visits":[{"path":"/a","t":1}],"pinned":["/1"],"pinned":["/2"],"hidden":[],)"
      R"("seenDocs":{"x":["/d1"],"x":["/d2"]},"seeded":true,"visits":[{"path":"/b","t":2,"t":3}]})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pinned, std::vector<std::string>{"/2"});
  EXPECT_EQ(s->seenDocs.at("x"), std::vector<std::string>{"/d2"});
  EXPECT_EQ(s->visits, (std::vector<FolderTracker::Visit>{{"/b", 3}}));
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores. The text is a std::string so that it can carry a NUL byte.
struct BadCase {
  const char* name;
  std::string text;
};

class DecodeRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(DecodeRefuses, TheWholeFile) { EXPECT_FALSE(FoldersFile::decode(GetParam().text)); }

// Builds a file from the five members, one of them replaced (or dropped with nullptr).
std::string with(const char* member, const char* value) {
  // The two arrays run in parallel, so their order must match. A member name that fits none of
  // them, such as "", leaves every good value in place and yields a complete file.
  const char* names[] = {"visits", "pinned", "hidden", "seenDocs", "seeded"};
  const char* good[] = {R"([{"path":"/a","t":1}])", R"(["/p"])", "[]", R"({"x":["/d"]})", "true"};
  std::string out = "{";
  for (int i = 0; i < 5; ++i) {
    const char* v = std::strcmp(names[i], member) == 0 ? value : good[i];
    if (!v) continue;
    // Testing the length instead of i keeps the commas right when the first member is dropped:
    // without visits the text starts {"pinned": and not {,"pinned":.
    if (out.size() > 1) out += ",";
    out += std::string("\"") + names[i] + "\":" + v;
  }
  return out + "}";
}

// Rows that replace one member through with() differ from an acceptable file in that member alone,
// so the refusal must come from it. The time 1e400 is valid JSON but beyond the range of a double.
// The NUL row passes its length of 14, since a plain C string would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeRefuses,
    ::testing::Values(
        BadCase{"NoVisits", with("visits", nullptr)},
        BadCase{"NoPinned", with("pinned", nullptr)},
        BadCase{"NoHidden", with("hidden", nullptr)},
        BadCase{"NoSeenDocs", with("seenDocs", nullptr)},
        BadCase{"NoSeeded", with("seeded", nullptr)},
        BadCase{"VisitsObject", with("visits", "{}")},
        BadCase{"VisitsNull", with("visits", "null")},
        BadCase{"VisitNotObject", with("visits", R"(["/a"])")},
        BadCase{"VisitNoPath", with("visits", R"([{"t":1}])")},
        BadCase{"VisitNoTime", with("visits", R"([{"path":"/a"}])")},
        BadCase{"VisitPathNumber", with("visits", R"([{"path":5,"t":1}])")},
        BadCase{"VisitPathNull", with("visits", R"([{"path":null,"t":1}])")},
        BadCase{"VisitTimeString", with("visits", R"([{"path":"/a","t":"1"}])")},
        BadCase{"VisitTimeBool", with("visits", R"([{"path":"/a","t":true}])")},
        BadCase{"VisitTimeArray", with("visits", R"([{"path":"/a","t":[1]}])")},
        BadCase{"VisitTimeOverflows", with("visits", R"([{"path":"/a","t":1e400}])")},
        BadCase{"PinnedString", with("pinned", R"("/p")")},
        BadCase{"PinnedHoldsNumber", with("pinned", R"(["/p",1])")},
        BadCase{"PinnedHoldsNull", with("pinned", "[null]")},
        BadCase{"PinnedHoldsArray", with("pinned", R"([["/p"]])")},
        BadCase{"HiddenObject", with("hidden", R"({"a":"b"})")},
        BadCase{"SeenDocsArray", with("seenDocs", "[]")},
        BadCase{"SeenDocsValueString", with("seenDocs", R"({"x":"/d"})")},
        BadCase{"SeenDocsValueObject", with("seenDocs", R"({"x":{}})")},
        BadCase{"SeenDocsHoldsNumber", with("seenDocs", R"({"x":[1]})")},
        BadCase{"SeededNumber", with("seeded", "1")},
        BadCase{"SeededString", with("seeded", R"("true")")},
        BadCase{"SeededNull", with("seeded", "null")},
        BadCase{"TopArray", "[" + with("", "") + "]"},
        BadCase{"TopString", R"("visits")"},
        BadCase{"Empty", ""},
        BadCase{"Whitespace", " \n"},
        BadCase{"TrailingGarbage", with("", "") + "x"},
        BadCase{"TwoObjects", with("", "") + with("", "")},
        BadCase{"InvalidUtf8", with("pinned", "[\"/p\xff\"]")},
        BadCase{"LoneSurrogate", with("pinned", R"(["\ud800"])")},
        BadCase{"Comment", with("pinned", "/* c */[]")},
        BadCase{"SingleQuotes", with("pinned", "['/p']")},
        BadCase{"DeepUnclosedExtra", "{\"x\":" + std::string(200000, '[')},
        BadCase{"NulByte", std::string("{\"visits\"\0:[]}", 14)}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(FoldersFileDecode, DeeplyNestedExtraMemberIsSkipped) {
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Position 1 is just after the opening brace, so the extra member comes before the real ones. A
  // reader that recursed once per bracket could run out of stack on 100000 levels.
  std::optional<Saved> s = FoldersFile::decode(with("", "") .insert(1, "\"deep\":" + deep + ","));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pinned, std::vector<std::string>{"/p"});
}

TEST(FoldersFileDecode, EveryCutOfAFileIsRefused) {
  std::string full = FoldersFile::encode(sample());
  // Runs from the empty text up to the file without its closing brace. The final check shows that
  // only the missing end caused the refusals.
  for (std::size_t n = 0; n < full.size(); ++n)
    ASSERT_FALSE(FoldersFile::decode(std::string_view(full).substr(0, n))) << "cut at " << n;
  EXPECT_TRUE(FoldersFile::decode(full));
}

// ---- Files ---------------------------------------------------------------------------------

TEST_F(FileTest, StoreThenLoad) {
  ASSERT_TRUE(FoldersFile::store(file_, sample()));
  std::optional<Saved> back = FoldersFile::load(file_);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sample());
  EXPECT_FALSE(fs::exists(file_ + ".damaged"));
  // Counts the folder's entries: the stored file must be the only one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary left";
}

TEST_F(FileTest, MissingFileLoadsNothingAndMovesNothing) {
  EXPECT_FALSE(FoldersFile::load(file_));
  EXPECT_FALSE(fs::exists(file_ + ".damaged"));
}

TEST_F(FileTest, DamagedFileIsMovedAsideWhole) {
  std::string bytes = FoldersFile::encode(sample());
  bytes.resize(bytes.size() / 2);
  ASSERT_TRUE(AtomicFile::write(file_, bytes));
  EXPECT_FALSE(FoldersFile::load(file_));
  EXPECT_FALSE(fs::exists(file_));
  // Comparing with the exact bytes shows that the damaged content was kept unchanged, and a
  // missing copy fails too, since an empty optional is not equal.
  EXPECT_EQ(AtomicFile::read(file_ + ".damaged"), std::optional<std::string>(bytes));
}

TEST_F(FileTest, OversizedFileIsNotReadButKept) {
  {
    // resize_file needs an existing file, so an empty one is made first. One byte over maxBytes is
    // the smallest size past the limit.
    std::FILE* f = std::fopen(file_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  fs::resize_file(file_, FoldersFile::maxBytes + 1);  // sparse: costs no disk
  EXPECT_FALSE(FoldersFile::load(file_));
  EXPECT_EQ(fs::file_size(file_ + ".damaged"), FoldersFile::maxBytes + 1);
}

TEST_F(FileTest, FolderInPlaceOfTheFileIsMovedAside) {
  fs::create_directories(fs::path(file_) / "inside");
  EXPECT_FALSE(FoldersFile::load(file_));
  EXPECT_TRUE(fs::is_directory(fs::path(file_ + ".damaged") / "inside"));
  // Moving the folder away frees the path, so saving works again at once.
  EXPECT_TRUE(FoldersFile::store(file_, sample()));
  EXPECT_TRUE(FoldersFile::load(file_));
}

TEST_F(FileTest, EachUnusableFileIsKeptUnderANameOfItsOwn) {
  const std::string first = "{\"visits\":[";
  ASSERT_TRUE(AtomicFile::write(file_, first));
  EXPECT_FALSE(FoldersFile::load(file_));
  ASSERT_TRUE(FoldersFile::store(file_, sample()));
  // Well-formed JSON this time, but members are missing and seeded is a number, so it is set aside
  // like the cut text before it.
  const std::string second = "{\"visits\":[],\"seeded\":1}";
  ASSERT_TRUE(AtomicFile::write(file_, second));
  EXPECT_FALSE(FoldersFile::load(file_));
  // Works only because the load above has moved the regular file away; otherwise a folder could
  // not be created at this path.
  fs::create_directories(fs::path(file_) / "inside");
  EXPECT_FALSE(FoldersFile::load(file_));

  EXPECT_EQ(AtomicFile::read(file_ + ".damaged"), std::optional<std::string>(first));
  EXPECT_EQ(AtomicFile::read(file_ + ".damaged-2"), std::optional<std::string>(second));
  EXPECT_TRUE(fs::is_directory(fs::path(file_ + ".damaged-3") / "inside"));
  EXPECT_FALSE(fs::exists(file_));
}

// Opening a FIFO for reading normally blocks until someone opens it for writing, so a plain open
// in load would hang here.
TEST_F(FileTest, FifoInPlaceOfTheFileIsMovedAsideWithoutWaiting) {
  test::FifoTrap trap(file_);
  ASSERT_TRUE(trap.made());
  EXPECT_FALSE(FoldersFile::load(file_));
  EXPECT_FALSE(trap.blocked()) << "loading waited for a writer";
  struct stat st {};
  // lstat looks at the entry without opening it, so the check itself cannot block on the FIFO.
  EXPECT_EQ(::lstat((file_ + ".damaged").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FileTest, LoadRemovesTheTemporariesOfAnInterruptedStore) {
  ASSERT_TRUE(FoldersFile::store(file_, sample()));
  for (const char* name : {"folders.json.tmp-Ab12Cd", "folders.json.tmp-zz99ZZ"})
    ASSERT_TRUE(AtomicFile::write((dir_ / name).string(), "{\"visits\":[{\"pa"));
  // The suffix here has four characters against six in the names above, so a file that merely
  // shares the prefix must survive the clean-up.
  ASSERT_TRUE(AtomicFile::write((dir_ / "folders.json.tmp-mine").string(), "kept"));
  EXPECT_TRUE(FoldersFile::load(file_));
  EXPECT_FALSE(fs::exists(dir_ / "folders.json.tmp-Ab12Cd"));
  EXPECT_FALSE(fs::exists(dir_ / "folders.json.tmp-zz99ZZ"));
  EXPECT_TRUE(fs::exists(dir_ / "folders.json.tmp-mine"));
}

// A writer killed at any moment of a save leaves the previous file or the new one, whole.
TEST_F(FileTest, KilledWriterLeavesAWholeFile) {
  Saved a = sample();
  Saved b = sample();
  // The 2000 extra visits make the two versions very different in size, so a mixture of them could
  // match neither.
  for (int i = 0; i < 2000; ++i) b.visits.push_back({"/srv/many/" + std::to_string(i), 1e9 + i});
  ASSERT_TRUE(FoldersFile::store(file_, a));

  for (int round = 0; round < 8; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // With the child's own copy of the read end closed, its writes fail once the parent is gone,
      // so the endless loop cannot outlive the test.
      close(ready[0]);
      for (unsigned n = 0;; ++n) {
        // Even turns store b and odd ones a, so each save replaces different content.
        FoldersFile::store(file_, n % 2 ? a : b);
        char c = 'x';
        // One byte reports one finished save. _exit leaves without running the test program's exit
        // handlers in the forked copy.
        if (write(ready[1], &c, 1) != 1) _exit(0);
      }
    }
    // Without this the parent would itself keep the pipe open, and the reads below would wait
    // forever if the child died early.
    close(ready[1]);
    // Let the child finish a few saves (more each round), then kill it in the middle of one.
    char c;
    // Waits for 1 save in round 0 and 22 in round 7. The child does not pause after reporting, so
    // it may be further on when the signal arrives.
    for (int k = 0; k < 1 + round * 3; ++k) ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(child, SIGKILL);
    int status = 0;
    // Reaps the child and makes sure it is gone, so no save is still running when the file is
    // loaded.
    waitpid(child, &status, 0);
    close(ready[0]);

    std::optional<Saved> now = FoldersFile::load(file_);
    ASSERT_TRUE(now) << "round " << round;
    // Either version is right, as the kill may fall before or after the new file takes the old
    // one's place.
    EXPECT_TRUE(*now == a || *now == b);
  }
}

}  // namespace
}  // namespace qvn

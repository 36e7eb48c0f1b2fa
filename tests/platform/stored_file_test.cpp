/*
 * Exercises the stored-file code on real files, folders, links, fifos and sockets made below
 * `Paths::supportDir()`. The cases go from what a bounded read reports, through stamps, kept
 * damaged copies and temporary names, to the modes that writes leave behind. The parameterised
 * suites run one test body over a table, so a new path kind, reader or writer needs only a row.
 * Each test first wipes the folder it works in, because several of them depend on exactly which
 * names exist there. The permission tests also change the umask, which belongs to the whole
 * process, and put it back when they end.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "history/FolderTracker.h"
#include "history/FoldersFile.h"
#include "platform/AppPreferences.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RecentlyUsed.h"
#include "platform/StoredFile.h"
#include "tests/support/AccessWatch.h"
#include "tests/support/FifoTrap.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using Status = StoredFile::Status;

// The `LL` is needed: `2 << 30` is 2147483648, one more than a 32-bit int can hold.
constexpr long long kHuge = (2LL << 30) + 1;  // just over 2 GiB, sparse

// A fresh folder for one test's files.
class StoredFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // For a parameterised test the name contains a slash, such as
    // `NeitherWaitOnAFifoNorReadAHugeFile/PropertyList`, so its folder is nested one level deeper.
    dir_ = fs::path(Paths::supportDir()) / "stored" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Leftovers of an earlier run would change results: an old `.damaged` copy would shift the
    // next kept name, and a stray file would spoil a count of the folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  // Makes the parent folders first, since a stream does not create them. The temporary stream
  // closes at the end of the statement, so the bytes are in the file when this returns.
  static void put(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A missing file gives an empty string, just as an empty file does, so existence has to be
  // checked separately.
  static std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path dir_;
};

// ---- What lies at the path -------------------------------------------------------------------

struct Kind {
  const char* name;
  // Puts something at `path` (in a fresh folder); false when the fixture cannot be made.
  std::function<bool(const std::string& path)> make;
  // The limit is inclusive: with 5, a file of 5 bytes is read and one of 6 is `tooLarge`.
  std::size_t maxBytes;
  Status status;
  // Stays empty for each refused kind, so a partly read file would fail the comparison.
  std::string bytes;   // when read whole
  // Independent of success: the folder, the fifo and the oversized files are refused yet stamped,
  // while the socket and the missing paths have no stamp.
  bool stamped;        // examined: a stamp comes back
  const char* below = "";  // read this below the path made
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

bool putBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return fs::exists(path);
}

bool putSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // `>=` keeps room for the terminating zero, which the copy below includes through `size() + 1`.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);  // the socket file stays
  return ok;
}

class StoredFileKinds : public StoredFileTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(StoredFileKinds, ReadSaysWhatItFound) {
  const Kind& k = GetParam();
  // Short names: a socket's path has a small limit.
  std::string path = (fs::path(Paths::supportDir()) / "k" / k.name).string();
  // The `k` folder is shared by all kinds, so the whole folder goes, including side files such as
  // a link's `.target`.
  fs::remove_all(fs::path(path).parent_path());
  fs::create_directories(fs::path(path).parent_path());
  std::optional<test::FifoTrap> trap;
  // The trap must live until after the read so that it can tell whether the read blocked. A `make`
  // function could not keep it alive, which is why the Fifo row's own `make` does nothing.
  if (std::string(k.name) == "Fifo") {
    trap.emplace(path);
    ASSERT_TRUE(trap->made());
  } else {
    ASSERT_TRUE(k.make(path));
  }
  // Set up before the read, or accesses made by that read would go uncounted.
  test::AccessWatch watch(path);

  StoredFile::Result r = StoredFile::read(path + k.below, k.maxBytes);

  EXPECT_EQ(r.status, k.status);
  EXPECT_EQ(static_cast<bool>(r), k.status == Status::ok);
  EXPECT_EQ(r.bytes, k.bytes);
  EXPECT_EQ(r.stamp.has_value(), k.stamped);
  if (trap) {
    EXPECT_FALSE(trap->blocked()) << "the read waited for a writer";
  }
  // Some kinds leave nothing at the path to watch, so the count is checked only when the watch
  // took hold.
  if (k.status != Status::ok && watch.watching()) {
    EXPECT_EQ(watch.reads(), 0) << "refused, yet read";
  }
}

// The last argument turns each row's name into the test's suffix, so names must be unique and free
// of spaces and punctuation. SparseHuge sets 2147483649 bytes against a limit of 67108864.
INSTANTIATE_TEST_SUITE_P(
    Paths, StoredFileKinds,
    ::testing::Values(
        Kind{"Missing", [](const std::string&) { return true; }, 100, Status::missing, "", false},
        Kind{"ParentIsAFile", [](const std::string& p) { return putBytes(p, "x"); }, 100,
             Status::missing, "", false, "/child"},
        Kind{"Empty", [](const std::string& p) { return putBytes(p, ""); }, 100, Status::ok, "",
             true},
        Kind{"Small", [](const std::string& p) { return putBytes(p, "hello"); }, 100, Status::ok,
             "hello", true},
        Kind{"AtTheLimit", [](const std::string& p) { return putBytes(p, "12345"); }, 5,
             Status::ok, "12345", true},
        Kind{"OneByteOver", [](const std::string& p) { return putBytes(p, "123456"); }, 5,
             Status::tooLarge, "", true},
        Kind{"SparseHuge", [](const std::string& p) { return test::makeSparseFile(p, kHuge); },
             std::size_t(64) << 20, Status::tooLarge, "", true},
        Kind{"Folder", [](const std::string& p) { return fs::create_directories(p + "/inside"); },
             100, Status::notRegular, "", true},
        Kind{"Fifo", [](const std::string&) { return true; }, 100, Status::notRegular, "", true},
        Kind{"Socket", putSocket, 100, Status::notRegular, "", false},
        Kind{"LinkToFile",
             [](const std::string& p) {
               putBytes(p + ".target", "via link");
               fs::create_symlink(p + ".target", p);
               return true;
             },
             100, Status::ok, "via link", true},
        Kind{"DanglingLink",
             [](const std::string& p) {
               // The link itself exists but its target is never made. The expected `missing` shows
               // that the read judges what a link leads to.
               fs::create_symlink(p + ".nowhere", p);
               return true;
             },
             100, Status::missing, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoredFileTest, StampTellsTheSameFileFromAReplacedOrRewrittenOne) {
  std::string f = at("f");
  ASSERT_TRUE(AtomicFile::write(f, "one"));
  std::optional<StoredFile::Stamp> first = StoredFile::read(f, 100).stamp;
  ASSERT_TRUE(first);
  EXPECT_EQ(StoredFile::stamp(f), first) << "nothing changed";
  // Same content and same length as before, so neither could reveal the replacement; the stamp has
  // to depend on something else.
  ASSERT_TRUE(AtomicFile::write(f, "one"));
  EXPECT_NE(StoredFile::stamp(f), first) << "replaced by the same bytes";
  std::optional<StoredFile::Stamp> second = StoredFile::stamp(f);
  // Appending keeps the same file and grows it from 3 to 6 bytes, the opposite case to the
  // replacement above.
  std::ofstream(f, std::ios::binary | std::ios::app) << "two";
  EXPECT_NE(StoredFile::stamp(f), second) << "changed in place";
  EXPECT_FALSE(StoredFile::stamp(at("missing")));
}

TEST_F(StoredFileTest, PiecesAreWrittenInOrderAndAWriterThatGivesUpKeepsTheOldFile) {
  const std::string f = at("pieces");
  ASSERT_TRUE(AtomicFile::write(f, [](const AtomicFile::Sink& put) {
    // The empty piece must report success, or `&&` would stop the chain before "two" is written.
    return put("one ") && put("") && put("two");
  }));
  EXPECT_EQ(AtomicFile::read(f), "one two");
  // The piece is handed over first and only then does the callback return false, so the writer has
  // to discard output it already accepted.
  EXPECT_FALSE(AtomicFile::write(f, [](const AtomicFile::Sink& put) { return put("half") && false; }));
  EXPECT_EQ(AtomicFile::read(f), "one two");
  std::size_t files = 0;
  // `at("")` is the test's own folder; the single entry expected is `pieces` itself.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(at(""))) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file is left";
}

// ---- Keeping a damaged file --------------------------------------------------------------------

TEST_F(StoredFileTest, EveryKeptCopyGetsANameOfItsOwn) {
  std::string f = at("settings.json");
  put(f, "first");
  EXPECT_EQ(StoredFile::keepAside(f), std::optional<std::string>(f + ".damaged"));
  put(f, "second");
  EXPECT_EQ(StoredFile::keepAside(f), std::optional<std::string>(f + ".damaged-2"));
  // The previous call moved `f` away, so the name is free for a folder, which is then kept whole
  // with its contents.
  fs::create_directories(f + "/inside");
  EXPECT_EQ(StoredFile::keepAside(f), std::optional<std::string>(f + ".damaged-3"));
  put(f, "fourth");
  // With `-2` gone and `-3` still present, the next copy takes `-2` rather than `-4`.
  fs::remove(f + ".damaged-2");  // a gap is filled first
  EXPECT_EQ(StoredFile::keepAside(f), std::optional<std::string>(f + ".damaged-2"));

  EXPECT_FALSE(fs::exists(f));
  EXPECT_EQ(get(f + ".damaged"), "first");
  EXPECT_EQ(get(f + ".damaged-2"), "fourth");
  EXPECT_TRUE(fs::is_directory(f + ".damaged-3/inside"));
  EXPECT_FALSE(StoredFile::keepAside(f)) << "nothing there";
}

// ---- Temporary files of the atomic writer -------------------------------------------------------

struct TempName {
  const char* name;
  // The name of the file the temporary belongs to, or nothing when the name is not a temporary's.
  std::optional<std::string> of;
};

void PrintTo(const TempName& t, std::ostream* os) { *os << '"' << t.name << '"'; }

class TemporaryNames : public ::testing::TestWithParam<TempName> {};

TEST_P(TemporaryNames, AreRecognisedExactly) {
  std::optional<std::string_view> of = AtomicFile::temporaryOf(GetParam().name);
  // The view is copied into a string so that both sides have the same optional type; an absent
  // result stays absent.
  EXPECT_EQ(of ? std::optional<std::string>(std::string(*of)) : std::nullopt, GetParam().of);
}

// A match needs a non-empty name, then `.tmp-` and exactly six ASCII letters or digits at the very
// end. The row with `\xc3\xa9` has six bytes after the dash, so its length is right and only the
// non-ASCII bytes rule it out.
INSTANTIATE_TEST_SUITE_P(
    Names, TemporaryNames,
    ::testing::Values(TempName{"a.json.tmp-Ab12Cd", "a.json"},
                      TempName{"_p.qvnindex.tmp-zzzzzz", "_p.qvnindex"},
                      TempName{"_a.qvnindex.tmp-Ab12Cd.qvnindex", std::nullopt},
                      TempName{"a.json.tmp-Ab12C", std::nullopt},
                      TempName{"a.json.tmp-Ab12Cde", std::nullopt},
                      TempName{"a.json.tmp-Ab1-Cd", std::nullopt},
                      TempName{"a.json.tmp-Ab1\xc3\xa9x", std::nullopt},
                      TempName{".tmp-Ab12Cd", std::nullopt},
                      TempName{"a.json", std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(StoredFileTest, TheWritersOwnTemporaryNameIsRecognised) {
  // `mkstemp` overwrites the six X's in place, so the string must be modifiable and holds the real
  // name afterwards.
  std::string tmpl = at("a.json") + ".tmp-XXXXXX";  // the writer's template
  int fd = ::mkstemp(tmpl.data());
  ASSERT_GE(fd, 0);
  ::close(fd);
  // Kept in a variable because the returned view may point into it; a temporary string would be
  // gone before the comparison.
  const std::string name = fs::path(tmpl).filename().string();
  std::optional<std::string_view> of = AtomicFile::temporaryOf(name);
  ASSERT_TRUE(of);
  EXPECT_EQ(*of, "a.json");
}

TEST_F(StoredFileTest, RemoveLeftoversTakesOnlyTheFilesTemporaries) {
  std::string f = at("a.json");
  for (const char* name : {"a.json", "a.json.tmp-Ab12Cd", "a.json.tmp-999999", "a.json.damaged",
                           "a.json.tmp-Ab12C", "b.json.tmp-Ab12Cd", "xa.json.tmp-Ab12Cd"})
    put(at(name), "x");
  // `Folder` has six letters, so the name fits the pattern and only being a directory spares it.
  fs::create_directories(at("a.json.tmp-Folder"));
  AtomicFile::removeLeftovers(f);
  EXPECT_FALSE(fs::exists(at("a.json.tmp-Ab12Cd")));
  EXPECT_FALSE(fs::exists(at("a.json.tmp-999999")));
  for (const char* kept : {"a.json", "a.json.damaged", "a.json.tmp-Ab12C", "b.json.tmp-Ab12Cd",
                           "xa.json.tmp-Ab12Cd", "a.json.tmp-Folder"})
    EXPECT_TRUE(fs::exists(at(kept))) << kept;
}

// ---- Every reader of a stored file ------------------------------------------------------------

struct Reader {
  const char* name;
  // Where the reader looks.
  std::function<std::string(const std::string& dir)> path;
  // Reads; true when it produced anything.
  std::function<bool(const std::string& path)> read;
};

void PrintTo(const Reader& r, std::ostream* os) { *os << r.name; }

class StoredFileReaders : public StoredFileTest, public ::testing::WithParamInterface<Reader> {};

// AppPreferences ignores the folder given and uses one path for both halves, so the inner scopes
// matter: the trap's lifetime ends before the sparse file is made.
TEST_P(StoredFileReaders, NeitherWaitOnAFifoNorReadAHugeFile) {
  const Reader& r = GetParam();
  {
    std::string path = r.path(at("fifo"));
    test::FifoTrap trap(path);
    ASSERT_TRUE(trap.made());
    EXPECT_FALSE(r.read(path));
    EXPECT_FALSE(trap.blocked()) << "the reader waited for a writer";
  }
  {
    std::string path = r.path(at("huge"));
    ASSERT_TRUE(test::makeSparseFile(path, kHuge));
    test::AccessWatch watch(path);
    // Required here, since a count of zero from a watch that never started would prove nothing.
    ASSERT_TRUE(watch.watching());
    EXPECT_FALSE(r.read(path));
    EXPECT_EQ(watch.reads(), 0) << "a file over the limit was read";
  }
}

// Each `read` reduces its result to a bool: an optional must hold a value, a list must not be
// empty. A refused file therefore has to look like no data to the caller.
INSTANTIATE_TEST_SUITE_P(
    Files, StoredFileReaders,
    ::testing::Values(
        Reader{"PropertyList", [](const std::string& d) { return d + "/x.plist"; },
               [](const std::string& p) { return PropertyList::readFile(p).has_value(); }},
        Reader{"AppPreferences",
               [](const std::string&) { return AppPreferences::file("org.example.app"); },
               [](const std::string&) {
                 return AppPreferences::copyAppValue("k", "org.example.app").has_value();
               }},
        Reader{"RecentDocumentsList", [](const std::string& d) { return d + "/a.sfl3"; },
               [](const std::string& p) { return !FolderTracker::sflPaths(p).empty(); }},
        Reader{"RecentlyUsed", [](const std::string& d) { return d + "/recently-used.xbel"; },
               [](const std::string& p) { return !RecentlyUsed::paths(p).empty(); }},
        Reader{"FoldersFile", [](const std::string& d) { return d + "/folders.json"; },
               [](const std::string& p) { return FoldersFile::load(p).has_value(); }},
        Reader{"AtomicFileRead", [](const std::string& d) { return d + "/any"; },
               [](const std::string& p) { return AtomicFile::read(p).has_value(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Who may read what is stored -------------------------------------------------------------

mode_t modeOf(const std::string& path) {
  // `lstat` reports a link itself, not its target. The struct starts zeroed, so after a failed
  // call the mode returned is 0 and the caller's comparison fails too.
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // Drops the file type bits and keeps the permissions with the set-id and sticky bits, so an
  // unexpected special bit also shows up.
  return st.st_mode & 07777;
}

// Sets the process's umask for one test (0: nothing taken away, as a careless session has it).
class Umask {
 public:
  // `umask` returns the mask it replaces, which is the only way to learn the old one here.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

struct Writer {
  const char* name;
  // Writes the file `name` in the folder `dir`.
  std::function<bool(const std::string& dir)> write;
  // Must be the name that `write` uses, because the test looks for the mode at `dir/file`.
  const char* file;
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

class StoredFileWriters : public StoredFileTest, public ::testing::WithParamInterface<Writer> {};

// Whatever the umask, and in a folder an earlier version made readable to others, what is
// written is the user's alone; a missing folder is made so.
TEST_P(StoredFileWriters, WriteFilesAndFoldersOnlyTheUserReads) {
  // A strict umask such as 077 would hide a writer that asks for too much; with 0 the requested
  // modes appear unchanged.
  Umask none(0);
  const std::string old = at("old"), fresh = at("fresh/deeper");
  fs::create_directories(old);
  ::chmod(old.c_str(), 0755);
  ASSERT_TRUE(GetParam().write(old));
  EXPECT_EQ(modeOf(old + "/" + GetParam().file), 0600u);
  EXPECT_EQ(modeOf(old), 0700u);
  ASSERT_TRUE(GetParam().write(fresh));
  EXPECT_EQ(modeOf(fresh + "/" + GetParam().file), 0600u);
  EXPECT_EQ(modeOf(fresh), 0700u);
  // Two levels were missing, and the upper one must be private as well, not only the folder that
  // holds the file.
  EXPECT_EQ(modeOf(at("fresh")), 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StoredFileWriters,
    ::testing::Values(Writer{"AtomicFile", [](const std::string& d) { return AtomicFile::write(d + "/a.bin", "x"); },
                             "a.bin"},
                      Writer{"FoldersFile",
                             [](const std::string& d) { return FoldersFile::store(d + "/folders.json", {}); },
                             "folders.json"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoredFileTest, FilesTheDesktopReadsStayReadable) {
  Umask none(0);
  // With the umask at 0 this also shows that the writer asks for 0644 and not 0666, so others can
  // read but not write.
  ASSERT_TRUE(AtomicFile::write(at("autostart/x.desktop"), "[Desktop Entry]\n", AtomicFile::Access::everyone));
  EXPECT_EQ(modeOf(at("autostart/x.desktop")), 0644u);
}

// A folder left by an earlier version: the folder and the user's files in it are tightened;
// what a link points to, sub-folders and their contents are left as they are.
TEST_F(StoredFileTest, APrivateFolderTakesBackWhatOthersCouldRead) {
  Umask none(0);
  const std::string dir = at("support"), outside = at("outside.txt");
  fs::create_directories(dir + "/sub");
  put(dir + "/a.qvnindex", "x");
  put(dir + "/folders.json", "{}");
  put(dir + "/sub/b.txt", "x");
  put(outside, "x");
  // Modes are set explicitly, since under umask 0 new folders and files would start out as 0777
  // and 0666.
  for (const std::string& p : {dir, dir + "/sub"}) ::chmod(p.c_str(), 0755);
  for (const std::string& p : {dir + "/a.qvnindex", dir + "/folders.json", dir + "/sub/b.txt", outside})
    ::chmod(p.c_str(), 0644);
  // Changing a mode through a link affects its target, so `outside` would lose its 0644 if links
  // were not skipped.
  fs::create_symlink(outside, dir + "/link");
  ASSERT_TRUE(AtomicFile::makePrivateFolder(dir));
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(dir + "/a.qvnindex"), 0600u);
  EXPECT_EQ(modeOf(dir + "/folders.json"), 0600u);
  EXPECT_EQ(modeOf(dir + "/sub"), 0755u);
  EXPECT_EQ(modeOf(dir + "/sub/b.txt"), 0644u);
  EXPECT_EQ(modeOf(outside), 0644u);
  // Neither `new` nor `one` exists yet, so this covers creation, while the call above covers
  // tightening.
  ASSERT_TRUE(AtomicFile::makePrivateFolder(at("new/one")));
  EXPECT_EQ(modeOf(at("new/one")), 0700u);
  put(at("plain"), "x");
  EXPECT_FALSE(AtomicFile::makePrivateFolder(at("plain"))) << "a file is no folder";
}

}  // namespace
}  // namespace qvn

/*
 * Checks how Defaults keeps settings in a JSON file, above all when that file is damaged,
 * unreadable, too large or in a folder that cannot be written. DefaultsTest empties the settings
 * folder and calls reload(), after which the file is read at the first request for a value; tests
 * therefore put a file in place first and ask afterwards. The rule behind most cases is that
 * content is not lost: damaged files are kept under another name, and unreadable ones are left
 * alone while changes live in memory. Further tests cover leftovers of interrupted writes and file
 * modes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/RootConfig.h"
#include "platform/AtomicFile.h"
#include "platform/Defaults.h"
#include "platform/SaveTrouble.h"
#include "tests/support/AccessWatch.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/FileModes.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparing with expected text also
// checks that the file exists.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes missing parent folders too, which the "Folder" case uses to turn the settings path itself
// into a folder.
void put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Valid JSON at any depth, so nothing but the nesting can be at fault: depth 2 gives
// {"lang":"ar","deep":[[]]}.
std::string nested(std::size_t depth) {
  return "{\"lang\":\"ar\",\"deep\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// Each test starts with an empty settings folder and reads the file afresh.
class DefaultsTest : public ::testing::Test {
 protected:
  // Deletes the whole folder that holds the settings file. The reload comes last, so values from
  // an earlier test are forgotten.
  void SetUp() override {
    file_ = Defaults::path();
    folder_ = fs::path(file_).parent_path().string();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    Defaults::reload();
  }
  void TearDown() override {
    fs::remove_all(folder_);
    Defaults::reload();
  }
  std::string file_, folder_;
};

TEST_F(DefaultsTest, ValuesRoundTripThroughTheFile) {
  Defaults::set("lang", "ar");
  Defaults::set("trackFinder", false);
  Defaults::setData("blob", {0, 255});
  // Drops the values in memory, so the reads below have to come from the file.
  Defaults::reload();
  EXPECT_EQ(Defaults::string("lang"), std::optional<std::string>("ar"));
  EXPECT_EQ(Defaults::boolean("trackFinder"), std::optional<bool>(false));
  EXPECT_EQ(Defaults::data("blob"), (std::optional<std::vector<unsigned char>>{{0, 255}}));
  EXPECT_EQ(nlohmann::json::parse(slurp(file_))["lang"], "ar");
}

TEST_F(DefaultsTest, SettingsFolderThatCannotBeWrittenIsReported) {
  // Clears reports left by earlier tests, as take() empties the list.
  SaveTrouble::take();
  test::FileModes modes;
  if (!modes.applies()) GTEST_SKIP() << "file modes cannot be applied to this thread";
  // The folder can still be listed and entered, but no file can be created in it. The mode is
  // restored before the checks, and TearDown needs it to remove the folder.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  Defaults::set("lang", "ar");
  Defaults::set("sort", "name");
  fs::permissions(folder_, fs::perms::owner_all);
  // The values live on in memory; the folder is named once.
  EXPECT_EQ(Defaults::string("lang"), std::optional<std::string>("ar"));
  EXPECT_FALSE(fs::exists(file_));
  // Two saves failed, yet the folder appears once.
  EXPECT_EQ(SaveTrouble::take(), std::vector<std::string>{folder_});
}

// Something is at the path that cannot be read: what it holds stays; changes live in memory.
struct Unreadable {
  const char* name;
  std::function<void(const std::string& path)> make;
  // Whether the same thing is still there, untouched.
  std::function<bool(const std::string& path)> same;
};

// Makes a failed case print its name, where the test library would otherwise dump the bytes of the
// struct.
void PrintTo(const Unreadable& u, std::ostream* os) { *os << u.name; }

class DefaultsUnreadable : public DefaultsTest, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(DefaultsUnreadable, IsNeverReplacedAndChangesStayInMemory) {
  const Unreadable& u = GetParam();
  // The trap must live until the end of the test to tell whether a reader got stuck, so it is made
  // here and the table's own make function for "Fifo" is empty.
  std::optional<test::FifoTrap> trap;
  if (std::string(u.name) == "Fifo")
    trap.emplace(file_);
  else
    u.make(file_);

  EXPECT_EQ(Defaults::string("lang"), std::nullopt);
  Defaults::set("roots", RootConfig::encodeList({{"/srv/a", true, true}}));
  Defaults::set("lang", "ar");
  EXPECT_EQ(Defaults::string("lang"), std::optional<std::string>("ar")) << "kept in memory";
  EXPECT_TRUE(Defaults::string("roots"));

  // Checked after two calls of set(), each of which could have written over the file.
  EXPECT_TRUE(u.same(file_)) << "the file that could not be read was replaced";
  EXPECT_FALSE(fs::exists(file_ + ".damaged")) << "a file that was not read is no damage";
  if (trap) {
    EXPECT_FALSE(trap->blocked()) << "reading the settings waited for a writer";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DefaultsUnreadable,
    ::testing::Values(
        // More than the limit of 16 MB: refused unread (sparse, so it takes no disk).
        Unreadable{"Oversized",
                   [](const std::string& p) { ASSERT_TRUE(test::makeSparseFile(p, 64LL << 20)); },
                   [](const std::string& p) {
                     // 64 << 20 is 67,108,864 bytes, four times the limit. An unchanged size shows
                     // that the file was neither replaced nor cut short.
                     return fs::is_regular_file(p) && fs::file_size(p) == (64ULL << 20);
                   }},
        // As root, a mode of 000 does not stop reading; a folder in the file's place is
        // what cannot be read here.
        Unreadable{"Folder",
                   [](const std::string& p) { put(p + "/settings-inside", "mine"); },
                   [](const std::string& p) { return slurp(p + "/settings-inside") == "mine"; }},
        Unreadable{"Fifo", [](const std::string&) {},
                   [](const std::string& p) {
                     struct stat st {};
                     // Looks at the type without opening the path, since opening a FIFO for
                     // reading would wait for a writer.
                     return ::lstat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DefaultsTest, AnOversizedFileIsNotEvenRead) {
  ASSERT_TRUE(test::makeSparseFile(file_, 2LL << 30));
  // Must watch before the first request for a value, or a read could go unnoticed.
  test::AccessWatch watch(file_);
  ASSERT_TRUE(watch.watching());
  EXPECT_EQ(Defaults::string("lang"), std::nullopt);
  EXPECT_EQ(watch.reads(), 0);
}

TEST_F(DefaultsTest, EachDamagedFileIsKeptUnderANameOfItsOwn) {
  put(file_, "{\"lang\": \"ar\", cut here");
  EXPECT_EQ(Defaults::string("lang"), std::nullopt);
  Defaults::set("lang", "en");
  EXPECT_EQ(slurp(file_ + ".damaged"), "{\"lang\": \"ar\", cut here");

  // Valid JSON this time, but a list at the top level has no keys to read, so it counts as damage
  // too.
  put(file_, "[\"an array, not an object\"]");
  Defaults::reload();
  EXPECT_EQ(Defaults::string("lang"), std::nullopt);
  Defaults::set("lang", "ar");

  EXPECT_EQ(slurp(file_ + ".damaged"), "{\"lang\": \"ar\", cut here") << "the first copy was replaced";
  // The name ".damaged" is taken, so the second copy gets a number and both survive.
  EXPECT_EQ(slurp(file_ + ".damaged-2"), "[\"an array, not an object\"]");
  Defaults::reload();
  EXPECT_EQ(Defaults::string("lang"), std::optional<std::string>("ar"));
}

// Deep nesting is damage, found on reading: never a crash when the file is written again.
struct Nesting {
  const char* name;
  std::size_t depth;
  bool kept;  // the file's values are used
};

void PrintTo(const Nesting& n, std::ostream* os) { *os << n.name; }

class DefaultsNesting : public DefaultsTest, public ::testing::WithParamInterface<Nesting> {};

TEST_P(DefaultsNesting, DeepFilesAreDamaged) {
  const std::string text = nested(GetParam().depth);
  put(file_, text);
  EXPECT_EQ(Defaults::string("lang"),
            GetParam().kept ? std::optional<std::string>("ar") : std::nullopt);
  // Writing after the read must work in both cases: a kept file gains a value, and a damaged one
  // is set aside for a new file.
  Defaults::set("trackFinder", true);  // writes the file
  Defaults::reload();
  EXPECT_EQ(Defaults::boolean("trackFinder"), std::optional<bool>(true));
  EXPECT_EQ(Defaults::string("lang"),
            GetParam().kept ? std::optional<std::string>("ar") : std::nullopt);
  if (GetParam().kept) {
    EXPECT_FALSE(fs::exists(file_ + ".damaged"));
  } else {
    EXPECT_EQ(slurp(file_ + ".damaged"), text);
  }
}

// The depths lie far on either side of the limit and do not fix where it is.
INSTANTIATE_TEST_SUITE_P(Depths, DefaultsNesting,
                         ::testing::Values(Nesting{"Shallow", 8, true},
                                           Nesting{"HundredThousand", 100000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DefaultsTest, DeeplyNestedPlaceListIsRefusedWithoutACrash) {
  // The brackets balance, so a parser that recursed once per level would go 100,000 calls deep
  // before finding an end.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(RootConfig::decodeList(deep));
}

TEST_F(DefaultsTest, LeftoversOfInterruptedWritesAreRemovedWhenTheFileIsRead) {
  put(file_, "{\"lang\":\"ar\"}");
  // A leftover is recognised by the settings file's own name, ".tmp-" and six characters. "short"
  // has five, and the other file belongs to a different name, so both stay.
  for (const char* name : {"defaults.json.tmp-Ab12Cd", "defaults.json.tmp-0a0B0c"})
    put(folder_ + "/" + name, "{\"half");
  for (const char* name : {"defaults.json.tmp-short", "other.json.tmp-Ab12Cd"})
    put(folder_ + "/" + name, "not ours");
  EXPECT_EQ(Defaults::string("lang"), std::optional<std::string>("ar"));
  EXPECT_FALSE(fs::exists(folder_ + "/defaults.json.tmp-Ab12Cd"));
  EXPECT_FALSE(fs::exists(folder_ + "/defaults.json.tmp-0a0B0c"));
  EXPECT_TRUE(fs::exists(folder_ + "/defaults.json.tmp-short"));
  EXPECT_TRUE(fs::exists(folder_ + "/other.json.tmp-Ab12Cd"));
}

// Settings an earlier version left readable to others are the user's alone once read, and so
// is every file written since.
TEST_F(DefaultsTest, TheSettingsAreTheUsersAlone) {
  // With no mask, new files would be open to others unless Defaults restricts them itself.
  const mode_t oldMask = ::umask(0);
  put(file_, "{\"lang\":\"ar\"}");
  ::chmod(folder_.c_str(), 0755);
  ::chmod(file_.c_str(), 0644);
  auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Keeps the permission bits and drops those for the file type.
    return st.st_mode & 07777;
  };
  // Reading alone is enough to tighten both modes, before anything is written.
  EXPECT_EQ(Defaults::string("lang"), std::optional<std::string>("ar"));
  EXPECT_EQ(mode(folder_), 0700u);
  EXPECT_EQ(mode(file_), 0600u);
  Defaults::set("lang", "en");
  // Checked again because saving may put a new file in place of the one just tightened.
  EXPECT_EQ(mode(file_), 0600u);
  ::umask(oldMask);
}

}  // namespace
}  // namespace qvn

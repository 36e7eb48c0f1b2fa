/*
 * Runs the OneDrive path helpers on two kinds of input: a real folder tree for sharedTops(), and
 * plain strings for isOldCopy(), tenant() and isAccountPath(). The folder tests build their tree
 * through dir() and file() under root_, which is created before a test and deleted after it, so
 * they share nothing on disk. The string tests mostly walk tables of input and expected result,
 * and a failing row prints its path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/OneDrive.h"
#include "platform/Paths.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

class SharedTopsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qvn-onedrive-XXXXXX").string();
    // mkdtemp() writes the chosen name over the six X's in place, so it needs a writable buffer,
    // and tmpl holds the real path only after the call. If it fails, SetUp ends here and root_
    // stays empty.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload does not throw on a failed removal, and ec is not looked at, so a
    // leftover folder cannot fail a test.
    fs::remove_all(root_, ec);
  }
  // Missing parents are made too: "Nested/Inner - Share" gives both Nested and the folder inside
  // it.
  void dir(const std::string& name) { fs::create_directories(root_ / name); }
  void file(const std::string& name) { std::ofstream(root_ / name) << "x"; }

  fs::path root_;
};

TEST_F(SharedTopsTest, ListsVisibleFoldersWithSpacedHyphenSorted) {
  dir("Team - Docs");
  dir("B - x");
  dir("a - y");
  dir("\xc3\x84 - z");  // "Ä - z"
  dir(".Hidden - Share");
  dir("Plain");
  dir("No-Spaces");
  dir("Dash -NoSpace");
  // The matching name is one level down and its parent has no hyphen, so neither may be listed.
  dir("Nested/Inner - Share");
  file("Report - Final.docx");
  dir("Target");
  // Target has no hyphen itself, so it can only get in through the name of the link.
  fs::create_directory_symlink(root_ / "Target", root_ / "Link - Folder");
  // This link and the next have matching names; they are left out because of what they lead to,
  // nothing and a file.
  fs::create_symlink(root_ / "missing", root_ / "Broken - Link");
  fs::create_symlink(root_ / "Report - Final.docx", root_ / "File - Link");

  // The order is by byte value, not by alphabet: "B" (0x42) and "T" (0x54) come before "a" (0x61),
  // and the 0xC3 that starts "Ä" comes last.
  std::vector<std::string> expected = {"B - x", "Link - Folder", "Team - Docs", "a - y",
                                       "\xc3\x84 - z"};
  EXPECT_EQ(OneDrive::sharedTops(root_.string()), expected);
}

TEST_F(SharedTopsTest, EmptyForMissingFileOrEmptyFolder) {
  EXPECT_TRUE(OneDrive::sharedTops(root_.string()).empty());
  EXPECT_TRUE(OneDrive::sharedTops((root_ / "missing").string()).empty());
  file("Plain - File");
  EXPECT_TRUE(OneDrive::sharedTops((root_ / "Plain - File").string()).empty());
  EXPECT_TRUE(OneDrive::sharedTops("").empty());
}

TEST_F(SharedTopsTest, TrailingSlashInPathStillLists) {
  dir("Team - Docs");
  EXPECT_EQ(OneDrive::sharedTops(root_.string() + "/"), std::vector<std::string>{"Team - Docs"});
}

// Day and month take one or two digits and the year at least four, so "123-3-2024" and "12-3-24"
// fail. Text may follow the year inside the parentheses, but only a slash may follow the closing
// one. Just the last path component counts: a dated parent folder does not make its child an old
// copy.
TEST(OneDriveIsOldCopy, MatchesParenthesisedDateClosingTheName) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"OneDrive-Acme (12-3-2024)", true},
      {"OneDrive-Acme (1-12-2024 10.33)", true},
      {"/home/a/Library/CloudStorage/OneDrive-Acme (12-3-2024)", true},
      {"/home/a/Library/CloudStorage/OneDrive-Acme (12-3-2024)/", true},
      {"(1-1-2024)", true},
      {"OneDrive-Acme (1-1-20245)", true},
      {"OneDrive-Acme (\xd9\xa1\xd9\xa2-\xd9\xa3-\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4)", true},  // Arabic-Indic digits
      {"OneDrive-Acme (2024)", false},
      {"OneDrive-Acme (12-3-2024) copy", false},
      {"OneDrive-Acme (12-3-2024).", false},
      {"OneDrive-Acme (12-3-2024))", false},
      {"OneDrive-Acme (123-3-2024)", false},
      {"OneDrive-Acme (12-3-24)", false},
      {"OneDrive-Acme 12-3-2024", false},
      {"OneDrive-Acme", false},
      {"/x (12-3-2024)/OneDrive-Acme", false},
      {"", false},
      {"/", false},
      {"\xff\xfe (1-1-2024)", true},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(OneDrive::isOldCopy(path), expected) << path;
}

// The name loses "OneDrive-" and a closing part in parentheses, then gets a space before each
// inner capital; a space already there stays, hence the two in "Acme  Holdings". With more than 16
// characters and at least three capitals, only the capitals are kept. The length is that of the
// unsplit text: "AbcDefGhijklmnop" has 16 and stays in words, although its spaced form has 18.
TEST(OneDriveTenant, GivesAccountSuffix) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"OneDrive-AcmeCorp", "Acme Corp"},
      {"/home/a/Library/CloudStorage/OneDrive-AcmeCorp", "Acme Corp"},
      {"/home/a/Library/CloudStorage/OneDrive-AcmeCorp/", "Acme Corp"},
      {"OneDrive-Acme Holdings (Archive)", "Acme  Holdings"},
      {"OneDrive-Harbor Light Trading Group", "HLTG"},
      {"OneDrive-Harbor Light Trading Group (12-3-2024)", "HLTG"},
      {"OneDrive", ""},
      {"/x/OneDrive", ""},
      {"OneDrive-", ""},
      {"OneDrive-acme", "acme"},
      {"OneDrive-ABC", "A B C"},
      {"OneDrive-AbcDefGhijklmnop", "Abc Def Ghijklmnop"},   // 16 characters: not an acronym
      {"OneDrive-AbcDefGhijklmnopq", "ADG"},                  // 17 characters, 3 capitals
      {"OneDrive-AbcDefghijklmnopq", "Abc Defghijklmnopq"},  // 17 characters, 2 capitals
      {"OneDrive-\xc3\x89mile Zola \xc3\x9c" "berstudio", "\xc3\x89Z\xc3\x9c"},
      {"OneDrive-\xc3\x89" "coleNord", "\xc3\x89" "cole Nord"},
      {"Acme", "Acme"},
      {"OneDriveAcme", "One Drive Acme"},
      {"Acme (x)", "Acme"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(OneDrive::tenant(path), expected) << path;
}

TEST(OneDriveTenant, BadInputGivesSomeText) {
  for (std::string s : {std::string("OneDrive-\xff\xfe"), std::string("\xcc\x81\xcc\x81"),
                        std::string(10000, 'A'), std::string("OneDrive-\xe2\x80\x8f" "Acme")})
    EXPECT_NO_THROW(OneDrive::tenant(s));
  // All 10,000 letters are capitals and the text is over the length limit, so shortening it to its
  // capitals gives the same text back.
  EXPECT_EQ(OneDrive::tenant(std::string(10000, 'A')), std::string(10000, 'A'));
}

TEST(OneDriveAccountPath, CoversAccountFoldersUnderCloudStorage) {
  const std::string cs = Paths::home() + "/Library/CloudStorage/";
  EXPECT_TRUE(OneDrive::isAccountPath(cs + "OneDrive-Acme"));
  EXPECT_TRUE(OneDrive::isAccountPath(cs + "OneDrive"));
  // A path inside an account folder counts as well; the last two checks show that the name alone,
  // outside CloudStorage, does not.
  EXPECT_TRUE(OneDrive::isAccountPath(cs + "OneDrive-Acme/Sub"));
  EXPECT_FALSE(OneDrive::isAccountPath(cs + "Dropbox"));
  EXPECT_FALSE(OneDrive::isAccountPath("/Volumes/OneDrive-Acme"));
  EXPECT_FALSE(OneDrive::isAccountPath(Paths::home() + "/OneDrive"));
}

}  // namespace
}  // namespace qvn

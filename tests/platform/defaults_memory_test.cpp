// User defaults kept in memory only, in a process of its own: the switch lasts for the rest of
// the process. The file is read as usual and never written, moved aside or cleaned.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/Defaults.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

// Maps file names to contents. Comparing two such maps notices a new, missing, renamed or changed
// file, and the order in which the folder is listed does not matter.
std::map<std::string, std::string> folderBytes(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    out[e.path().filename().string()] = s.str();
  }
  return out;
}

class DefaultsInMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before any other use of Defaults. Calling it again for the next test changes nothing,
    // as the switch stays on.
    Defaults::keepInMemory();
    folder_ = fs::path(Defaults::path()).parent_path();
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
    // Forgets the values held in memory, which would otherwise reach the next test.
    Defaults::reload();
  }
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }
  fs::path folder_;
};

TEST_F(DefaultsInMemory, ReadsTheFileAndKeepsChangesWithoutWriting) {
  put("defaults.json", "{\"lang\":\"ar\",\"scope\":\"all\"}");
  // Has the name of a leftover from an interrupted write, which is cleaned up when defaults are
  // not kept in memory.
  put("defaults.json.tmp-Ab12Cd", "{\"half");
  Defaults::reload();
  // Taken before the first value is asked for, which is when the file is read.
  const auto before = folderBytes(folder_);
  EXPECT_EQ(Defaults::string("lang"), std::optional<std::string>("ar"));
  Defaults::set("scope", "mac");
  Defaults::set("sort", "name");
  // Hides a value that the file still holds.
  Defaults::remove("lang");
  EXPECT_EQ(Defaults::string("scope"), std::optional<std::string>("mac"));
  EXPECT_EQ(Defaults::string("sort"), std::optional<std::string>("name"));
  EXPECT_FALSE(Defaults::string("lang"));
  EXPECT_EQ(folderBytes(folder_), before);
}

TEST_F(DefaultsInMemory, NoFileIsMadeAndADamagedOneStaysWhereItIs) {
  Defaults::reload();
  Defaults::set("sort", "name");
  EXPECT_TRUE(fs::is_empty(folder_));
  put("defaults.json", "[not an object]");
  Defaults::reload();
  // The reload dropped the value set above, and the damaged file offers none.
  EXPECT_FALSE(Defaults::string("sort"));
  Defaults::set("sort", "added");
  EXPECT_EQ(Defaults::string("sort"), std::optional<std::string>("added"));
  // The folder holds the same single file, so no ".damaged" copy was made either.
  EXPECT_EQ(folderBytes(folder_), (std::map<std::string, std::string>{{"defaults.json", "[not an object]"}}));
}

}  // namespace
}  // namespace qvn

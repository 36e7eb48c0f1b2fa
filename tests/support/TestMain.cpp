// Every suite runs with HOME and the XDG folders (the runtime folder too, where the desktop's
// GVFS shares would be found) pointed at a fresh temporary folder, so no test can read or write
// the real home, config, data or runtime folders, nor talk to the session bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/support/BusDaemon.h"

namespace {

class IsolatedHome : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvn-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    ASSERT_NE(made, nullptr);
    root_ = made;
    for (const char* sub : {"home", "config", "data", "support", "cache", "runtime"})
      std::filesystem::create_directories(root_ / sub);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    setenv("QVN_SUPPORT", (root_ / "support").c_str(), 1);
    // No test reaches the desktop's session bus: those that need one start their own.
    setenv("DBUS_SESSION_BUS_ADDRESS", qvn::test::BusDaemon::deadAddress().c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace

// Leaks inside system libraries, not in our code, that LeakSanitizer is not to report:
// fontconfig keeps the configuration it builds for the first text a widget lays out until the
// process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new IsolatedHome);
  return RUN_ALL_TESTS();
}

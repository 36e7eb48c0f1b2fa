#pragma once
// Stand-in programs for tests: small shell scripts written into a fresh temporary folder and
// made executable, which record the arguments they were started with.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qvn::test {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvn-standin-XXXXXX").string();
    if (char* made = ::mkdtemp(tmpl.data())) path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Writes an executable file. The descriptor is opened close-on-exec, so a program that another
// thread starts meanwhile cannot hold it open and make the file busy.
inline bool writeExecutable(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0;
}

// A shell line that appends this run's arguments to `log`: each argument ends with a NUL
// byte, each run with the byte 0x01 followed by a NUL.
inline std::string logArgsLine(const std::string& log) {
  return "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" + log + "'; printf '\\001\\0' >> '" + log + "'\n";
}

// The runs recorded by logArgsLine, each a list of arguments.
inline std::vector<std::vector<std::string>> readArgLog(const std::string& log) {
  std::ifstream in(log, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  std::vector<std::vector<std::string>> runs(1);
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] != '\0') continue;
    std::string arg = all.substr(start, i - start);
    start = i + 1;
    if (arg == "\x01") {
      runs.emplace_back();
    } else {
      runs.back().push_back(arg);
    }
  }
  runs.pop_back();
  return runs;
}

}  // namespace qvn::test

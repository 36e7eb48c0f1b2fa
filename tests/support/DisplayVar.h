#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace qvn::test {

// Sets DISPLAY for one test and puts the old value back.
class DisplayVar {
 public:
  explicit DisplayVar(const char* value) {
    if (const char* old = std::getenv("DISPLAY")) old_ = old;
    if (value) {
      setenv("DISPLAY", value, 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  ~DisplayVar() {
    if (old_) {
      setenv("DISPLAY", old_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace qvn::test

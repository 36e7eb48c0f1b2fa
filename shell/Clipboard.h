#pragma once
// The desktop's clipboard as the search model uses it: replacing its content with a text.

#include <string>

namespace qvn {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Clears the clipboard and puts `text` (UTF-8) on it as plain text.
  virtual void setText(const std::string& text) = 0;
};

}  // namespace qvn

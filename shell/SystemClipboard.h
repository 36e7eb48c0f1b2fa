#pragma once
// The desktop's clipboard through QClipboard. Needs a QGuiApplication.

#include "shell/Clipboard.h"

namespace qvn {

class SystemClipboard final : public Clipboard {
 public:
  void setText(const std::string& text) override;
};

}  // namespace qvn

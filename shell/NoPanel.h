#pragma once
// The panel's stand-in until the program has its panel: never visible; hiding and the preview do nothing.

#include "shell/PanelHost.h"

namespace qvn {

class NoPanel final : public PanelHost {
 public:
  bool visible() const override { return false; }
  void hide() override {}
  void show() override {}
  void togglePreview() override {}
};

}  // namespace qvn

#pragma once
// The search panel as the search model sees it: whether it is on screen, and hiding it.

namespace qvn {

class PanelHost {
 public:
  virtual ~PanelHost() = default;
  // The panel exists and is visible.
  virtual bool visible() const = 0;
  virtual void hide() = 0;
};

}  // namespace qvn

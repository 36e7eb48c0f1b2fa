#pragma once
// The search panel as the search model and the views see it: whether it is on screen, hiding
// and showing it, and the item preview of the selection.

namespace qvn {

class PanelHost {
 public:
  virtual ~PanelHost() = default;
  // The panel exists and is visible.
  virtual bool visible() const = 0;
  virtual void hide() = 0;
  // Shows it as opening it does (the model is readied first).
  virtual void show() = 0;
  // Toggles the item preview of the selected path; beeps when there is nothing to show.
  virtual void togglePreview() = 0;
};

}  // namespace qvn

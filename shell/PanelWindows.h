#pragma once
// The search panel's windows and window commands as the key map sees them: which top-level
// widgets are the panel and the item preview, and what happens to them. The panel controller
// is the program's.

class QWidget;

namespace qvn {

class PanelWindows {
 public:
  virtual ~PanelWindows() = default;
  // The panel and the preview (nullptr before they exist).
  virtual const QWidget* panelWindow() const = 0;
  virtual const QWidget* previewWindow() const = 0;
  // Takes the panel off screen (closing the preview first).
  virtual void hide() = 0;
  // Closes the preview and gives the keyboard back to the panel.
  virtual void closePreview() = 0;
  // Shows the selected path in the open preview.
  virtual void previewSelection() = 0;
  virtual void openSettings() = 0;
};

}  // namespace qvn

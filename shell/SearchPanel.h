#pragma once
// The search panel's window: frameless, always on top, a tool window with no taskbar entry,
// drawn as a rounded, semi-opaque fill of the window colour on a translucent background. It
// holds one content widget (the panel's views) and a size grip in its lower right corner, moves
// when dragged by its background, and tells its owner when it loses the keyboard and when its
// size changes. Only a line edit of the panel (its search field) keeps the keyboard: another
// widget of it that takes it gives it back at once and never takes it again. Main thread only.

#include <QWidget>

#include <string>

#include "shell/RoundedFill.h"

class QSizeGrip;
class QVBoxLayout;

namespace qvn {

class SearchPanel final : public QWidget {
  Q_OBJECT

 public:
  explicit SearchPanel(QWidget* parent = nullptr);
  ~SearchPanel() override;

  // The container the views are put into.
  QWidget* contentHost() const { return host_; }
  // Puts `view` into the container, replacing (and deleting) the one that was there; the panel
  // owns it from then on. nullptr only removes the old one.
  void setContent(QWidget* view);
  QWidget* content() const { return content_; }

  // The path the item preview shows; empty when it shows nothing.
  const std::string& previewPath() const { return previewPath_; }
  void setPreviewPath(std::string path) { previewPath_ = std::move(path); }

 signals:
  // The window stopped being the active window.
  void deactivated();
  // The window's size changed (by the user, the window manager or the program).
  void resized(QSize size);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void keepFieldFocus(QWidget* old, QWidget* now);

  QWidget* host_ = nullptr;
  QVBoxLayout* hostLayout_ = nullptr;
  QWidget* content_ = nullptr;
  QSizeGrip* grip_ = nullptr;
  std::string previewPath_;
  RoundedFill background_;
};

}  // namespace qvn

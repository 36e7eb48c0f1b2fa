#pragma once
// The orange banner at the top of the home list while the file manager refuses to tell which
// folder its front window shows: a warning sign, a title, an explanation and a button that
// opens the system's automation settings. Where there are no such settings to open (no script
// tool, as on every Linux desktop) the button is left out.

#include <QWidget>

class QLabel;
class QPushButton;

namespace qvn {

class AutomationHint final : public QWidget {
  Q_OBJECT

 public:
  explicit AutomationHint(QWidget* parent = nullptr);

  QString title() const;
  QString explanation() const;
  // The button, or nullptr where there are no automation settings to open.
  QPushButton* button() const;
  void retranslate();

 protected:
  // The secondary colour follows a change of palette (light and dark).
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* title_;
  QLabel* explanation_;
  QPushButton* button_;
};

}  // namespace qvn

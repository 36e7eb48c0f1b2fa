#pragma once
// What the home list shows while the user has no pinned, frequent or recent folder: a headline
// with the number of indexed items (following it while indexing runs) and six tips on how the
// panel is used.

#include <QString>
#include <QWidget>
#include <vector>

class QLabel;
class QLayout;

namespace qvn {

class IndexStatus;
class Signals;

class Welcome final : public QWidget {
  Q_OBJECT

 public:
  Welcome(IndexStatus& status, Signals& observed, QWidget* parent = nullptr);

  // The texts shown: the headline, then the tips in order.
  QString headline() const;
  std::vector<QString> tips() const;
  // Takes the texts of the current language, the current count and the current hot key.
  void retranslate();

 protected:
  // The secondary colour follows a change of palette (light and dark).
  void changeEvent(QEvent* event) override;

 private:
  // One tip: the symbol in an 18-point column in the accent colour, the text wrapping beside it.
  QLayout* tip(const QString& symbol, const QString& text);

  IndexStatus& status_;
  QLabel* headline_;
  std::vector<QLabel*> tips_;
};

}  // namespace qvn

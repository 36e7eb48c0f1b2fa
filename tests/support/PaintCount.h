#pragma once
// Counts the paint events the watched widgets receive, per widget, from its making on: the test
// of what a change draws again.

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <map>

namespace qvn::test {

class PaintCount final : public QObject {
 public:
  PaintCount() = default;
  explicit PaintCount(QWidget* widget) { watch(widget); }

  void watch(QWidget* widget) { widget->installEventFilter(this); }
  // The paint events of `widget`; with no widget, those of every watched one.
  int count(const QObject* widget = nullptr) const {
    int n = 0;
    for (const auto& [w, painted] : painted_)
      if (!widget || w == widget) n += painted;
    return n;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++painted_[watched];
    return false;
  }

 private:
  std::map<const QObject*, int> painted_;
};

}  // namespace qvn::test

#pragma once
// SIGTERM and SIGINT turned into a call on the main thread. The handler only writes a byte to
// a pipe; a QSocketNotifier on the pipe's other end runs `onSignal` in the event loop, where
// the program can save and quit as usual. One instance at a time; the handlers are put back
// as they were when it is destroyed.

#include <QObject>

#include <functional>
#include <memory>

#include "platform/UniqueFd.h"

class QSocketNotifier;

namespace qvn {

class TerminationSignals final : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
  ~TerminationSignals() override;
  // Whether the handlers are installed.
  bool installed() const { return installed_; }

 private:
  void drain();

  std::function<void(int)> onSignal_;
  UniqueFd read_;
  UniqueFd write_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool installed_ = false;
};

}  // namespace qvn

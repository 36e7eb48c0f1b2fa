#include "shell/QtMainLoop.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

namespace qvn {
namespace {

// Timer delays in whole milliseconds, rounded up so a task never runs before its time;
// negative and not-a-number delays count as 0, huge ones are capped at about 24 days (the
// largest interval a QTimer takes).
int delayMs(double seconds) {
  if (!(seconds > 0)) return 0;
  double ms = std::ceil(seconds * 1000.0);
  if (ms > 2147483647.0) return 2147483647;
  return static_cast<int>(ms);
}

}  // namespace

QtMainLoop::QtMainLoop() : context_(std::make_unique<QObject>()) {}

QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::post(Task task) {
  QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

Cancellable QtMainLoop::after(double seconds, Task task) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  int ms = delayMs(seconds);
  QObject* context = context_.get();
  // The timer is made on the GUI thread: right here when called there, else by a queued call.
  auto start = [context, ms, flag, task = std::move(task)]() mutable {
    if (flag->load()) return;
    QTimer::singleShot(ms, Qt::PreciseTimer, context, [flag, task = std::move(task)] {
      if (!flag->load()) task();
    });
  };
  if (QThread::currentThread() == context->thread())
    start();
  else
    QMetaObject::invokeMethod(context, std::move(start), Qt::QueuedConnection);
  return Cancellable(flag);
}

Cancellable QtMainLoop::every(double seconds, Task task) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  int ms = std::max(1, delayMs(seconds));
  QObject* context = context_.get();
  auto start = [context, ms, flag, task = std::move(task)]() mutable {
    if (flag->load()) return;
    auto* timer = new QTimer(context);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(ms);
    QObject::connect(timer, &QTimer::timeout, context, [timer, flag, task = std::move(task)] {
      if (flag->load()) {
        timer->stop();
        timer->deleteLater();
        return;
      }
      task();
    });
    timer->start();
  };
  if (QThread::currentThread() == context->thread())
    start();
  else
    QMetaObject::invokeMethod(context, std::move(start), Qt::QueuedConnection);
  return Cancellable(flag);
}

double QtMainLoop::now() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double QtMainLoop::wallNow() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace qvn

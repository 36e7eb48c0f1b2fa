#include "shell/QtMainLoop.h"

#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/Sys.h"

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

QtMainLoop::QtMainLoop() : context_(std::make_unique<QObject>()), wake_(Sys::wakeFd()) {
  notifier_ = std::make_unique<QSocketNotifier>(wake_.get(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, context_.get(), [this] { drain(); });
}

QtMainLoop::~QtMainLoop() {
  notifier_.reset();
  context_.reset();
}

void QtMainLoop::post(Task task) {
  bool wasEmpty;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  if (wasEmpty) Sys::signalWake(wake_.get());
}

void QtMainLoop::drain() {
  Sys::clearWake(wake_.get());
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  // Tasks posted while these run wait for the next wake, which their post() signals.
  for (Task& task : batch) task();
}

void QtMainLoop::onGuiThread(Task task) {
  if (QThread::currentThread() == context_->thread())
    task();
  else
    post(std::move(task));
}

Cancellable QtMainLoop::after(double seconds, Task task) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  int ms = delayMs(seconds);
  QObject* context = context_.get();
  // The timer is made on the GUI thread: right here when called there, else through post().
  auto start = [context, ms, flag, task = std::move(task)]() mutable {
    if (flag->load()) return;
    QTimer::singleShot(ms, Qt::PreciseTimer, context, [flag, task = std::move(task)] {
      if (!flag->load()) task();
    });
  };
  onGuiThread(std::move(start));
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
  onGuiThread(std::move(start));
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

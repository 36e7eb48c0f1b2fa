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
#include <vector>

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

QtMainLoop::QtMainLoop()
    : context_(std::make_unique<QObject>()), wake_(Sys::wakeFd()), timer_(Sys::timerFd()) {
  notifier_ = std::make_unique<QSocketNotifier>(wake_.get(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, context_.get(), [this] { drain(); });
  timerNotifier_ = std::make_unique<QSocketNotifier>(timer_.get(), QSocketNotifier::Read);
  QObject::connect(timerNotifier_.get(), &QSocketNotifier::activated, context_.get(), [this] { fire(); });
}

QtMainLoop::~QtMainLoop() {
  timerNotifier_.reset();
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
  const double delay = delayMs(seconds) / 1000.0;
  auto start = [this, delay, flag, task = std::move(task)]() mutable {
    if (flag->load()) return;
    timed_.emplace(now() + delay, Timed{flag, std::move(task)});
    arm();
  };
  onGuiThread(std::move(start));
  return Cancellable(flag);
}

void QtMainLoop::fire() {
  Sys::clearWake(timer_.get());
  // Only what is due now: a task that sets a timer of no delay runs at the next turn.
  const double t = now();
  std::vector<Timed> due;
  while (!timed_.empty() && timed_.begin()->first <= t) {
    due.push_back(std::move(timed_.begin()->second));
    timed_.erase(timed_.begin());
  }
  arm();
  for (Timed& timed : due)
    if (!timed.cancelled->load()) timed.task();
}

void QtMainLoop::arm() {
  if (!timed_.empty()) Sys::armTimer(timer_.get(), timed_.begin()->first);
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

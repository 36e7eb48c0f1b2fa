/*
 * The constructor sets up the connection on the caller's thread, then hands it to a service thread
 * that alone processes it from then on. That thread loops in run(): it takes a pending task,
 * processes bus messages until none are left, and sleeps in poll. Other threads reach it through
 * fields guarded by the mutex, plus a wake descriptor that interrupts the poll. Incoming calls go
 * through onCall() to the handler.
 */
#include "tests/support/BusService.h"

#include <poll.h>

#include <chrono>

#include "platform/Sys.h"

namespace qvn::test {

BusService::BusService(const std::string& address, const std::string& name, Handler handler)
    : handler_(std::move(handler)), wake_(Sys::wakeFd()) {
  if (!wake_ || sd_bus_new(&bus_) < 0) {
    bus_ = nullptr;
    return;
  }
  if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
    return;
  if (sd_bus_add_fallback(bus_, &slot_, "/", &BusService::onCall, this) < 0) return;
  if (sd_bus_request_name(bus_, name.c_str(), 0) < 0) return;
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus_, &unique) < 0 || !unique) return;
  unique_ = unique;
  // Started last because the set-up calls above use the connection, which must not be used by two
  // threads at once.
  thread_ = std::thread([this] { run(); });
  ok_ = true;
}

// The stop flag is set before the wake, so the thread finds it on its next pass. The join must
// come before the connection is released, since run() still uses it.
BusService::~BusService() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  if (wake_) Sys::signalWake(wake_.get());
  if (thread_.joinable()) thread_.join();
  if (slot_) sd_bus_slot_unref(slot_);
  if (bus_) sd_bus_flush_close_unref(bus_);
}

int BusService::onCall(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<BusService*>(userdata);
  std::uint8_t type = 0;
  if (sd_bus_message_get_type(m, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL) return 0;
  // Counted before the handler answers, so a caller that has its answer finds it counted.
  {
    std::lock_guard lock(self->mutex_);
    ++self->calls_;
  }
  self->cv_.notify_all();
  // Returning 1 marks the call as handled even if no reply was sent; 0 leaves sd-bus to answer
  // with an error for an unknown call.
  return self->handler_(m) ? 1 : 0;
}

void BusService::run() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (stop_) return;
      // The task runs with the mutex held, so onThread() cannot time out and drop it midway. The
      // task must therefore not call callCount(), waitForCalls() or onThread(), which take the
      // same mutex.
      if (task_ && !taskDone_) {
        (*task_)();
        taskDone_ = true;
        cv_.notify_all();
      }
    }
    int r;
    // Messages already read into sd-bus's own queue no longer make the socket readable, so polling
    // before the queue is empty could leave them waiting.
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0) return;  // the bus went away
    pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}};
    Sys::poll(fds, 2, 1000);
    if (fds[0].revents & POLLIN) Sys::clearWake(wake_.get());
  }
}

// Only a pointer to the task is kept, valid because the caller waits here; it is cleared before
// returning, so a task not started within 20 seconds is not run later.
void BusService::onThread(const std::function<void()>& task) {
  std::unique_lock lock(mutex_);
  task_ = &task;
  taskDone_ = false;
  Sys::signalWake(wake_.get());
  cv_.wait_for(lock, std::chrono::seconds(20), [&] { return taskDone_; });
  task_ = nullptr;
}

int BusService::callCount() {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool BusService::waitForCalls(int count) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return calls_ >= count; });
}

void BusService::reply(sd_bus_message* call, const std::function<void(sd_bus_message*)>& fill) {
  sd_bus_message* r = nullptr;
  if (sd_bus_message_new_method_return(call, &r) < 0) return;
  if (fill) fill(r);
  // With a null bus, sd-bus sends on the connection the message belongs to, which lets this helper
  // be static.
  sd_bus_send(nullptr, r, nullptr);
  sd_bus_message_unref(r);
}

void BusService::replyError(sd_bus_message* call, const char* name, const char* message) {
  sd_bus_reply_method_errorf(call, name, "%s", message);
}

void BusService::sendSignal(const std::string& path, const std::string& interface, const std::string& member,
                      const std::function<void(sd_bus_message*)>& fill) {
  sd_bus_message* s = nullptr;
  if (sd_bus_message_new_signal(bus_, &s, path.c_str(), interface.c_str(), member.c_str()) < 0) return;
  if (fill) fill(s);
  sd_bus_send(bus_, s, nullptr);
  sd_bus_message_unref(s);
}

}  // namespace qvn::test

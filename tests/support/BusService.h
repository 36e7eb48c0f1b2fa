#pragma once
// A service on a test bus, written directly with sd-bus: its own connection and thread, a bus
// name, and one handler for every method call to any object path. The handler runs on the
// service's thread; it answers with reply()/replyError(), or not at all (a peer that never
// answers).

#include <systemd/sd-bus.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/UniqueFd.h"

namespace qvn::test {

class BusService {
 public:
  // Returns true when it answered or decided not to; false: unknown method.
  using Handler = std::function<bool(sd_bus_message* call)>;

  // Connects to `address`, owns `name` and starts serving. ok() tells whether all of it worked.
  BusService(const std::string& address, const std::string& name, Handler handler);
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  bool ok() const { return ok_; }
  // The service's unique name on the bus.
  const std::string& uniqueName() const { return unique_; }

  // How many method calls arrived; waitForCalls() blocks the test until `count` have (or 20 s
  // passed, a guard only).
  int callCount();
  bool waitForCalls(int count);

  // Helpers for handlers (service thread only).
  static void reply(sd_bus_message* call, const std::function<void(sd_bus_message*)>& fill = {});
  static void replyError(sd_bus_message* call, const char* name, const char* message);
  // Runs `task` on the service's thread (where sendSignal() may be called) and waits for it.
  void onThread(const std::function<void()>& task);
  // Sends a signal from the service's connection (service thread only).
  void sendSignal(const std::string& path, const std::string& interface, const std::string& member,
            const std::function<void(sd_bus_message*)>& fill);

 private:
  static int onCall(sd_bus_message* m, void* userdata, sd_bus_error* error);
  void run();

  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  Handler handler_;
  UniqueFd wake_;
  std::thread thread_;
  bool ok_ = false;
  std::string unique_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int calls_ = 0;
  bool stop_ = false;
  const std::function<void()>* task_ = nullptr;  // a task for the service thread
  bool taskDone_ = false;
};

}  // namespace qvn::test

#pragma once
// A stand-in file manager on a test bus: owns org.freedesktop.FileManager1, publishes the
// OpenWindowsWithLocations property (a{sas}) it is given and records the ShowFolders and
// ShowItems calls. It can also misbehave: answer with another type, answer with an error,
// or never answer.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/BusService.h"

namespace qvn::test {

class FileManagerStandIn {
 public:
  enum class Mode {
    answer,      // as a file manager does
    wrongType,   // the property as "as" (the first window's locations), a call's reply as "s"
    notVariant,  // Properties.Get answered with a plain "a{sas}", not in a variant
    error,       // every call answered with an error
    silent,      // no call is ever answered
  };
  using Windows = std::vector<std::pair<std::string, std::vector<std::string>>>;
  struct Call {
    std::string method;
    std::vector<std::string> uris;
    std::string startupId;
    bool operator==(const Call&) const = default;
  };

  explicit FileManagerStandIn(const std::string& address);
  bool ok() const { return service_ && service_->ok(); }

  void setWindows(Windows windows);
  // Announces the current windows with the PropertiesChanged signal, as a file manager does
  // after its windows changed.
  void announceWindows();
  void setMode(Mode mode);
  std::vector<Call> calls();
  int propertyReads();
  BusService& service() { return *service_; }

 private:
  bool handle(sd_bus_message* m);

  std::mutex mutex_;
  Windows windows_;
  Mode mode_ = Mode::answer;
  std::vector<Call> calls_;
  int reads_ = 0;
  std::unique_ptr<BusService> service_;  // last: its thread stops before the rest goes
};

}  // namespace qvn::test

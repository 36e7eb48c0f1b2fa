#include "platform/SaveTrouble.h"

#include <mutex>
#include <set>
#include <utility>

#include "platform/MainLoop.h"
#include "platform/Notify.h"

namespace qvn {
namespace {

struct Reports {
  std::mutex mutex;
  std::set<std::string> seen;        // every folder reported this run
  std::vector<std::string> fresh;    // not yet taken
};

Reports& reports() {
  static Reports* r = new Reports;  // reported from any thread up to the end of the process
  return *r;
}

}  // namespace

void SaveTrouble::report(const std::string& folder) {
  Reports& r = reports();
  {
    std::lock_guard lock(r.mutex);
    if (!r.seen.insert(folder).second) return;
    r.fresh.push_back(folder);
  }
  if (MainLoop::hasMain()) MainLoop::main().post([] { Notify::post(kNotification); });
}

void SaveTrouble::reportFile(const std::string& file) {
  std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) {
    report(".");
    return;
  }
  report(slash == 0 ? "/" : file.substr(0, slash));
}

std::vector<std::string> SaveTrouble::take() {
  Reports& r = reports();
  std::lock_guard lock(r.mutex);
  return std::exchange(r.fresh, {});
}

}  // namespace qvn

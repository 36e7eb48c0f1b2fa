/*
 * Keeps a process-wide table of named callbacks behind one mutex and runs those matching a posted
 * name, in the order they were registered.
 */
#include "platform/Notify.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace qvn {
namespace {

struct Registry {
  std::mutex mutex;
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::pair<std::string, Notify::Observer>> observers;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

std::uint64_t Notify::observe(const std::string& name, Observer observer) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::uint64_t token = r.next++;
  r.observers.emplace(token, std::make_pair(name, std::move(observer)));
  return token;
}

void Notify::remove(std::uint64_t token) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.observers.erase(token);
}

void Notify::post(const std::string& name) {
  // Copy the matching observers first, so an observer may observe or remove while it runs.
  std::vector<Observer> toCall;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [token, entry] : r.observers)
      if (entry.first == name) toCall.push_back(entry.second);
  }
  // Runs with the mutex released. An observer removed by an earlier one in this loop still gets
  // its call from the copy, and one added meanwhile waits for the next post.
  for (Observer& o : toCall) o();
}

}  // namespace qvn

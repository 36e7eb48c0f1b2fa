/*
 * Holds the process-wide loop in one atomic pointer; setMain() takes no ownership, and main()
 * aborts while the pointer is null.
 */
#include "platform/MainLoop.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace qvn {
namespace {
std::atomic<MainLoop*> gMain{nullptr};
}

MainLoop& MainLoop::main() {
  MainLoop* m = gMain.load();
  if (!m) {
    std::fputs("quarvelin: no main loop set\n", stderr);
    std::abort();
  }
  return *m;
}

void MainLoop::setMain(MainLoop* loop) { gMain.store(loop); }
bool MainLoop::hasMain() { return gMain.load() != nullptr; }

}  // namespace qvn

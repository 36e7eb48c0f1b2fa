// The quarvelin executable: picks its mode from the arguments and runs it.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/ProcessEntry.h"
#if __has_include("engine/SelfTest.h")
#include "engine/SelfTest.h"
#define QVN_HAVE_SELFTEST 1
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  qvn::ModeChoice choice = qvn::chooseMode(args);
  switch (choice.mode) {
    case qvn::RunMode::selfTest:
#ifdef QVN_HAVE_SELFTEST
      qvn::SelfTest::run(choice.args);
#else
      std::puts("usage: Quarvelin --selftest \"<query>\" <folder>... [--chip vector|raster|pdf|logos|folders] "
                "[--sort modified|created|added|name]");
#endif
      return 0;
    case qvn::RunMode::snapshot:
    case qvn::RunMode::normal:
      std::fputs("quarvelin: the desktop interface is not built yet; only --selftest is available\n", stderr);
      return 2;
  }
  return 0;
}

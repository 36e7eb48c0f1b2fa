// The quarvelin executable: picks its mode from the arguments and runs it.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/ProcessEntry.h"
#include "engine/SelfTest.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  qvn::ModeChoice choice = qvn::chooseMode(args);
  switch (choice.mode) {
    case qvn::RunMode::selfTest:
      qvn::SelfTest::run(choice.args);
      return 0;
    case qvn::RunMode::snapshot:
    case qvn::RunMode::normal:
      std::fputs("quarvelin: the desktop interface is not built yet; only --selftest is available\n", stderr);
      return 2;
  }
  return 0;
}

#include "engine/ProcessEntry.h"

#include <algorithm>

namespace qvn {

ModeChoice chooseMode(const std::vector<std::string>& argv) {
  auto after = [&](std::vector<std::string>::const_iterator it) {
    return std::vector<std::string>(it + 1, argv.end());
  };
  // Every argument is looked at, the program path included, as the system delivers them.
  auto first = argv.begin();
  if (auto it = std::find(first, argv.end(), "--selftest"); it != argv.end())
    return {RunMode::selfTest, after(it)};
  if (auto it = std::find(first, argv.end(), "--snapshot"); it != argv.end())
    return {RunMode::snapshot, after(it)};
  return {RunMode::normal, {}};
}

}  // namespace qvn

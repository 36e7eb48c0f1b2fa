#pragma once
// One keyboard row of the list the panel shows, identified by its row identifier:
//   "pin:", "freq:" or "rec:" + folder path   a pinned, frequent or recent folder of the home list
//   the entry's absolute path                 a result entry
//   "all:recent", "all:c<kind number>"        the show-all row of a cut section
// The views key their rows and scroll anchors by the same identifiers.

#include <string>

#include "shell/NavTarget.h"

namespace qvn {

struct NavRow {
  std::string id;
  NavTarget target;
};

}  // namespace qvn

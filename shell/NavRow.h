#pragma once
// One keyboard row of the list the panel shows, identified by its row identifier:
//   "pin:", "freq:" or "rec:" + folder path   a pinned, frequent or recent folder of the home list
//   the entry's absolute path                 a result entry
//   "all:recent", "all:c<kind number>"        the show-all row of a cut section
// The views key their rows and scroll anchors by the same identifiers.
//
// A row as read from NavRows refers to its identifier there.

#include <string>

#include "shell/NavTarget.h"

namespace qvn {

struct NavRow {
  const std::string& id;
  NavTarget target;

  // A row that holds its identifier.
  struct Owned {
    std::string id;
    NavTarget target;
  };
};

}  // namespace qvn

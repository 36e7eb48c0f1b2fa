#pragma once
// Listing one folder the way every walk of a place does: the directory stream in system order,
// the status of each entry without following links, and the names that are never indexed.

#include <cstring>
#include <string_view>

#include "platform/DirStream.h"

namespace qvn {

struct FolderListing {
  // Whether a name that has a readable status is still left out: it contains a carriage return,
  // begins with "~$", is "thumbs.db", "ehthumbs.db" or "desktop.ini" in any letter case, or
  // begins with "AdobeFnt" and ends with ".lst". `name` is raw bytes from the directory.
  static bool skippedName(std::string_view name);

  // Lists the folder at `path`, calling onEntry(rawName, status) for every entry kept, in the
  // order the system returns them. Entries are left out, tested in this order, when the name is
  // empty, begins with "." (hidden names, "." and ".."), has no readable status, or
  // skippedName() is true. Returns false, having called nothing, when the folder cannot be
  // opened.
  template <class OnEntry>
  static bool list(const char* path, OnEntry&& onEntry) {
    DirStream dir(path);
    if (!dir.isOpen()) return false;
    std::size_t length = 0;
    EntryStatus st;
    while (const char* name = dir.next(length)) {
      if (length == 0 || name[0] == '.') continue;
      if (!dir.statAt(name, st)) continue;
      std::string_view n(name, length);
      if (skippedName(n)) continue;
      onEntry(n, st);
    }
    return true;
  }
};

}  // namespace qvn

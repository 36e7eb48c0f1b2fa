#pragma once
// Listing one folder the way every walk of a place does: the directory stream in system order,
// the status of each entry without following links, and the names that are never indexed.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DirStream.h"

namespace qvn {

struct FolderListing {
  // One folder's kept entries, read in one go. Reused from folder to folder, it allocates only
  // when a folder is larger than any before.
  class Batch {
   public:
    std::size_t size() const { return status_.size(); }
    std::string_view name(std::size_t i) const {
      return std::string_view(names_.data() + spans_[i].first, spans_[i].second);
    }
    const EntryStatus& status(std::size_t i) const { return status_[i]; }
    // Bytes of memory it holds.
    std::size_t bytes() const {
      return names_.capacity() + spans_.capacity() * sizeof(spans_[0]) +
             status_.capacity() * sizeof(EntryStatus);
    }

   private:
    friend struct FolderListing;
    std::string names_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_;
    std::vector<EntryStatus> status_;
  };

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

  // The same listing collected into `batch` (replacing its contents), so that the caller works
  // through the entries after the directory calls rather than between them: the caller's own
  // memory then stays in the caches across the entries of a folder. False, with `batch` empty,
  // when the folder cannot be opened.
  static bool read(const char* path, Batch& batch);
};

}  // namespace qvn

#pragma once
// Reading a stored file whole: the settings, the folder history, the index files, and the files
// other programs keep that are read here (property lists, the recently-used list). Whatever lies
// at the path is handled without harm:
//
// - The file is opened without blocking (O_NONBLOCK), so a FIFO or a device at the path never
//   holds the reader up, and is then examined with fstat: anything but a regular file is
//   refused before a byte is read.
// - The size fstat reports is checked against the caller's limit before reading, so a huge or
//   sparse file costs nothing; a file that grows past the limit while it is read is refused too.
// - The result says why nothing was read, so a caller can tell a file that is not there (which
//   may be created afresh) from one that is there but unusable (which must not be replaced).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/UniqueFd.h"

namespace qvn {

struct StoredFile {
  enum class Status {
    ok,           // read whole
    missing,      // nothing at the path (or a parent is missing or no folder)
    notRegular,   // a folder, FIFO, socket or device
    tooLarge,     // larger than the caller's limit
    unreadable,   // there, but it cannot be opened or read (permission, I/O error, ...)
  };

  // Which file a path named when it was examined: a file replaced (by a rename, as every
  // writer here does) or changed in place gets another stamp.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    bool operator==(const Stamp&) const = default;
  };

  struct Result {
    Status status = Status::missing;
    std::string bytes;           // the content when status is ok
    std::optional<Stamp> stamp;  // set whenever the file was opened and examined
    explicit operator bool() const { return status == Status::ok; }
  };

  // The whole content of the file at `path` when it is a regular file of at most `maxBytes`.
  static Result read(const std::string& path, std::size_t maxBytes);

  // `path` opened for reading when it is a regular file (links followed), by the rule above:
  // opened without blocking, then examined with fstat (`examined`, set whenever fstat ran).
  // Otherwise nothing, with `why` saying what lies there. Reads from the descriptor block as
  // usual: O_NONBLOCK means nothing to a regular file.
  static UniqueFd openRegular(const std::string& path, Status& why, std::optional<struct stat>& examined);

  // The stamp of a file examined with fstat or stat.
  static Stamp stampOf(const struct stat& st);
  // The stamp of what `path` names now (links followed), or nothing when it cannot be examined.
  static std::optional<Stamp> stamp(const std::string& path);

  // Moves the file (or whatever else lies at `path`) aside, to the first free name of
  // `path` + ".damaged", ".damaged-2", ".damaged-3", ...: a copy kept earlier is never
  // replaced. Returns the name used, or nothing when it could not be moved.
  static std::optional<std::string> keepAside(const std::string& path);
};

}  // namespace qvn

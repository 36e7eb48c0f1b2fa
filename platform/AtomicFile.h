#pragma once
// Writing a file whole and atomically: the bytes go to a temporary file in the same folder,
// are flushed to disk, and the temporary file is renamed over the target. A crash at any point
// leaves either the old file or the new one, never a mix. The temporary file is named
// "<target's name>.tmp-XXXXXX", six letters or digits chosen by mkstemp; a crash can leave one
// behind, which removeLeftovers() takes away at the next start.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qvn {

struct AtomicFile {
  // Who may read a file written here.
  enum class Access {
    owner,     // the user alone: the file 0600, missing folders made 0700 and its folder kept
               // 0700 (the index, the folder history and the settings name private folders)
    everyone,  // 0644 in folders made as the umask says (what the desktop reads, as an
               // autostart entry)
  };

  // Creates missing parent folders. Returns false (and leaves the old file) on any failure.
  static bool write(const std::string& path, std::string_view bytes, Access access = Access::owner);
  // Takes the bytes of a piece of the file and returns false when the file cannot take them.
  using Sink = std::function<bool(std::string_view)>;
  // Same, for bytes made piece by piece: `fill` hands the pieces in order to the sink it is
  // given, so the whole file is never in memory at once, and returns false to give up (the
  // old file is kept then too).
  static bool write(const std::string& path, const std::function<bool(const Sink&)>& fill,
                    Access access = Access::owner);

  // Makes `dir` (and its missing parents) a folder of the user's alone: made 0700 when missing;
  // when it is there and the user's, it is set to 0700 and every file of the user's directly
  // in it to 0600, so files an earlier version left readable to others are no more. Links are
  // not followed; what belongs to someone else is left as it is. False when `dir` cannot be
  // made or is no folder.
  static bool makePrivateFolder(const std::string& dir);
  // The whole file, or nullopt when it cannot be read. Refuses files over `maxBytes` and
  // anything but a regular file (StoredFile::read, which also says why).
  static std::optional<std::string> read(const std::string& path,
                                         std::size_t maxBytes = std::size_t(1) << 31);

  // The file name whose temporary `name` is ("a.json" for "a.json.tmp-Ab12Cd"), or nothing
  // when `name` is not a temporary file name write() makes.
  static std::optional<std::string_view> temporaryOf(std::string_view name);
  // Removes the temporary files interrupted writes of `path` left in its folder.
  static void removeLeftovers(const std::string& path);
};

}  // namespace qvn

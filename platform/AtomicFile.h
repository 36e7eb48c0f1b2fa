#pragma once
// Writing a file whole and atomically: the bytes go to a temporary file in the same folder,
// are flushed to disk, and the temporary file is renamed over the target. A crash at any point
// leaves either the old file or the new one, never a mix. The temporary file is named
// "<target's name>.tmp-XXXXXX", six letters or digits chosen by mkstemp; a crash can leave one
// behind, which removeLeftovers() takes away at the next start.

#include <optional>
#include <string>
#include <string_view>

namespace qvn {

struct AtomicFile {
  // Creates missing parent folders. Returns false (and leaves the old file) on any failure.
  static bool write(const std::string& path, std::string_view bytes);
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

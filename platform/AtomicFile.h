#pragma once
// Writing a file whole and atomically: the bytes go to a temporary file in the same folder,
// are flushed to disk, and the temporary file is renamed over the target. A crash at any point
// leaves either the old file or the new one, never a mix.

#include <optional>
#include <string>
#include <string_view>

namespace qvn {

struct AtomicFile {
  // Creates missing parent folders. Returns false (and leaves the old file) on any failure.
  static bool write(const std::string& path, std::string_view bytes);
  // The whole file, or nullopt when it cannot be read. Refuses files over `maxBytes`.
  static std::optional<std::string> read(const std::string& path,
                                         std::size_t maxBytes = std::size_t(1) << 31);
};

}  // namespace qvn

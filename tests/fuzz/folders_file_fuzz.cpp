// The folder history's file reader on arbitrary bytes: it must never crash, hang or allocate
// without bound, and whatever it accepts must write back and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "history/FoldersFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<qvn::FolderTracker::Saved> saved = qvn::FoldersFile::decode(bytes);
  if (!saved) return 0;
  std::string written = qvn::FoldersFile::encode(*saved);
  std::optional<qvn::FolderTracker::Saved> back = qvn::FoldersFile::decode(written);
  // Accepted input holds only valid UTF-8 and finite times, so nothing is left out.
  if (!back || !(*back == *saved)) std::abort();
  if (qvn::FoldersFile::encode(*back) != written) std::abort();
  return 0;
}

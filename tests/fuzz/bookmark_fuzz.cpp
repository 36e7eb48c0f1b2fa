// Bookmark data from outside: only the recorded path is read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Bookmark.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<std::string> path = qvn::Bookmark::path(std::string_view(reinterpret_cast<const char*>(data), size));
  if (path && (path->empty() || (*path)[0] != '/')) __builtin_trap();
  return 0;
}

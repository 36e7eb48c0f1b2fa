// The desktop's recent list from outside: tolerant reading, local paths only.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/RecentlyUsed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto entries = qvn::RecentlyUsed::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& e : entries)
    if (e.path.empty() || e.path[0] != '/') __builtin_trap();
  (void)qvn::RecentlyUsed::newestFirst(std::move(entries));
  return 0;
}

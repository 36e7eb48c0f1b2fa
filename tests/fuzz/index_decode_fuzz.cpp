// Decoding arbitrary bytes as an index file: never a crash, an over-read or a runaway
// allocation; and whatever decodes must encode to bytes that decode to the same table.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/RootIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto table = qvn::RootIndex::decode(bytes);
  if (!table) return 0;
  if (table->aliveCount() != static_cast<std::int64_t>(table->count())) std::abort();
  for (std::size_t i = 0; i < table->count(); ++i) {
    std::int32_t p = table->parent()[i];
    if (p < 0 || static_cast<std::size_t>(p) >= table->dirCount()) std::abort();
    (void)table->relPath(i);
  }
  std::string once = table->encoded().str();
  auto again = qvn::RootIndex::decode(once);
  if (!again || again->encoded() != once) std::abort();
  return 0;
}

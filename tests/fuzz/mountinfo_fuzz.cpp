// The mount-table reader takes any bytes without crashing, and what it returns is consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Volumes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const qvn::Volume& v : qvn::Volumes::parse(text, "")) {
    if (v.mountPoint.empty() || v.mountPoint[0] != '/') std::abort();
    if (v.isRootFileSystem != (v.mountPoint == "/")) std::abort();
    if (v.internal == qvn::Volumes::isUnderContainer(v.mountPoint)) std::abort();
  }
  std::string prefix = qvn::Volumes::containerPrefix(text);
  if (!prefix.empty() && (!text.starts_with(prefix) || prefix.size() >= text.size())) std::abort();
  if (qvn::Volumes::unescape(text).size() > text.size()) std::abort();
  return 0;
}

// The mount-table reader and the reading of GVFS share names take any bytes without crashing,
// and what they return is consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Utf8.h"
#include "platform/VolumeContainers.h"
#include "platform/Volumes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const qvn::Volume& v : qvn::Volumes::parse(text, "")) {
    if (v.mountPoint.empty() || v.mountPoint[0] != '/') std::abort();
    if (v.isRootFileSystem != (v.mountPoint == "/")) std::abort();
    // Internal and under a container are opposites: exactly one of the two must hold for a volume,
    // so equal values are a failure.
    if (v.internal == qvn::Volumes::isUnderContainer(v.mountPoint)) std::abort();
  }
  std::string prefix = qvn::Volumes::containerPrefix(text);
  // A prefix that isn't empty must be a proper one: the text has to go on after it.
  if (!prefix.empty() && (!text.starts_with(prefix) || prefix.size() >= text.size())) std::abort();
  if (qvn::Volumes::unescape(text).size() > text.size()) std::abort();
  std::string name = qvn::Volumes::gvfsShareName(text);
  // Ill-formed bytes still give a name in valid UTF-8, and the name is empty exactly when the text
  // is.
  if (name.empty() != text.empty() || !qvn::Utf8::valid(name)) std::abort();
  if (qvn::VolumeContainers::isInGvfsShare(text, "/run/user/1/gvfs") && !text.starts_with("/run/user/1/gvfs/"))
    std::abort();
  return 0;
}

#pragma once
// One searched place as the place list stores it, and the list's JSON form (the "roots" user
// default): an array of objects {"path": string, "enabled": bool, "manual": bool}.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvn {

struct RootConfig {
  // Absolute path of the place, kept exactly as given (never normalised).
  std::string path;
  // The place is searched, watched and scanned.
  bool enabled = true;
  // The user added it (true) or discovery found it (false).
  bool manual = false;

  bool operator==(const RootConfig&) const = default;

  // Compact JSON text of the list, in list order.
  static std::string encodeList(const std::vector<RootConfig>& list);
  // The list from JSON text, or nullopt when the text is not an array of objects that each
  // carry all three keys with the right types (one bad object rejects the whole value).
  // Repeated paths are dropped after their first occurrence, so paths stay unique.
  static std::optional<std::vector<RootConfig>> decodeList(std::string_view text);
};

}  // namespace qvn

#pragma once
// The folders under which removable and external volumes are mounted: "/media/<user>/",
// "/run/media/<user>/" (udisks), "/mnt/" and "/Volumes/". <user> is the current user's name from
// the password database; without an entry only "/mnt/" and "/Volumes/" apply.

#include <string>
#include <string_view>
#include <vector>

namespace qvn {

// The containers, each ending in "/", in the order above.
const std::vector<std::string>& volumeContainers();

// The container that `path` begins with (byte prefix), or "" when it lies in none.
std::string volumeContainerPrefix(std::string_view path);

}  // namespace qvn

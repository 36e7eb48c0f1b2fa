#pragma once
// How the scope bar shows one scope: its title, its symbol name, whether it can be chosen, and
// the pill's tool tip.

#include <string>

namespace qvn {

struct ScopeInfo {
  std::string title;
  std::string symbol;
  bool available = false;
  std::string help;

  bool operator==(const ScopeInfo&) const = default;
};

}  // namespace qvn

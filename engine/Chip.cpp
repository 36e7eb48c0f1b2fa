#include "engine/Chip.h"

namespace qvn {

std::string Chip::debugText() const {
  switch (kind_) {
    case Case::recent: return "recent";
    case Case::logos: return "logos";
    case Case::cat: return "cat:" + std::to_string(raw(category_));
    case Case::tag: return "tag:" + std::to_string(static_cast<int>(appTag_));
  }
  return {};
}

}  // namespace qvn

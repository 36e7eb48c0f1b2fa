#pragma once
// The interface's texts as Qt strings: tr() of the engine for an English key, and plain UTF-8.

#include <QString>

#include <string>
#include <string_view>
#include <vector>

#include "engine/Lang.h"

namespace qvn {

inline QString qtr(std::string_view key, const std::vector<std::string>& args = {}) {
  return QString::fromStdString(tr(key, args));
}

inline QString qstr(const std::string& text) { return QString::fromStdString(text); }

}  // namespace qvn

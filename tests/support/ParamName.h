#pragma once
// Readable names for the cases of parameterised tests whose cases carry no name of their own,
// made from the texts of the case.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qvn::test {

// The texts joined by "_": ASCII letters and digits kept, every other run of bytes one "_"
// (none at either end), a text with nothing left "Empty", each text at most 24 characters;
// then "_" and the case's index, so that two cases never share a name.
inline std::string paramName(std::size_t index, std::initializer_list<std::string_view> texts) {
  std::string out;
  for (std::string_view text : texts) {
    std::string part;
    bool gap = false;
    for (char c : text) {
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!keep) {
        gap = !part.empty();
        continue;
      }
      if (gap) part += '_';
      gap = false;
      part += c;
      if (part.size() >= 24) break;
    }
    if (part.empty()) part = "Empty";
    if (!out.empty()) out += '_';
    out += part;
  }
  return out + "_" + std::to_string(index);
}

}  // namespace qvn::test

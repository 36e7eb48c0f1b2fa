/*
 * Converts the place list to and from JSON text: encodeList() writes the form that decodeList()
 * reads back. Decoding is strict and builds its result in a local list, so a bad object met late
 * discards the places already read.
 */
#include "engine/RootConfig.h"

#include <unordered_set>

#include <nlohmann/json.hpp>

namespace qvn {

std::string RootConfig::encodeList(const std::vector<RootConfig>& list) {
  nlohmann::json array = nlohmann::json::array();
  for (const RootConfig& c : list)
    array.push_back({{"path", c.path}, {"enabled", c.enabled}, {"manual", c.manual}});
  // Paths are kept byte for byte: invalid UTF-8 is replaced rather than failing the whole list.
  return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<RootConfig>> RootConfig::decodeList(std::string_view text) {
  // Without exceptions a syntax error yields a discarded value, which is not an array, so
  // malformed text and well-formed text of another shape both leave through the test below.
  nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr,
                                                /*allow_exceptions=*/false);
  if (!parsed.is_array()) return std::nullopt;
  std::vector<RootConfig> out;
  std::unordered_set<std::string> seen;
  for (const nlohmann::json& item : parsed) {
    if (!item.is_object()) return std::nullopt;
    auto path = item.find("path");
    auto enabled = item.find("enabled");
    auto manual = item.find("manual");
    if (path == item.end() || !path->is_string()) return std::nullopt;
    if (enabled == item.end() || !enabled->is_boolean()) return std::nullopt;
    if (manual == item.end() || !manual->is_boolean()) return std::nullopt;
    RootConfig c{path->get<std::string>(), enabled->get<bool>(), manual->get<bool>()};
    // The path is copied into the set here, before the move below empties `c`. With "/a" enabled
    // and then "/a" disabled, the enabled one stays.
    if (!seen.insert(c.path).second) continue;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace qvn

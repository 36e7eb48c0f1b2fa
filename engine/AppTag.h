#pragma once
// The application an entry belongs to, as one bit of an 8-bit tag set.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/Category.h"

namespace qvn {

enum class AppTag : int { zelto = 0, tovanix, whatsapp, orlith, outlook, teams };

inline constexpr int kAppTagCount = 6;

const std::array<AppTag, kAppTagCount>& allAppTags();

// Display name, never translated ("ZELTO", "Tovanix", ...).
std::string_view title(AppTag t);
// 1 << raw value.
std::uint8_t bit(AppTag t);
// Bundle path the interface looks at for the icon ("/Applications/ZELTO.app" ...).
std::string_view bundlePath(AppTag t);
// Kinds of the application's own extensions (sorted extensions, first-met order).
std::vector<Category> ownCategories(AppTag t);

struct AppTags {
  // Tags a folder's folded relative path gives to the entries directly inside it
  // (whatsapp, outlook, teams only).
  static std::uint8_t folderTags(std::string_view foldedPath);
  // Tags of one entry from its folded name and its extension ("" for a folder).
  static std::uint8_t nameTags(std::string_view foldedName, std::string_view ext);
  // Whether `word` occurs in `text` at a word start.
  static bool hasWordAtStart(std::string_view text, std::string_view word);
};

}  // namespace qvn

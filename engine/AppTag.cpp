/*
 * Ties names, extensions and folder paths to applications through one constant table indexed by
 * raw tag value. Lookups by tag go through info, which gives null outside the table, so title and
 * bundlePath then answer with an empty view. nameTags and folderTags walk allAppTags and gather a
 * bit for each match, so one entry can carry several tags.
 */
#include "engine/AppTag.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/Formats.h"

namespace qvn {

namespace {

struct AppInfo {
  std::string_view title;
  std::string_view bundlePath;
  // The application's name word, folded (lower case ASCII).
  std::string_view word;
  // Own document extensions; unused slots are empty.
  std::array<std::string_view, 7> exts;
  // Whether the word also tags the entries of folders whose path contains it.
  bool onFolders;
};

// Indexed by raw value.
constexpr std::array<AppInfo, kAppTagCount> kApps{{
    {"ZELTO", "/Applications/ZELTO.app", "zelto", {"zelto"}, false},
    {"Tovanix", "/Applications/Tovanix.app", "tovanix", {"tovanix"}, false},
    {"WhatsApp", "/Applications/WhatsApp.app", "whatsapp", {}, true},
    {"Orlith", "/Applications/Orlith.app", "orlith", {}, false},
    {"Outlook", "/Applications/Microsoft Outlook.app", "outlook",
     {"eml", "emlx", "msg", "olm", "pst", "oft", "mbox"}, true},
    {"Teams", "/Applications/Microsoft Teams.app", "teams", {}, true},
}};

const AppInfo* info(AppTag t) {
  const int r = static_cast<int>(t);
  return r >= 0 && r < kAppTagCount ? &kApps[r] : nullptr;
}

bool isOwnExt(const AppInfo& app, std::string_view ext) {
  // A folder's "" would otherwise equal the unused slots and tag it for each application but
  // Outlook, whose seven slots are full.
  if (ext.empty()) return false;
  for (std::string_view e : app.exts)
    if (e == ext) return true;
  return false;
}

// Upper case letters and the bytes of non-ASCII characters don't count, so text must come folded,
// and "éteams" has a word start at "teams".
bool isWordByte(unsigned char b) { return (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'); }

}  // namespace

const std::array<AppTag, kAppTagCount>& allAppTags() {
  static const std::array<AppTag, kAppTagCount> all{AppTag::zelto,   AppTag::tovanix,
                                                    AppTag::whatsapp, AppTag::orlith,
                                                    AppTag::outlook, AppTag::teams};
  return all;
}

std::string_view title(AppTag t) {
  const AppInfo* app = info(t);
  return app ? app->title : std::string_view();
}

std::uint8_t bit(AppTag t) {
  const int r = static_cast<int>(t);
  // The range test keeps the shift defined; a value outside gives 0, which adds no tag.
  return r >= 0 && r < 8 ? static_cast<std::uint8_t>(1u << r) : 0;
}

std::string_view bundlePath(AppTag t) {
  const AppInfo* app = info(t);
  return app ? app->bundlePath : std::string_view();
}

std::vector<Category> ownCategories(AppTag t) {
  std::vector<Category> kinds;
  const AppInfo* app = info(t);
  if (!app) return kinds;
  std::vector<std::string_view> exts;
  for (std::string_view e : app->exts)
    if (!e.empty()) exts.push_back(e);
  // Sorting makes the order of the kinds depend on the extensions alone, not on their order in the
  // table.
  std::sort(exts.begin(), exts.end());
  for (std::string_view e : exts) {
    const Category kind = Formats::kindOfExt(e);
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
  }
  return kinds;
}

bool AppTags::hasWordAtStart(std::string_view text, std::string_view word) {
  if (word.empty() || word.size() > text.size()) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* from = begin;
  while (static_cast<std::size_t>(end - from) >= word.size()) {
    const void* hit = memmem(from, static_cast<std::size_t>(end - from), word.data(), word.size());
    if (!hit) return false;
    const char* p = static_cast<const char*>(hit);
    // Only the byte before a hit is looked at, so "teamspeak" passes for "teams" while "myteams"
    // doesn't.
    if (p == begin || !isWordByte(static_cast<unsigned char>(p[-1]))) return true;
    // One refused hit doesn't settle it: in "myteams teams" the hit at 2 is refused and the one at
    // 8 accepted.
    from = p + 1;
  }
  return false;
}

std::uint8_t AppTags::folderTags(std::string_view foldedPath) {
  std::uint8_t tags = 0;
  for (AppTag t : allAppTags()) {
    // allAppTags holds only values within the table, so info can't give null here.
    const AppInfo& app = *info(t);
    if (app.onFolders && hasWordAtStart(foldedPath, app.word)) tags |= bit(t);
  }
  return tags;
}

std::uint8_t AppTags::nameTags(std::string_view foldedName, std::string_view ext) {
  std::uint8_t tags = 0;
  for (AppTag t : allAppTags()) {
    const AppInfo& app = *info(t);
    if (isOwnExt(app, ext) || hasWordAtStart(foldedName, app.word)) tags |= bit(t);
  }
  return tags;
}

}  // namespace qvn

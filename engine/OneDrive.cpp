/*
 * Answers questions about a OneDrive account folder from its path. sharedTops lists the directory
 * itself, while isOldCopy and tenant look at the last component of the path text and isAccountPath
 * compares its beginning with the cloud-storage prefix from PlaceKind. The calls do not depend on
 * each other and can come in any order. What they share between calls is one compiled date
 * pattern, and a failure in ICU or in reading the folder ends in a plain result, not an error.
 */
#include "engine/OneDrive.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "engine/PlaceKind.h"

namespace qvn {
namespace {

// A parenthesised date of 1-2 digits, "-", 1-2 digits, "-", 4 digits, then anything but ")",
// closing the name. ICU semantics: \d is any decimal digit, "$" also matches before a final
// line terminator.
constexpr const char16_t* kOldCopyPattern = u"\\(\\d{1,2}-\\d{1,2}-\\d{4}[^)]*\\)$";

// Last path component, ignoring trailing slashes ("/a/b/" gives "b"; "/" gives "/").
std::string_view lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Without this case the slash at index 0 would be cut off and "/" would give an empty name.
  if (path == "/") return path;
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// Splits `text` into its grapheme clusters.
std::vector<icu::UnicodeString> graphemes(const icu::UnicodeString& text) {
  std::vector<icu::UnicodeString> out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without an iterator the text is split into code points, so a letter and its combining mark
  // become two entries.
  if (U_FAILURE(status) || !it) {
    for (int32_t i = 0; i < text.length();) {
      int32_t next = text.moveIndex32(i, 1);
      out.emplace_back(text, i, next - i);
      i = next;
    }
    return out;
  }
  it->setText(text);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
    out.emplace_back(text, start, end - start);
  return out;
}

bool isUppercaseCharacter(const icu::UnicodeString& ch) {
  // Only the first code point of the cluster decides, so "E" followed by a combining accent still
  // counts as a capital.
  return ch.length() > 0 && u_hasBinaryProperty(ch.char32At(0), UCHAR_UPPERCASE);
}

}  // namespace

std::vector<std::string> OneDrive::sharedTops(std::string_view path) {
  std::vector<std::string> out;
  std::string dir(path);
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
  if (!d) return out;
  while (dirent* e = readdir(d.get())) {
    std::string_view name = e->d_name;
    // This also drops "." and "..", which readdir reports along with the real entries.
    if (name.empty() || name.front() == '.') continue;
    if (name.find(" - ") == std::string_view::npos) continue;
    std::string full = dir + "/" + std::string(name);
    struct stat st {};
    // stat follows links, so a link to a folder is kept, while a dangling link makes the call fail
    // and is skipped.
    if (stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    out.emplace_back(name);
  }
  // Byte order of UTF-8 is code point order.
  std::sort(out.begin(), out.end());
  return out;
}

bool OneDrive::isOldCopy(std::string_view path) {
  // Compiled on the first call and kept for the life of the program. The pattern is constant after
  // that, and each call makes its own matcher from it. If compiling fails, the null pointer stays
  // and every path counts as no old copy.
  static const icu::RegexPattern* pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError perr;
    icu::RegexPattern* p =
        icu::RegexPattern::compile(icu::UnicodeString(kOldCopyPattern), 0, perr, status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  if (!pattern) return false;
  std::string_view last = lastComponent(path);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(last.data(), static_cast<int32_t>(last.size())));
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to `text` and does not copy it, so `text` has to be declared first and
  // outlive it.
  std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(text, status));
  if (U_FAILURE(status) || !m) return false;
  bool found = m->find(status);
  return U_SUCCESS(status) && found;
}

std::string OneDrive::tenant(std::string_view path) {
  std::string_view text = lastComponent(path);
  // 9 is the length of "OneDrive-". A name with neither form goes on whole.
  if (text.starts_with("OneDrive-"))
    text.remove_prefix(9);
  else if (text == "OneDrive")
    return {};
  // Cuts a trailing note such as a date: "AcmeCorp (12-3-2024)" goes on as "AcmeCorp".
  if (std::size_t cut = text.find(" ("); cut != std::string_view::npos) text = text.substr(0, cut);

  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::vector<icu::UnicodeString> chars = graphemes(u);
  icu::UnicodeString acronym;
  std::size_t capitals = 0;
  for (const icu::UnicodeString& ch : chars)
    if (isUppercaseCharacter(ch)) {
      acronym += ch;
      ++capitals;
    }
  std::string out;
  // Both limits are exclusive and count grapheme clusters: "HarborLightTechnologyGroup" has 26
  // clusters and 4 capitals and gives "HLTG", while a name of exactly 16 clusters, or one with two
  // capitals, is spaced out below.
  if (chars.size() > 16 && capitals > 2) return acronym.toUTF8String(out);

  icu::UnicodeString spaced;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // The test on i keeps a capital at the very start from getting a space in front of it.
    if (i > 0 && isUppercaseCharacter(chars[i])) spaced += u' ';
    spaced += chars[i];
  }
  return spaced.toUTF8String(out);
}

bool OneDrive::isAccountPath(std::string_view path) {
  return path.starts_with(PlaceKind::cloudStoragePrefix() + "OneDrive");
}

}  // namespace qvn

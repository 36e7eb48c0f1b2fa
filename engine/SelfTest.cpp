/*
 * Runs the engine once from the command line and prints what each stage gives. The arguments are
 * sorted into an Options value; each folder is then walked, encoded and decoded again, and the
 * search works on the decoded tables, so the saved form is exercised along with the walk. Query,
 * scope filters, chips, sort key and folder scores meet in one SearchRequest. The folder paths and
 * their tables are held in parallel vectors, and the search step depends on both having the same
 * order. Text bound for the result rows is escaped and cut or padded to fixed columns.
 */
#include "engine/SelfTest.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "engine/AppTag.h"
#include "engine/Category.h"
#include "engine/Chip.h"
#include "engine/DateText.h"
#include "engine/Lang.h"
#include "engine/LocationInfo.h"
#include "engine/OneDrive.h"
#include "engine/ParsedQuery.h"
#include "engine/RootIndex.h"
#include "engine/Search.h"
#include "engine/SearchParts.h"
#include "engine/SearchRequest.h"
#include "engine/SearchScope.h"
#include "engine/SortKey.h"
#include "platform/Utf8.h"
#include "platform/Paths.h"

namespace qvn {

namespace {

constexpr const char* kUsage =
    "usage: Quarvelin --selftest \"<query>\" <folder>... [--chip vector|raster|pdf|logos|folders] "
    "[--sort modified|created|added|name]";
// Rows printed under each section.
constexpr std::size_t kRowsPerSection = 8;
// Column widths of a row, in UTF-16 code units.
constexpr std::size_t kExtWidth = 6;
// Untranslated, the longest mark is the check mark with "Vector ", 8 units, so it fits; fit() cuts
// a longer translation.
constexpr std::size_t kMarkWidth = 9;
constexpr std::size_t kDateWidth = 14;

// What the command line asked for. `scope` stays empty without --scope, and then no filters are
// built and the request carries none.
struct Options {
  std::string query;
  std::set<Chip> chips;
  std::optional<SearchScope> scope;
  FolderScores scores;
  SortKey sort = SortKey::modified;
  std::vector<std::string> folders;
};

// Upper case by the root locale's rules, so that the output does not depend on the user's
// language: under Turkish rules "gif" would become "GİF".
std::string upper(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Needs at least one argument, which run() checks first: args[0] is taken as the query whatever it
// looks like.
Options readOptions(const std::vector<std::string>& args) {
  Options o;
  o.query = args[0];
  for (std::size_t k = 1; k < args.size(); ++k) {
    const std::string& a = args[k];
    const bool option = a == "--chip" || a == "--scope" || a == "--visit" || a == "--sort";
    // Anything that is not a known option counts as a folder, and so does a known option that
    // comes last and has no value after it.
    if (!option || k + 1 >= args.size()) {
      o.folders.push_back(a);
      continue;
    }
    // Stepping `k` here consumes the value, so it is not read again as a folder or an option.
    const std::string& value = args[++k];
    if (a == "--chip") {
      // A name that is no chip is passed over; repeated chips collapse in the set.
      if (auto chip = Chip::named(value)) o.chips.insert(*chip);
    } else if (a == "--scope") {
      o.scope = SearchScope(std::optional<std::string_view>(value));
    } else if (a == "--visit") {
      // Every visited folder gets the same entry, so naming one twice changes nothing.
      o.scores[value] = {1, 1.0};
    } else {
      o.sort = sortKeyFromRaw(value).value_or(SortKey::modified);
    }
  }
  return o;
}

std::string chipTitle(const Chip& c) {
  switch (c.kind()) {
    case Chip::Case::recent: return tr("Recent folders");
    case Chip::Case::logos: return tr("Logos");
    case Chip::Case::cat: return tr(en(c.category()));
    case Chip::Case::tag: return std::string(title(c.appTag()));
  }
  // A kind without a case above gets an empty title.
  return {};
}

// Other categories give an empty mark, which fit() turns into a blank column, keeping the rows
// aligned.
std::string kindMark(Category c) {
  switch (c) {
    case Category::vector: return "\u2713" + tr("Vector ");
    case Category::raster: return "\u2713" + tr("Raster ");
    case Category::pdf: return "\u2713PDF";
    default: return {};
  }
}

std::string format(const char* fmt, auto... values) {
  int n = std::snprintf(nullptr, 0, fmt, values...);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, values...);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The home folder without trailing slashes, because run() compares it with the folder arguments
// byte for byte. "/" itself is kept.
std::string homeDirectory() {
  std::string home = Paths::home();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

}  // namespace

std::string SelfTest::fit(std::string_view text, std::size_t width) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // ICU lengths are int32_t, so a larger width is capped before the conversion.
  const auto w = static_cast<int32_t>(std::min<std::size_t>(width, INT32_MAX));
  if (u.length() > w) {
    u.truncate(w);
    // A cut can fall inside a surrogate pair. "ab" followed by an emoji is 4 units long; at width
    // 3 the last unit left is a lead surrogate, which is replaced because it has no UTF-8 form.
    if (w > 0 && U16_IS_LEAD(u.charAt(w - 1))) u.setCharAt(w - 1, 0xFFFD);
  }
  std::string out;
  u.toUTF8String(out);
  // The text is at most `w` units long by now, so the difference cannot be negative.
  out.append(static_cast<std::size_t>(w - u.length()), ' ');
  return out;
}

std::string SelfTest::escaped(std::string_view raw) {
  // Repairing comes first because the loop works on bytes and relies on valid UTF-8: bytes of a
  // multi-byte character are all 0x80 or above, so none can be mistaken for a quote, a backslash
  // or a C0 control.
  const std::string text = Utf8::repaired(raw);
  std::string out;
  out.reserve(text.size());
  for (std::size_t p = 0; p < text.size(); ++p) {
    const auto c = static_cast<unsigned char>(text[p]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += format("\\u{%x}", static_cast<unsigned>(c));
        } else if (c == 0xC2 && p + 1 < text.size() &&
                   static_cast<unsigned char>(text[p + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[p + 1]) <= 0x9F) {
          // A C1 control character (U+0080 to U+009F).
          out += format("\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(text[p + 1])));
          ++p;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string SelfTest::quotedList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k) out += ", ";
    out += '"';
    out += escaped(items[k]);
    out += '"';
  }
  out += "]";
  return out;
}

void SelfTest::run(const std::vector<std::string>& args) {
  run(args, std::cout);
  std::cout.flush();
}

void SelfTest::run(const std::vector<std::string>& args, std::ostream& out) {
  if (args.empty()) {
    out << kUsage << '\n';
    return;
  }
  const Options o = readOptions(args);
  using Clock = std::chrono::steady_clock;

  // Walk, save and reload each folder.
  std::vector<std::unique_ptr<RootIndex>> tables;
  const std::string home = homeDirectory();
  for (const std::string& path : o.folders) {
    const auto start = Clock::now();
    const bool isHome = path == home;
    std::unique_ptr<RootIndex> walked = RootIndex::scan(path, nullptr, isHome, {}, {});
    const auto afterWalk = Clock::now();
    const std::string bytes = walked->encoded();
    std::unique_ptr<RootIndex> decoded = RootIndex::decode(bytes);
    const auto afterDecode = Clock::now();
    // The reload time covers encoding as well as decoding, as the clock is not read between them.
    // A table that could not be decoded shows -1 reload items.
    out << format("scan %s: %" PRId64 " items, %zu folders, %.1fs; saved %.1f MB, reload %.1fs, "
                  "reload items %" PRId64,
                  path.c_str(), walked->aliveCount(), walked->dirCount(),
                  seconds(afterWalk - start), static_cast<double>(bytes.size()) / 1000000.0,
                  seconds(afterDecode - afterWalk),
                  decoded ? decoded->aliveCount() : std::int64_t{-1})
        << '\n';
    // Exactly one table is added per folder, the walked one standing in when decoding failed, so
    // tables[k] belongs to o.folders[k].
    tables.push_back(decoded ? std::move(decoded) : std::move(walked));
  }

  // The query.
  const ParsedQuery query = ParsedQuery::parse(o.query);
  std::vector<std::string> kinds;
  for (Category c : query.cats) kinds.push_back(tr(en(c)));
  // Sorted so that the printed line does not depend on the order in which the query holds its
  // kinds; the extensions below likewise.
  std::sort(kinds.begin(), kinds.end());
  std::vector<std::string> exts(query.exts.begin(), query.exts.end());
  std::sort(exts.begin(), exts.end());
  out << "query tokens: " << quotedList(query.tokens) << " kinds: " << quotedList(kinds)
      << " exts: " << quotedList(exts) << " logo word: " << (query.logoWord ? "true" : "false")
      << '\n';

  // The places a scope admits.
  std::optional<std::unordered_map<std::string, RootFilter>> filters;
  if (o.scope) {
    filters.emplace();
    for (const std::string& path : o.folders) {
      LocationInfo loc;
      loc.path = path;
      loc.name = path;
      loc.enabled = true;
      loc.connected = true;
      if (OneDrive::isAccountPath(path)) {
        loc.sharedTops = OneDrive::sharedTops(path);
        loc.oldCopy = OneDrive::isOldCopy(path);
      }
      // A folder for which the scope gives no filter gets no entry in the map.
      if (std::optional<RootFilter> f = o.scope->filter(loc)) filters->insert_or_assign(path, *f);
      out << "location " << search_parts::lastPathComponent(path) << ": shared tops "
          << quotedList(loc.sharedTops) << ", old copy " << (loc.oldCopy ? "true" : "false")
          << ", tenant " << OneDrive::tenant(path) << '\n';
    }
  }

  // The search.
  SearchRequest request;
  request.query = query;
  request.chips = o.chips;
  request.sort = o.sort;
  request.folderScores = o.scores;
  request.roots = std::move(filters);
  Search::PlaceNames names;
  Search::Connected connected;
  std::vector<const RootIndex*> roots;
  for (std::size_t k = 0; k < o.folders.size(); ++k) {
    names.emplace(o.folders[k], search_parts::lastPathComponent(o.folders[k]));
    connected.insert(o.folders[k]);
    // The search borrows plain pointers, so `tables` has to stay alive and unchanged while it
    // runs.
    roots.push_back(tables[k].get());
  }
  std::optional<SearchResult> result =
      Search::run(request, roots, names, connected, [] { return true; });
  if (!result) return;

  std::vector<std::string> chipTexts;
  for (const auto& [chip, n] : result->counts) chipTexts.push_back(chipTitle(chip) + " " + std::to_string(n));
  // Sorted as text, so the line does not follow the order in which the counts are stored.
  std::sort(chipTexts.begin(), chipTexts.end());
  out << "total " << result->total << " in " << result->millis << " ms; chips: ";
  for (std::size_t k = 0; k < chipTexts.size(); ++k) out << (k ? ", " : "") << chipTexts[k];
  out << '\n';

  for (const ResultSection& s : result->sections) {
    const std::string titleText = s.cat ? tr(en(*s.cat)) : std::string("In your recent folders");
    out << "== " << titleText << " (" << s.total << ")\n";
    // The heading shows the section's full total, while a section holding 20 items prints 8 rows
    // and one holding 3 prints 3.
    const std::size_t rows = std::min(kRowsPerSection, s.items.size());
    for (std::size_t k = 0; k < rows; ++k) {
      // Escaping comes before fitting, so that the width counts what is really printed: a tab
      // takes two units.
      const ResultItem& item = s.items[k];
      // Names, extensions and folder names come from the disk: escaped like the query's
      // words, so that none of them can write control codes or line breaks of its own.
      out << "   " << fit(escaped(upper(item.ext)), kExtWidth) << ' '
          << fit(kindMark(item.cat), kMarkWidth) << ' '
          << fit(DateText::shortText(item.modified), kDateWidth) << ' ' << escaped(item.name);
      // `copies` leaves out the item itself, hence the one added: two entries print as "[3
      // copies]".
      if (!item.copies.empty()) out << " [" << item.copies.size() + 1 << " copies]";
      out << "  \u2014 " << escaped(item.crumbs) << '\n';
    }
  }
}

}  // namespace qvn

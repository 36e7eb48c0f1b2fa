// The second half of Search::run: copies merged, hits counted per chip, the chips applied, the
// hits grouped into the recent-folders section and one section per kind, each group ordered
// and cut, and items built for what survives the cut.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "engine/Fold.h"
#include "engine/Formats.h"
#include "engine/RootIndex.h"
#include "engine/SearchParts.h"

namespace qvn {

namespace {

// Items per section: the recent section and each kind section when not expanded, and every
// section when expanded.
constexpr std::size_t kRecentLimit = 8;
constexpr std::size_t kKindLimit = 6;
constexpr std::size_t kExpandedLimit = 400;
// Dates later than now plus two days sort as if they were at 1970.
constexpr double kFutureCutoffSeconds = 172800.0;
// A group this many times larger than its cut is ordered only as far as the cut.
constexpr std::size_t kPartialSortFactor = 4;

// The merge key: files by folded name and size, folders by folded relative path. Views into the
// tables' arenas and the call's own folded paths, which outlive the map.
struct MergeKey {
  std::string_view name;
  std::int64_t size;
  std::string_view rel;
  bool operator==(const MergeKey&) const = default;
};

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}

// A quick hash of short byte strings, 8 bytes at a time.
std::uint64_t hashBytes(std::string_view s, std::uint64_t h) {
  h ^= s.size() * kGolden;
  const char* p = s.data();
  std::size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kGolden;
    h ^= h >> 29;
  }
  if (n) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * kGolden;
  }
  return h;
}

std::uint64_t hashKey(const MergeKey& k) {
  std::uint64_t h = hashBytes(k.name, static_cast<std::uint64_t>(k.size));
  return mix(hashBytes(k.rel, h));
}

// What the item orders compare, gathered once per group member.
struct SortRow {
  std::uint8_t tier;
  double recent;
  double date;
  std::string_view name;
  std::uint32_t pos;  // position in the distinct list: ties keep the order hits were found
};

class Assembler {
 public:
  Assembler(const SearchRequest& request, const search_parts::ChipDigest& chips, bool browse,
            const std::vector<const RootIndex*>& roots, const Search::PlaceNames& names,
            const Search::Connected& connected)
      : request_(request), chips_(chips), browse_(browse), roots_(roots), names_(names) {
    rootConnected_.resize(roots.size());
    for (std::size_t k = 0; k < roots.size(); ++k)
      rootConnected_[k] = roots[k] && connected.count(roots[k]->path) != 0;
  }

  void merge(const std::vector<Search::Hit>& hits) {
    const std::size_t n = hits.size();
    distinct_.reserve(n);
    keys_.reserve(n);
    hashes_.reserve(n);
    // Open addressing over positions of the distinct list (slot = position + 1), at most half
    // full.
    std::size_t cap = 16;
    while (cap < 2 * n) cap <<= 1;
    const std::size_t mask = cap - 1;
    std::vector<std::uint32_t> slots(cap, 0);
    std::string path;
    for (const Search::Hit& hit : hits) {
      const RootIndex& t = *roots_[static_cast<std::size_t>(hit.root)];
      const auto i = static_cast<std::size_t>(hit.i);
      MergeKey key;
      const bool folder = t.isFolder(i);
      if (folder) {
        path = t.relPath(i);
        folded_.push_back(Fold::string(path));
        key = MergeKey{std::string_view(), -1, folded_.back()};
      } else {
        key = MergeKey{t.folds(i), t.size()[i], std::string_view()};
      }
      const std::uint64_t h = hashKey(key);
      std::size_t s = static_cast<std::size_t>(h) & mask;
      std::uint32_t found = 0;
      for (; slots[s] != 0; s = (s + 1) & mask) {
        const std::uint32_t pos = slots[s] - 1;
        if (hashes_[pos] == h && keys_[pos] == key) {
          found = slots[s];
          break;
        }
      }
      if (!found) {
        slots[s] = static_cast<std::uint32_t>(distinct_.size()) + 1;
        distinct_.push_back(hit);
        keys_.push_back(key);
        hashes_.push_back(h);
        continue;
      }
      if (folder) folded_.pop_back();  // the stored key holds an equal text
      const std::uint32_t pos = found - 1;
      std::vector<Search::Hit>& losers = copies_[pos];
      if (better(hit, distinct_[pos])) {
        losers.push_back(distinct_[pos]);
        distinct_[pos] = hit;
      } else {
        losers.push_back(hit);
      }
    }
  }

  std::map<Chip, std::int64_t> count() const {
    std::map<Chip, std::int64_t> counts;
    if (browse_) return counts;
    std::array<std::int64_t, kCategoryCount> perCat{};
    std::array<std::int64_t, kAppTagCount> perTag{};
    std::int64_t logos = 0, recent = 0;
    for (const Search::Hit& h : distinct_) {
      const RootIndex& t = table(h);
      const auto i = static_cast<std::size_t>(h.i);
      ++perCat[raw(categoryFromRaw(t.cat()[i]))];
      if (t.flags()[i] & kEntryLogo) ++logos;
      if (h.recent > 0) ++recent;
      const std::uint8_t tags = t.tags()[i];
      for (AppTag a : allAppTags())
        if (tags & bit(a)) ++perTag[static_cast<std::size_t>(a)];
    }
    for (Category c : allCategories())
      if (perCat[raw(c)]) counts[Chip::cat(c)] = perCat[raw(c)];
    if (logos) counts[Chip::logos()] = logos;
    if (recent) counts[Chip::recent()] = recent;
    for (AppTag a : allAppTags())
      if (perTag[static_cast<std::size_t>(a)]) counts[Chip::tag(a)] = perTag[static_cast<std::size_t>(a)];
    return counts;
  }

  void group() {
    for (std::uint32_t pos = 0; pos < distinct_.size(); ++pos) {
      const Search::Hit& h = distinct_[pos];
      const RootIndex& t = table(h);
      const auto i = static_cast<std::size_t>(h.i);
      const Category c = categoryFromRaw(t.cat()[i]);
      if (chips_.cats && !chips_.catOn[raw(c)]) continue;
      if (chips_.logos && !(t.flags()[i] & kEntryLogo)) continue;
      if (chips_.recent && !(h.recent > 0)) continue;
      if (chips_.tagMask && !(t.tags()[i] & chips_.tagMask)) continue;
      if (h.recent > 0) recentGroup_.push_back(pos);
      else kindGroups_[raw(c)].push_back(pos);
    }
  }

  // Expanded flag and limits; the date cutoff.
  void settle() {
    int sections = recentGroup_.empty() ? 0 : 1;
    for (const auto& g : kindGroups_)
      if (!g.empty()) ++sections;
    expanded_ = chips_.any || sections == 1;
    cutoff_ = search_parts::nowSeconds() + kFutureCutoffSeconds;
  }

  bool expanded() const { return expanded_; }
  std::size_t distinctCount() const { return distinct_.size(); }
  const std::vector<std::uint32_t>& recentGroup() const { return recentGroup_; }
  const std::vector<std::uint32_t>& kindGroup(Category c) const { return kindGroups_[raw(c)]; }

  // The section of a group: ordered, cut to its limit, items built for the cut.
  ResultSection section(std::optional<Category> cat, const std::vector<std::uint32_t>& group) const {
    const bool recentOrder = !cat.has_value();
    const std::size_t limit = expanded_ ? kExpandedLimit : recentOrder ? kRecentLimit : kKindLimit;
    ResultSection s;
    s.cat = cat;
    s.total = static_cast<std::int64_t>(group.size());
    for (std::uint32_t pos : ordered(group, recentOrder, limit)) s.items.push_back(item(pos));
    return s;
  }

 private:
  const RootIndex& table(const Search::Hit& h) const { return *roots_[static_cast<std::size_t>(h.root)]; }

  static double sane(double d) { return std::isnan(d) ? 0 : d; }

  // Whether hit a should stand for a pair of copies rather than b.
  bool better(const Search::Hit& a, const Search::Hit& b) const {
    const bool ca = rootConnected_[static_cast<std::size_t>(a.root)];
    const bool cb = rootConnected_[static_cast<std::size_t>(b.root)];
    if (ca != cb) return ca;
    if (a.recent != b.recent) return a.recent > b.recent;
    if (a.tier != b.tier) return a.tier < b.tier;
    const double ma = sane(table(a).mtime()[static_cast<std::size_t>(a.i)]);
    const double mb = sane(table(b).mtime()[static_cast<std::size_t>(b.i)]);
    if (ma != mb) return ma > mb;
    return a.root < b.root;
  }

  double sortDate(const RootIndex& t, std::size_t i) const {
    double d = 0;
    switch (request_.sort) {
      case SortKey::modified: d = t.mtime()[i]; break;
      case SortKey::created: d = t.btime()[i]; break;
      case SortKey::added: d = t.added()[i]; break;
      case SortKey::name: return 0;
    }
    // Past the cutoff, and a date that is no number at all, count as 1970.
    return d <= cutoff_ ? d : 0;
  }

  // The first `limit` positions of the group in the group's order.
  std::vector<std::uint32_t> ordered(const std::vector<std::uint32_t>& group, bool recentOrder,
                                     std::size_t limit) const {
    std::vector<SortRow> rows;
    rows.reserve(group.size());
    for (std::uint32_t pos : group) {
      const Search::Hit& h = distinct_[pos];
      const RootIndex& t = table(h);
      const auto i = static_cast<std::size_t>(h.i);
      rows.push_back(SortRow{h.tier, h.recent, sortDate(t, i), t.folds(i), pos});
    }
    // Every order ends on the position, so this total order sorts as a stable sort of the
    // order's own steps would.
    auto before = [recentOrder](const SortRow& a, const SortRow& b) {
      if (a.tier != b.tier) return a.tier < b.tier;
      if (recentOrder && a.recent != b.recent) return a.recent > b.recent;
      if (a.date != b.date) return a.date > b.date;
      if (a.name != b.name) return a.name < b.name;
      return a.pos < b.pos;
    };
    const std::size_t keep = std::min(limit, rows.size());
    if (rows.size() > kPartialSortFactor * keep)
      std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(keep), rows.end(), before);
    else
      std::sort(rows.begin(), rows.end(), before);
    std::vector<std::uint32_t> out;
    out.reserve(keep);
    for (std::size_t k = 0; k < keep; ++k) out.push_back(rows[k].pos);
    return out;
  }

  std::string location(const RootIndex& t) const {
    auto it = names_.find(t.path);
    return it != names_.end() ? it->second : search_parts::lastPathComponent(t.path);
  }

  ResultItem item(std::uint32_t pos) const {
    const Search::Hit& h = distinct_[pos];
    const RootIndex& t = table(h);
    const auto i = static_cast<std::size_t>(h.i);
    const std::int32_t folder = t.parent()[i];
    ResultItem r;
    r.id = t.absolute(t.relPath(i));
    r.name = std::string(t.names(i));
    r.isDir = t.isFolder(i);
    r.cat = categoryFromRaw(t.cat()[i]);
    r.ext = r.isDir ? std::string() : Formats::extName(t.ext()[i]);
    r.size = t.size()[i];
    r.modified = t.mtime()[i];
    r.created = t.btime()[i];
    r.added = t.added()[i];
    r.isLogo = (t.flags()[i] & kEntryLogo) != 0;
    r.location = location(t);
    r.crumbs = r.location;
    std::string_view dir = t.dirs(folder);
    while (!dir.empty()) {
      std::size_t slash = dir.find('/');
      std::string_view piece = dir.substr(0, slash);
      if (!piece.empty()) r.crumbs.append(" \u203A ").append(piece);
      dir = slash == std::string_view::npos ? std::string_view() : dir.substr(slash + 1);
    }
    r.folder = t.absolute(t.dirs(folder));
    r.connected = rootConnected_[static_cast<std::size_t>(h.root)];
    auto losers = copies_.find(pos);
    if (losers != copies_.end()) {
      for (const Search::Hit& c : losers->second) {
        const RootIndex& ct = table(c);
        r.copies.push_back(ct.absolute(ct.relPath(static_cast<std::size_t>(c.i))));
      }
    }
    if (r.isDir) {
      auto it = request_.folderScores.find(r.id);
      if (it != request_.folderScores.end()) r.visits = it->second.first;
    }
    r.inRecent = h.recent > 0;
    return r;
  }

  const SearchRequest& request_;
  const search_parts::ChipDigest& chips_;
  const bool browse_;
  const std::vector<const RootIndex*>& roots_;
  const Search::PlaceNames& names_;
  std::vector<std::uint8_t> rootConnected_;

  std::vector<Search::Hit> distinct_;
  std::vector<MergeKey> keys_;         // by position in the distinct list
  std::vector<std::uint64_t> hashes_;  // hashKey of keys_
  std::unordered_map<std::uint32_t, std::vector<Search::Hit>> copies_;
  std::deque<std::string> folded_;  // folded relative paths of folder hits, for the merge keys
  std::vector<std::uint32_t> recentGroup_;
  std::array<std::vector<std::uint32_t>, kCategoryCount> kindGroups_;
  bool expanded_ = false;
  double cutoff_ = 0;
};

// The kind order of the sections, with the application chips' own kinds first.
std::vector<Category> sectionKinds(const ParsedQuery& query, const search_parts::ChipDigest& chips,
                                   bool browse) {
  const Search::KindOrder& base = Search::sectionOrder(query.logoWord || chips.logos, browse);
  std::vector<Category> first;
  if (chips.tagMask) {
    for (AppTag a : allAppTags()) {
      if (!(chips.tagMask & bit(a))) continue;
      for (Category c : ownCategories(a))
        if (std::find(first.begin(), first.end(), c) == first.end()) first.push_back(c);
    }
  }
  std::vector<Category> order = first;
  for (Category c : base)
    if (std::find(first.begin(), first.end(), c) == first.end()) order.push_back(c);
  return order;
}

}  // namespace

namespace search_parts {

std::string lastPathComponent(std::string_view path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  std::string_view p = path.substr(0, end);
  if (p == "/") return "/";
  std::size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::optional<SearchResult> assemble(const SearchRequest& request, const ChipDigest& chips,
                                     bool browse, const std::vector<const RootIndex*>& roots,
                                     const Search::PlaceNames& names,
                                     const Search::Connected& connected,
                                     const Search::IsCurrent& isCurrent,
                                     const std::vector<Search::Hit>& hits,
                                     std::chrono::steady_clock::time_point start) {
  Assembler a(request, chips, browse, roots, names, connected);
  a.merge(hits);
  SearchResult result;
  result.counts = a.count();
  a.group();
  a.settle();

  if (!a.recentGroup().empty()) result.sections.push_back(a.section(std::nullopt, a.recentGroup()));
  for (Category c : sectionKinds(request.query, chips, browse)) {
    const std::vector<std::uint32_t>& g = a.kindGroup(c);
    if (g.empty()) continue;
    if (!isCurrent()) return std::nullopt;
    result.sections.push_back(a.section(c, g));
  }

  result.total = static_cast<std::int64_t>(a.distinctCount());
  result.query = request.query;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  result.millis = static_cast<std::int64_t>(std::chrono::duration<double>(elapsed).count() * 1000.0);
  result.expanded = a.expanded();
  result.browse = browse;
  return result;
}

}  // namespace search_parts

}  // namespace qvn
